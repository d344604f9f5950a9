-- Run by preset-renders.sh in Ardour's headless Lua interpreter. For the preset
-- named in ORVANE_PRESET, a fresh session in ORVANE_WORK/1: one MIDI
-- track whose MIDI region holds a chord on the timeline, the instrument on the
-- track with the preset loaded as a host selects a program. The session is
-- rendered twice over the same four seconds from the session's start:
--   - bounced: Ardour renders the track offline, and prepares its plug-ins
--     again right before, so the render starts from the plug-in's fresh state
--     (ORVANE_WORK/1/interchange/1/audiofiles/bounce%L.wav, %R.wav);
--   - exported (with ORVANE_EXPORT=1): Ardour's freewheeling export of the
--     session once it has been saved and opened again (ORVANE_WORK/1/export/),
--     with the plug-in as it has run since: how many blocks it played before
--     depends on the clock, so exports are not sample for sample the same.
-- Ardour's values of the 34 parameters after the program change are noted, the
-- session is saved and opened again, which has Ardour read every value from
-- the instrument, and the two sets are compared.
--
-- Ardour answers for a parameter from a copy of its own, which it takes from
-- the instrument when the instrument asks it to (it cannot while it sets the
-- program: it holds a lock there that the request takes). So right after the
-- program change its copy still holds the previous program's values, until the
-- instrument's request arrives from the instrument's message thread: within a
-- notification tick (10 ms) as a rule, later on a loaded machine, where that
-- thread may wait for a core. The values are therefore read every 5 ms for
-- 1.5 s after the change; the last read is the one compared, and the time of
-- the last change the copy made is reported as how long Ardour took to follow.
local presets = { os.getenv ("ORVANE_PRESET") }
local work = os.getenv ("ORVANE_WORK")
local rate = 48000
local span = 4 * rate
local export_preset = "8a3c2f4e-5d1b-4c6a-9e7f-0b1d2c3e4f51" -- export/float-wav.preset

local function values (route)
	local insert = route:nth_plugin (0):to_insert ()
	local v = {}
	for i = 0, 33 do v[i] = ARDOUR.LuaAPI.get_plugin_insert_param (insert, i) end
	return v
end

AudioEngine:set_backend ("None (Dummy)", "", "")
for k, preset in ipairs (presets) do
	local dir = work .. "/" .. k
	create_session (dir, tostring (k), rate)
	ARDOUR.LuaAPI.usleep (1000)
	local t = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "Synth",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()

	-- An empty MIDI region (the bounce of the empty track's MIDI), then the
	-- chord in it: C major from beat 1 for three beats (0.5 s to 2 s at the
	-- session's 120 beats per minute), velocity 100.
	local region = t:bounce_range (0, span, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "chord", false)
	assert (not region:isnil (), "no MIDI region")
	local model = region:to_midiregion ():model ()
	local chord = model:new_note_diff_command ("chord")
	for _, step in ipairs ({ 0, 4, 7 }) do
		chord:add (ARDOUR.LuaAPI.new_noteptr (1, Temporal.Beats (1, 0), Temporal.Beats (3, 0), 60 + step, 100))
	end
	model:apply_command (Session, chord)
	t:playlist ():add_region (region, Temporal.timepos_t (0), 1, false)

	local synth = ARDOUR.LuaAPI.new_plugin (Session, "Orvane V", ARDOUR.PluginType.VST3, "")
	assert (not synth:isnil (), "the plug-in is not found")
	t:add_processor_by_index (synth, 0, nil, true)
	local instrument = synth:to_insert ():plugin (0)
	assert (instrument:load_preset (instrument:preset_by_label (preset)), "no preset " .. preset)
	local chosen = ARDOUR.LuaAPI.monotonic_time ()
	local before = values (t)
	local followed = 0 -- microseconds from the program change to the copy's last change
	while ARDOUR.LuaAPI.monotonic_time () - chosen < 1500000 do
		ARDOUR.LuaAPI.usleep (5000)
		local now = values (t)
		for i = 0, 33 do
			if now[i] ~= before[i] then
				followed = ARDOUR.LuaAPI.monotonic_time () - chosen
				break
			end
		end
		before = now
	end

	local bounce = t:bounce_range (0, span, ARDOUR.InterThreadInfo (), t:main_outs (), false, "bounce", false)
	assert (not bounce:isnil (), "bounce failed")

	Session:save_state ("", false, false, false, false, false)
	close_session ()
	load_session (dir, tostring (k))
	ARDOUR.LuaAPI.usleep (500000)
	local after = values (Session:route_by_name ("Synth"))
	local stale = 0
	for i = 0, 33 do if before[i] ~= after[i] then stale = stale + 1 end end
	print (string.format ("RESULT|%s|%s|%d|%.4f|%.4f|%.4f|%.4f|%.0f", preset, dir, stale,
		before[28], after[28], before[33], after[33], followed / 1000))
	io.stdout:flush ()

	-- Last, and only when asked: Ardour 7.3 often corrupts its heap when it
	-- exports from a session it has opened again.
	if os.getenv ("ORVANE_EXPORT") == "1" then
		local export = Session:simple_export ()
		export:set_folder (dir .. "/export")
		assert (export:set_preset (export_preset), "no export preset")
		export:set_range (0, span)
		assert (export:run_export (), "export failed")
		print ("EXPORTED")
		io.stdout:flush ()
	end
	close_session ()
end
