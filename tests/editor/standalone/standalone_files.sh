#!/usr/bin/env bash
# Patch files and the clipboard in the standalone program on a display (run
# under tools/xvfb-run.sh), driven from outside with xdotool and read back with
# xclip: the first run's audio/MIDI settings dialog over the overlay, a patch
# file imported through the bank row's menu and the file chooser, and the
# patch copied to the system clipboard, whose text must be the file's patch.
# Screenshots of each dialog go to <folder>.
#
#   standalone_files.sh <standalone program> <patch_file_tool> <folder>
set -euo pipefail
program="$1"
tool="$2"
shots="$3"
mkdir -p "$shots"
home="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

window_named() { # waits for a visible window of that exact name; prints its id
    for _ in $(seq 1 150); do
        id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}
gone() { # waits until no visible window has that name
    for _ in $(seq 1 150); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    return 1
}

patch="$home/e2e.orvanevesk-patch"
"$tool" make "$patch" || fail "could not write the patch file"
expected="$("$tool" text "$patch")"

HOME="$home" "$program" >/dev/null 2>&1 &
pid=$!
main="$(window_named 'Orvane V')" || fail "the program's window did not appear"

# The first run opens the audio/MIDI settings over the blurred window.
settings="$(window_named 'Audio/MIDI Settings')" || fail "no audio/MIDI settings dialog on the first run"
sleep 1
import -window root "$shots/standalone-settings-over-overlay.png"
eval "$(xdotool getwindowgeometry --shell "$settings")"
xdotool mousemove $((X + 20)) $((Y + HEIGHT - 20)) click 1
sleep 0.3
xdotool key Escape
gone 'Audio/MIDI Settings' || fail "the settings dialog did not close"
sleep 0.5

# The editor's top-left corner on the screen: the window's, below JUCE's title bar and notice.
eval "$(xdotool getwindowgeometry --shell "$main")"
ex=$((X + 4)); ey=$((Y + 60))

# The first bank row's menu (it opens at the pointer), its item "Import..", then the chooser.
xdotool mousemove $((ex + 60)) $((ey + 65)) click 1
sleep 0.3
xdotool click 3
# JUCE's menu takes no click in its first quarter second and none before it has
# seen the pointer over it: wait for the menu itself, then give it time on a
# loaded machine.
window_named 'menu' >/dev/null || fail "the bank row's menu did not open"
sleep 0.5
xdotool mousemove $((ex + 100)) $((ey + 150))
sleep 0.2
xdotool mousemove $((ex + 100)) $((ey + 152))
sleep 0.5
xdotool click 1
chooser="$(window_named 'Import patch')" || fail "no chooser for Import patch"
sleep 0.5
import -window root "$shots/standalone-chooser-over-overlay.png"
# JUCE's own chooser (no desktop chooser here): the path typed into its file box, then "Open".
eval "$(xdotool getwindowgeometry --shell "$chooser")"
xdotool mousemove $((X + 300)) $((Y + HEIGHT - 64)) click 1
sleep 0.2
xdotool type --delay 20 "$patch"
xdotool key Return
sleep 0.5
if xdotool search --onlyvisible --name '^Import patch$' >/dev/null 2>&1; then
    xdotool mousemove $((X + WIDTH - 56)) $((Y + HEIGHT - 25)) click 1
fi
gone 'Import patch' || fail "the chooser did not close"
sleep 1

# "Copy Patch" on the toolbar; the system clipboard then holds the imported patch.
xdotool mousemove $((ex + 337)) $((ey + 40)) click 1
sleep 0.5
copied="$(xclip -o -selection clipboard 2>/dev/null || true)"
import -window root "$shots/standalone-after-import.png"
[ "$copied" = "$expected" ] || fail "the clipboard holds '${copied:0:40}...', not the imported patch"
echo "ok: the imported patch is on the system clipboard (${#copied} characters)"
