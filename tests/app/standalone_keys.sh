#!/usr/bin/env bash
# Key presses in the standalone program on a display (run under tools/xvfb-run.sh):
# the program starts with a fresh HOME, keys are typed into its window with
# xdotool, and Ctrl+W closes it, which saves its state; the saved bank index
# shows that Next patch, Undo and Previous patch were reached by their keys.
#
#   standalone_keys.sh <standalone program> <standalone_state_field>
#
# ORVANE_EMULATOR, when set, runs both (qemu for an armhf build).
set -euo pipefail
program="$1"
reader="$2"
. "$(dirname "$0")/../support/standalone_program.sh"
# Under emulation the program starts and answers several times slower.
scale=1
if [ -n "${ORVANE_EMULATOR:-}" ]; then
    scale=6
fi

write_settings_of_a_second_run "$home"

HOME="$home" ${ORVANE_EMULATOR:-} "$program" >/dev/null 2>&1 &
pid=$!

window=""
for _ in $(seq 1 $((300 * scale))); do
    window="$(xdotool search --onlyvisible --name '^Orvane V$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "FAILED: the program's window did not appear"
    exit 1
fi
sleep $((3 * scale)) # the editor's first paint and its keyboard focus, taken without a click

# Next, Next, Undo, Previous, then Previous on the first patch (nothing): bank index 0.
# Next, Next once more: bank index 2 is what the program saves when Ctrl+W closes it.
for chord in ctrl+Down ctrl+Down ctrl+z ctrl+Up ctrl+Up ctrl+Down ctrl+Down; do
    xdotool key "$chord"
    sleep 0.3
done
xdotool key ctrl+w

for _ in $(seq 1 $((100 * scale))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAILED: Ctrl+W did not close the program"
    exit 1
fi
wait "$pid" || true
pid=""

settings="$(grep -l filterState -r "$home/.config" 2>/dev/null | head -n 1 || true)"
if [ -z "$settings" ]; then
    echo "FAILED: the program saved no state"
    exit 1
fi
index="$(${ORVANE_EMULATOR:-} "$reader" "$settings" bankIndex)"
if [ "$index" != "2" ]; then
    echo "FAILED: bank index $index after the keys (want 2)"
    exit 1
fi
echo "ok: the keys reached Next patch, Undo, Previous patch and Close Window (bank index $index)"
