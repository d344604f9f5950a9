#!/usr/bin/env bash
# Opens the built plug-in's editor inside Ardour 7 on a private virtual display and keeps
# screenshots: Ardour's mixer with the plug-in on a MIDI track, and the plug-in's window.
# Needs ardour, jackd2, xvfb, xdotool and imagemagick (Debian packages); it runs outside CI
# (about a minute) and never touches the real home folder.
#
#   tools/ardour-editor-check.sh [build folder] [output folder]
#
# The session is made headless by ardour7-lua (a MIDI track with the plug-in as its
# instrument); the GUI then runs on a private JACK server with its dummy driver, and the
# editor is opened the way a user does, by double-clicking the plug-in in the mixer strip.
# Success: the plug-in's window appears and draws the bank list and the patch view.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(mkdir -p "${2:-$build/editor-images/ardour}" && cd "${2:-$build/editor-images/ardour}" && pwd)"
bundle="$build/app/OrvaneV_artefacts/Release/VST3/Orvane V.vst3"
for tool in ardour ardour7-lua jackd Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install ardour jackd2 xvfb xdotool imagemagick)" >&2; exit 1; }
done
[ -d "$bundle" ] || { echo "no plug-in at $bundle: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7"
ln -s "$bundle" "$HOME/.vst3/Orvane V.vst3"
touch "$HOME/.config/ardour7/.a7" # not a new user: no welcome wizard

# Ardour lists a VST3 plug-in from its scanner's cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 DISPLAY=:none /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Orvane V.vst3"

cat > "$work/session.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session("$work/session", "orvane", 48000)
assert(s, "no session")
local pi = ARDOUR.LuaAPI.new_plugin_info("Orvane V", ARDOUR.PluginType.VST3)
assert(not pi:isnil(), "Ardour does not list the plug-in")
local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, pi, nil, nil, 1, "Synth",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "no track")
s:save_state("", false, false, false, false, false)
close_session()
EOF
ardour7-lua "$work/session.lua" >"$work/session.log" 2>&1 || { cat "$work/session.log" >&2; exit 1; }

cat > "$work/gui.sh" <<EOF
#!/usr/bin/env bash
set -u
export JACK_DEFAULT_SERVER=orvane\$\$
jackd -n "\$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
jack=\$!
ardour -n -a "$work/session/orvane.ardour" >"$work/ardour.log" 2>&1 &
daw=\$!
finish() { kill \$daw 2>/dev/null; sleep 2; kill -9 \$daw 2>/dev/null; kill \$jack 2>/dev/null; wait 2>/dev/null; }
trap finish EXIT
# Wait for a window by name (at most a minute); "\$2" is pressed every few seconds meanwhile.
await() {
    for _ in \$(seq 1 30); do
        w=\$(xdotool search --name "\$1" 2>/dev/null | head -1)
        [ -n "\$w" ] && { echo \$w; return 0; }
        [ -n "\${2:-}" ] && xdotool key "\$2"
        sleep 2
    done
    echo "no window named \$1" >&2; exit 1
}
# First the notice that the session was made on another engine (Return), then the engine
# dialog: JACK (already running), then "Connect to JACK".
sleep 15
setup=\$(await "Audio/MIDI Setup" Return) || exit 1
sleep 3
xdotool mousemove --window \$setup 287 50 click 1; sleep 1
xdotool mousemove --window \$setup 239 72 click 1; sleep 2
xdotool mousemove --window \$setup 565 351 click 1
sleep 12
xdotool mousemove 1093 630 click 1  # "OK" to the locked-memory notice
await "orvane - Ardour" >/dev/null || exit 1
sleep 2
xdotool key alt+m; sleep 4    # the mixer
import -window root "$out/ardour-mixer.png"
# The plug-in in the track's processor box.
xdotool mousemove 330 195 click --repeat 2 --delay 80 1
editor=\$(await "Orvane V .by") || exit 1
sleep 3
import -window root "$out/ardour-editor.png"
echo "editor window: \$(xdotool getwindowname \$editor)"
EOF
chmod +x "$work/gui.sh"
"$root/tools/xvfb-run.sh" "$work/gui.sh"

# The editor draws: its window region holds the bank list's many colours, not one flat fill.
colours=$(convert "$out/ardour-editor.png" -crop 1250x700+0+30 +repage -format %k info:)
echo "colours in the editor's region: $colours"
[ "$colours" -gt 200 ] || { echo "the editor's region looks empty" >&2; exit 1; }
echo "screenshots: $out/ardour-mixer.png $out/ardour-editor.png"
