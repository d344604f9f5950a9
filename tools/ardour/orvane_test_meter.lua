ardour { ["type"] = "dsp", name = "Orvane Test Meter", category = "Utility", license = "MIT", author = "Orvane V tests",
	description = [[Once armed, the sum of squares of both channels over 48000 frames from the first sound.]] }

function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

function dsp_init (rate) self:shmem ():allocate (8); self:shmem ():clear () end

local sum, count = 0, 0

-- Shared memory: floats 0 and 1 the sum and the number of samples, int 4 the
-- state (2 armed, 1 measuring, 3 done).
function dsp_run (ins, outs, n_samples)
	local shm = self:shmem ()
	local state = shm:atomic_get_int (4)
	if state == 2 or state == 1 then
		local l, r = ins[1]:array (), ins[2]:array ()
		for i = 1, n_samples do
			if state == 2 and (l[i] ~= 0 or r[i] ~= 0) then state = 1; sum = 0; count = 0 end
			if state == 1 and count < 48000 then sum = sum + l[i] * l[i] + r[i] * r[i]; count = count + 1 end
		end
		if count >= 48000 then state = 3 end
		local f = shm:to_float (0):array ()
		f[1] = sum; f[2] = 2 * count
		shm:atomic_set_int (4, state)
	end
	for c = 1, 2 do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c]:offset (0), ins[c]:offset (0), n_samples) end
	end
end
