ardour { ["type"] = "dsp", name = "Orvane Test Sweep", category = "Utility", license = "MIT", author = "Orvane V tests",
	description = [[Holds the C major chord from the start and sweeps the mod wheel up and down every four seconds.]] }

function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end

local rate = 48000
local frames = 0
local started = false
local sent = -1

function dsp_init (r) rate = r end

function dsp_run (_, _, n_samples)
	local cnt = 1
	for _, b in ipairs (midiin) do midiout[cnt] = b; cnt = cnt + 1 end
	if not started then
		for _, note in ipairs ({ 60, 64, 67 }) do midiout[cnt] = { time = 1, data = { 0x90, note, 100 } }; cnt = cnt + 1 end
		started = true
	end
	-- A triangle from 0 to 127 and back over four seconds.
	local phase = (frames / rate) % 4.0
	local wheel = math.floor (127 * (phase < 2.0 and phase / 2.0 or (4.0 - phase) / 2.0))
	if wheel ~= sent then
		midiout[cnt] = { time = 1, data = { 0xB0, 1, wheel } }; cnt = cnt + 1
		sent = wheel
	end
	frames = frames + n_samples
end
