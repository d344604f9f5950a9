#!/usr/bin/env bash
# Files, dialogs and the clipboard in the standalone program on a display (run
# under tools/xvfb-run.sh), driven from outside with xdotool and read back with
# xclip:
#  1. the first run's audio/MIDI settings dialog over the overlay;
#  2. a patch file imported through the bank row's menu and the file chooser,
#     and the patch copied to the system clipboard, whose text must be the
#     file's patch;
#  3. the about and rename dialogs over the overlay;
#  4. the bank exported ("Export Bank...");
#  5. a Scala scale imported into the global tuning slot through the tuning
#     menu; the state the program saves when Ctrl+W closes it must play a note
#     at the scale's pitch;
#  6. a second program, started afresh, imports the exported bank and exports
#     it again: the two files must hold the same bytes.
# Screenshots of each dialog go to <folder>.
#
#   standalone_files.sh <standalone program> <patch_file_tool> <saved_state_pitch> <folder>
set -euo pipefail
program="$1"
tool="$2"
pitch="$3"
shots="$4"
mkdir -p "$shots"
. "$(dirname "$0")/../../support/standalone_program.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

window_named() { # waits for a visible window whose whole name matches the pattern; prints its id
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

# JUCE's own chooser (no desktop chooser here) whose title matches $1: the path typed into
# its file box, then Return (a typed folder path first moves the chooser to the
# folder), and its button when it is still open; a screenshot when $3 is given.
choose_file() {
    local chooser
    chooser="$(window_named "$1")" || fail "no chooser '$1'"
    sleep 0.5
    [ -n "${3:-}" ] && import -window root "$shots/$3"
    eval "$(xdotool getwindowgeometry --shell "$chooser")"
    xdotool mousemove $((X + 300)) $((Y + HEIGHT - 64)) click 1
    sleep 0.2
    xdotool type --delay 5 "$2"
    xdotool key Return
    sleep 0.5
    if xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; then
        xdotool key Return
        sleep 0.5
    fi
    if xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; then
        xdotool mousemove $((X + WIDTH - 56)) $((Y + HEIGHT - 25)) click 1
    fi
    gone "$1" || fail "the chooser '$1' did not close"
    sleep 1
}

# A chooser whose title matches $1 that picks several files has no file box:
# its folder box is given the folder $2, and the folder's only file, the list's
# first row, is opened with a double click (or chosen and "Open" pressed).
choose_only_file_in() {
    local chooser
    chooser="$(window_named "$1")" || fail "no chooser '$1'"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$chooser")"
    xdotool mousemove $((X + 250)) $((Y + 60)) click 1
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 5 "$2"
    xdotool key Return
    sleep 0.5
    xdotool mousemove $((X + 100)) $((Y + 92)) click --repeat 2 --delay 80 1
    sleep 0.5
    if xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; then
        xdotool mousemove $((X + 100)) $((Y + 92)) click 1
        sleep 0.3
        xdotool mousemove $((X + WIDTH - 56)) $((Y + HEIGHT - 25)) click 1
    fi
    gone "$1" || fail "the chooser '$1' did not close"
    sleep 1
}

# Opens the menu under the pointer's click at ($1, $2) and waits for it.
open_menu() {
    xdotool mousemove "$1" "$2" click 1
    window_named 'menu' >/dev/null || fail "no menu opened at $1, $2"
    sleep 0.5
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
choose_file 'Import patch' "$patch" standalone-chooser-over-overlay.png

# "Copy Patch" on the toolbar; the system clipboard then holds the imported patch.
xdotool mousemove $((ex + 337)) $((ey + 40)) click 1
sleep 0.5
copied="$(xclip -o -selection clipboard 2>/dev/null || true)"
import -window root "$shots/standalone-after-import.png"
[ "$copied" = "$expected" ] || fail "the clipboard holds '${copied:0:40}...', not the imported patch"
echo "ok: the imported patch is on the system clipboard (${#copied} characters)"

# The about dialog (Help, its first item) and the rename dialog (Ctrl+R) over the overlay.
open_menu $((ex + 195)) $((ey + 12))
xdotool key Down
sleep 0.2
xdotool key Return
sleep 1.5
import -window root "$shots/standalone-about-over-overlay.png"
xdotool key Return
sleep 0.5
xdotool key ctrl+r
window_named 'Rename Patch #1' >/dev/null || fail "no rename dialog"
sleep 0.5
import -window root "$shots/standalone-rename-over-overlay.png"
xdotool key Escape
gone 'Rename Patch #1' || fail "the rename dialog did not close"
sleep 0.5

# The bank, with the imported patch in its first entry, exported.
exported="$home/exported.orvanevesk-bank"
xdotool key ctrl+shift+e
choose_file 'Export bank' "$exported"
[ -s "$exported" ] || fail "Export Bank wrote no file"

# A quarter-tone scale imported into TUN1, the global slot, which the imported patch uses:
# the tuning button's menu, TUN1's submenu, its first enabled item "Import SCL/KBM/both/SYX...".
mkdir -p "$home/tunings"
scale="$home/tunings/quarter-tones.scl"
{
    printf '! quarter-tones.scl\nQuarter tones\n 24\n!\n'
    for step in $(seq 1 23); do printf ' %d.0\n' $((step * 50)); done
    printf ' 2/1\n'
} >"$scale"
open_menu $((ex + 594)) $((ey + 40))
xdotool key Down
sleep 0.2
xdotool key Down
sleep 0.2
xdotool key Right
sleep 0.5
import -window root "$shots/standalone-tuning-menu.png"
xdotool key Return
choose_only_file_in 'Import tuning \(SCL/KBM/both/SYX\)' "$home/tunings"

# Ctrl+W closes the program, which saves its state: note 61 plays a quarter tone above note 60.
xdotool key ctrl+w
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+W did not close the program"
wait "$pid" || true
pid=""
saved="$(grep -l filterState -r "$home/.config" 2>/dev/null | head -n 1 || true)"
[ -n "$saved" ] || fail "the program saved no state"
heard="$("$pitch" "$saved" 61)" || fail "the saved state plays no measurable note"
# (Measured within a few cents of the table; equal temperament would give 61.)
awk -v p="$heard" 'BEGIN { exit !(p > 60.4 && p < 60.6) }' || fail "note 61 plays at pitch $heard, not 60.5"
echo "ok: after the Scala import note 61 plays at pitch $heard"

# A program started afresh imports the exported bank and exports it again.
second="$home/second"
write_settings_of_a_second_run "$second"
HOME="$second" "$program" >/dev/null 2>&1 &
pid=$!
window_named 'Orvane V' >/dev/null || fail "the second program's window did not appear"
sleep 2
xdotool key ctrl+shift+i
choose_file 'Import bank' "$exported"
again="$home/again.orvanevesk-bank"
xdotool key ctrl+shift+e
choose_file 'Export bank' "$again"
cmp -s "$exported" "$again" || fail "the bank exported again differs from the one imported"
echo "ok: the bank exported, imported afresh and exported again holds the same $(stat -c %s "$again") bytes"
