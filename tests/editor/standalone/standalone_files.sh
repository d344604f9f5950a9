#!/usr/bin/env bash
# Files, dialogs and the clipboard in the standalone program on a display (run
# under tools/xvfb-run.sh), driven from outside with xdotool and read back with
# xclip:
#  1. the first run's audio/MIDI settings dialog over the overlay, still open
#     3 s after it appeared;
#  2. a patch file imported through the bank row's menu and the file chooser,
#     and the patch copied to the system clipboard, whose text must be the
#     file's patch;
#  3. the about and rename dialogs over the overlay;
#  4. the bank exported ("Export Bank...");
#  5. a Scala scale imported into the global tuning slot through the tuning
#     menu and its chooser; the state the program saves when Ctrl+W closes it must play a note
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

# Every wait below is for an event (a window shown or gone, the clipboard or a
# file holding what it should), polled every 50 ms up to a time limit; the few
# short pauses left give a dialog time to paint before a screenshot, or JUCE's
# menu the quarter second in which it takes no click. On a loaded machine
# starting a process is what costs (a tenth of a second and more), so the
# waits start none of their own (bash's clock, and a read that times out on a
# pipe nobody writes to, instead of sleep) and each poll starts one xdotool.
mkfifo "$home/.tick"
exec {tick}<>"$home/.tick"
pause() { read -r -t "$1" -u "$tick" _ || true; }
wait_for() { # runs the command until it succeeds, every 50 ms, at most $1 seconds
    local end=$((${EPOCHREALTIME/./} + $1 * 1000000))
    shift
    until "$@"; do
        ((${EPOCHREALTIME/./} < end)) || return 1
        pause 0.05
    done
}
visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
hidden() { ! visible "$1"; }
program_running() { # the program started last ($pid) has neither ended nor been reaped
    local stat
    [ -n "$pid" ] && stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 1
    stat="${stat##*) }"
    [ "${stat%% *}" != Z ]
}
window_named() { # waits up to 60 s for a visible window whose whole name matches the pattern; prints its id
    # (Polled, not xdotool's --sync: a search that meets a window closing as it reads it
    # fails at once, as it may while a program is starting.)
    local id end=$((${EPOCHREALTIME/./} + 60000000))
    while :; do
        id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        if [ -n "$pid" ] && ! program_running; then
            echo "the program ended before a window named '$1' appeared" >&2
            return 1
        fi
        ((${EPOCHREALTIME/./} < end)) || return 1
        pause 0.1
    done
}
gone() { wait_for "${2:-30}" hidden "$1"; } # waits until no visible window has that name
window_count() { # the number of visible windows, into $count
    local ids
    mapfile -t ids < <(xdotool search --onlyvisible --name '' 2>/dev/null)
    count=${#ids[@]}
}
more_windows_than() { window_count; ((count > $1)); }
fewer_windows_than() { window_count; ((count < $1)); }
file_written() { [ -s "$1" ]; }

# JUCE's own chooser (no desktop chooser here) whose title matches $1: the path typed into
# its file box, then Return (the first one moves the chooser to the file's folder, the
# second opens the file); typed again when the chooser is still open (keys sent before it
# took them are lost), and its button pressed as a last resort; a screenshot when $3 is given.
choose_file() {
    local chooser try
    chooser="$(window_named "$1")" || fail "no chooser '$1'"
    eval "$(xdotool getwindowgeometry --shell "$chooser")"
    if [ -n "${3:-}" ]; then
        gone 'menu' 5 || true # the menu that opened the chooser closes first
        pause 0.7             # and the chooser paints over the overlay
        import -window root "$shots/$3"
    fi
    for try in 1 2 3; do
        xdotool mousemove $((X + 300)) $((Y + HEIGHT - 64)) click 1 key ctrl+a type --delay 5 "$2"
        xdotool key Return
        gone "$1" 1 && return 0
        xdotool key Return
        gone "$1" 2 && return 0
    done
    xdotool mousemove $((X + WIDTH - 56)) $((Y + HEIGHT - 25)) click 1
    gone "$1" || fail "the chooser '$1' did not close"
}

# Presses the keys $2 until the window named $1 opens (the editor takes no key
# while a dialog that has just closed still holds it).
keys_until_shown() {
    for ((k = 0; k < 15; k++)); do
        xdotool key "$2"
        wait_for 2 visible "$1" && return 0
    done
    return 1
}

# A chooser whose title matches $1 that picks several files has no file box:
# its folder box is given the folder $2, and the folder's only file, the list's
# first row, is opened with a double click (or chosen and "Open" pressed); a
# screenshot when $3 is given.
choose_only_file_in() {
    local chooser try
    chooser="$(window_named "$1")" || fail "no chooser '$1'"
    eval "$(xdotool getwindowgeometry --shell "$chooser")"
    if [ -n "${3:-}" ]; then
        gone 'menu' 5 || true # the menu that opened the chooser closes first
        pause 0.7             # and the chooser paints over the overlay
        import -window root "$shots/$3"
    fi
    for try in 1 2 3; do
        xdotool mousemove $((X + 250)) $((Y + 60)) click 1 key ctrl+a type --delay 5 "$2"
        xdotool key Return
        pause 0.3 # the list is read on another thread
        xdotool mousemove $((X + 100)) $((Y + 92)) click --repeat 2 --delay 80 1
        gone "$1" 2 && return 0
    done
    xdotool mousemove $((X + 100)) $((Y + 92)) click 1 sleep 0.3 mousemove $((X + WIDTH - 56)) $((Y + HEIGHT - 25)) click 1
    gone "$1" || fail "the chooser '$1' did not close"
}

# Opens the menu under the pointer's click at ($1, $2) and waits for it; clicked again
# while no menu has opened (a click is lost while a dialog that has just closed still
# holds the editor).
open_menu() {
    local k
    for ((k = 0; k < 10; k++)); do
        xdotool mousemove "$1" "$2" click 1
        wait_for 3 visible 'menu' && { pause 0.3; return 0; }
    done
    fail "no menu opened at $1, $2"
}

patch="$home/e2e.orvanevesk-patch"
"$tool" make "$patch" || fail "could not write the patch file"
expected="$("$tool" text "$patch")"

HOME="$home" "$program" >"$home/first.log" 2>&1 &
pid=$!
main="$(window_named 'Orvane V')" || { tail -n 20 "$home/first.log" >&2; fail "the program's window did not appear"; }

# The first run opens the audio/MIDI settings over the blurred window.
settings="$(window_named 'Audio/MIDI Settings')" || fail "no audio/MIDI settings dialog on the first run"
pause 0.5
import -window root "$shots/standalone-settings-over-overlay.png"
# It stays until the user closes it.
pause 2.5
visible 'Audio/MIDI Settings' || fail "the first run's settings dialog closed by itself"
eval "$(xdotool getwindowgeometry --shell "$settings")"
for _ in 1 2 3 4 5; do
    xdotool mousemove $((X + 20)) $((Y + HEIGHT - 20)) click 1 key Escape
    gone 'Audio/MIDI Settings' 2 && break
done
hidden 'Audio/MIDI Settings' || fail "the settings dialog did not close"

# The editor's top-left corner on the screen: the window's, below JUCE's title bar and notice.
eval "$(xdotool getwindowgeometry --shell "$main")"
ex=$((X + 4)); ey=$((Y + 60))

# The first bank row's menu (it opens at the pointer), its item "Import..", then the chooser.
# JUCE's menu takes no click in its first quarter second and none before it has
# seen the pointer over it: wait for the menu itself, move over it, then past
# that quarter second, click. Each step is tried again while it has not taken
# (the editor takes no click until the settings dialog's overlay has gone).
for ((k = 0; k < 10; k++)); do
    xdotool mousemove $((ex + 60)) $((ey + 65)) click 1 sleep 0.2 click 3
    wait_for 2 visible 'menu' && break
done
# (A late menu of an earlier try may have closed at the next click as this one opened.)
wait_for 3 visible 'menu' || fail "the bank row's menu did not open"
for _ in 1 2 3 4 5; do
    xdotool mousemove $((ex + 100)) $((ey + 150)) sleep 0.1 mousemove $((ex + 100)) $((ey + 152)) sleep 0.3 click 1
    wait_for 2 visible 'Import patch' && break
done
choose_file 'Import patch' "$patch" standalone-chooser-over-overlay.png

# "Copy Patch" on the toolbar; the system clipboard then holds the imported patch (pressed
# again while the clipboard holds anything else: the import lands on the message thread).
# (xclip waits on the clipboard's owner without a limit of its own.)
# The check keeps what it read: a second read could only add a second chance to miss the owner.
copied=""
clipboard_holds_patch() {
    copied="$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)"
    [ "$copied" = "$expected" ]
}
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((ex + 337)) $((ey + 40)) click 1
    wait_for 1 clipboard_holds_patch && break
done
import -window root "$shots/standalone-after-import.png"
[ "$copied" = "$expected" ] || fail "the clipboard holds '${copied:0:40}...', not the imported patch"
echo "ok: the imported patch is on the system clipboard (${#copied} characters)"

# The about dialog (Help, its first item) and the rename dialog (Ctrl+R) over the overlay.
window_count
before=$count
open_menu $((ex + 195)) $((ey + 12))
xdotool key Down sleep 0.1 key Return
gone 'menu' || fail "the Help menu did not close"
wait_for 10 more_windows_than "$before" || fail "no about dialog"
pause 0.5
import -window root "$shots/standalone-about-over-overlay.png"
for _ in 1 2 3 4 5; do
    xdotool key Return
    wait_for 3 fewer_windows_than $((before + 1)) && break
done
fewer_windows_than $((before + 1)) || fail "the about dialog did not close"
keys_until_shown 'Rename Patch #1' ctrl+r || fail "Ctrl+R opened no rename dialog"
pause 0.3
import -window root "$shots/standalone-rename-over-overlay.png"
for _ in 1 2 3 4 5; do
    xdotool key Escape
    gone 'Rename Patch #1' 3 && break
done
hidden 'Rename Patch #1' || fail "the rename dialog did not close"

# The bank, with the imported patch in its first entry, exported.
exported="$home/exported.orvanevesk-bank"
keys_until_shown 'Export bank' ctrl+shift+e || fail "Ctrl+Shift+E opened no chooser"
choose_file 'Export bank' "$exported"
wait_for 10 file_written "$exported" || fail "Export Bank wrote no file"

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
xdotool key Down sleep 0.1 key Down sleep 0.1 key Right
pause 0.3
import -window root "$shots/standalone-tuning-menu.png"
xdotool key Return
choose_only_file_in 'Import tuning \(SCL/KBM/both/SYX\)' "$home/tunings" standalone-tuning-chooser-over-overlay.png

# Ctrl+W closes the program, which saves its state: note 61 plays a quarter tone above note 60.
program_ended() { ! kill -0 "$pid" 2>/dev/null; }
xdotool key ctrl+w
wait_for 10 program_ended || fail "Ctrl+W did not close the program"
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
HOME="$second" "$program" >"$home/second.log" 2>&1 &
pid=$!
window_named 'Orvane V' >/dev/null || { tail -n 20 "$home/second.log" >&2; fail "the second program's window did not appear"; }
keys_until_shown 'Import bank' ctrl+shift+i || fail "Ctrl+Shift+I opened no chooser in the second program"
choose_file 'Import bank' "$exported"
again="$home/again.orvanevesk-bank"
keys_until_shown 'Export bank' ctrl+shift+e || fail "Ctrl+Shift+E opened no chooser in the second program"
choose_file 'Export bank' "$again"
wait_for 10 file_written "$again" || fail "the second Export Bank wrote no file"
cmp -s "$exported" "$again" || fail "the bank exported again differs from the one imported"
echo "ok: the bank exported, imported afresh and exported again holds the same $(stat -c %s "$again") bytes"
