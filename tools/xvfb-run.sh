#!/usr/bin/env bash
# Runs a command on a private virtual X display: Xvfb picks a free display number itself
# (-displayfd takes the number under the server's own lock, so tests started side by side
# never share a server), the command runs with DISPLAY set, and that Xvfb stops again.
#
#   tools/xvfb-run.sh <command> [arguments...]
#
# XVFB_SCREEN sets the screen (default 1280x800x24).
set -euo pipefail
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is missing: run tools/install-deps.sh" >&2
    exit 1
fi
xvfb_pid=""
number_file="$(mktemp)"
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -f "$number_file"
}
trap cleanup EXIT

# The server writes its display number once it listens.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x800x24}" -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 400); do
    if grep -q '^[0-9][0-9]*$' "$number_file" 2>/dev/null; then
        DISPLAY=":$(head -n 1 "$number_file")" "$@"
        exit $?
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        break
    fi
    sleep 0.05
done
echo "the virtual X display did not start" >&2
exit 1
