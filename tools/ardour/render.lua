-- Run by preset-renders.sh in Ardour's headless Lua interpreter. For each preset
-- named in ORVANE_PRESETS ("a|b|c"), on a MIDI track of its own: a note source,
-- the instrument and a meter. Every preset is loaded as a host selects a program,
-- a chord is held and its level measured over one second from its first sound,
-- and Ardour's values of the 34 parameters are noted. The session is then saved
-- and opened again, which has Ardour read every value from the instrument, and
-- the values are compared with those it held before.
local presets = {}
for name in string.gmatch (os.getenv ("ORVANE_PRESETS"), "[^|]+") do table.insert (presets, name) end
local dir = os.getenv ("ORVANE_SESSION")

local function values (route)
	local insert = route:nth_plugin (1):to_insert ()
	local v = {}
	for i = 0, 33 do v[i] = ARDOUR.LuaAPI.get_plugin_insert_param (insert, i) end
	return v
end

AudioEngine:set_backend ("None (Dummy)", "", "")
create_session (dir, "render", 48000)
ARDOUR.LuaAPI.usleep (1000)
for k, preset in ipairs (presets) do
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "Synth" .. k,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	local t = tracks:front ()
	local synth = ARDOUR.LuaAPI.new_plugin (Session, "Orvane V", ARDOUR.PluginType.VST3, "")
	assert (not synth:isnil (), "the plug-in is not found")
	t:add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (Session, "Orvane Test Note"), 0, nil, true)
	t:add_processor_by_index (synth, 1, nil, true)
	t:add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (Session, "Orvane Test Meter"), 2, nil, true)
end
ARDOUR.LuaAPI.usleep (300000)
for k, preset in ipairs (presets) do
	local instrument = Session:route_by_name ("Synth" .. k):nth_plugin (1):to_insert ():plugin (0)
	assert (instrument:load_preset (instrument:preset_by_label (preset)), "no preset " .. preset)
end
ARDOUR.LuaAPI.usleep (300000)

local levels, before = {}, {}
for k, preset in ipairs (presets) do
	local t = Session:route_by_name ("Synth" .. k)
	local note, meter = t:nth_plugin (0), t:nth_plugin (2)
	local shm = meter:to_insert ():plugin (0):to_luaproc ():shmem ()
	shm:atomic_set_int (4, 2)
	ARDOUR.LuaAPI.set_processor_param (note, 0, 60)
	ARDOUR.LuaAPI.usleep (1500000)
	local f = shm:to_float (0):array ()
	levels[k] = f[2] > 0 and 10 * math.log (f[1] / f[2], 10) or -999
	ARDOUR.LuaAPI.set_processor_param (note, 0, 0)
	before[k] = values (t)
end

Session:save_state ("", false, false, false, false, false)
close_session ()
load_session (dir, "render")
ARDOUR.LuaAPI.usleep (500000)
for k, preset in ipairs (presets) do
	local after = values (Session:route_by_name ("Synth" .. k))
	local stale = 0
	for i = 0, 33 do if before[k][i] ~= after[i] then stale = stale + 1 end end
	print (string.format ("RESULT|%s|%.2f|%d|%.4f|%.4f|%.4f|%.4f", preset, levels[k], stale,
		before[k][28], after[28], before[k][33], after[33]))
end
close_session ()
