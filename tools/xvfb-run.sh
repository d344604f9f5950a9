#!/usr/bin/env bash
# Runs a command on a private virtual X display: starts Xvfb on the first free display
# number from 90 on, runs the command with DISPLAY set, and stops that Xvfb again.
#
#   tools/xvfb-run.sh <command> [arguments...]
set -euo pipefail
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is missing: run tools/install-deps.sh" >&2
    exit 1
fi
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

for n in $(seq 90 190); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then
        continue
    fi
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    # Wait for the server's socket; a server that lost the race for this number exits.
    for _ in $(seq 1 100); do
        if [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
        DISPLAY=":$n" "$@"
        exit $?
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
echo "no free X display number found" >&2
exit 1
