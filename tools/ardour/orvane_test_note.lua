ardour { ["type"] = "dsp", name = "Orvane Test Note", category = "Utility", license = "MIT", author = "Orvane V tests",
	description = [[Holds the major chord on the note its parameter names (0: none).]] }

function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end

function dsp_params ()
	return { { ["type"] = "input", name = "Note", min = 0, max = 127, default = 0, integer = true } }
end

local held = 0

function dsp_run (_, _, n_samples)
	local cnt = 1
	for _, b in ipairs (midiin) do midiout[cnt] = b; cnt = cnt + 1 end
	local want = math.floor (CtrlPorts:array ()[1])
	if want ~= held then
		for _, step in ipairs ({ 0, 4, 7 }) do
			if held > 0 then midiout[cnt] = { time = 1, data = { 0x80, held + step, 0 } }; cnt = cnt + 1 end
			if want > 0 then midiout[cnt] = { time = 1, data = { 0x90, want + step, 100 } }; cnt = cnt + 1 end
		end
		held = want
	end
end
