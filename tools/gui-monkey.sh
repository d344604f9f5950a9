#!/usr/bin/env bash
# A seeded GUI monkey: random clicks, drags, wheel turns, menu shortcuts and typing on the window of
# the standalone program, or of the plug-in's editor in the headless host, on a private 1600x1000
# Xvfb display (numbers 150-199) with a fresh home folder, for a given time. Best run on a sanitizer
# build (-DORVANE_SANITIZE=ON -DORVANE_BUILD_PLUGIN=ON, RelWithDebInfo).
#
#   tools/gui-monkey.sh PROGRAM [SECONDS=300] [SEED=1] [OUTDIR=a new temporary folder]
#   tools/gui-monkey.sh --plugin HOST BUNDLE [SECONDS=300] [SEED=1] [OUTDIR=...]
#
# HOST is the headless host (tools/vst3host, orvane_vst3_host) and BUNDLE the "Orvane V.vst3" folder:
# the host holds the editor open in a window of its own while a chord plays.
# The same seed replays the same actions (the window opens at the same place on the same display), so a
# fault reproduces. Prints the outcome; the action log (monkey.log), the program's output and any
# sanitizer reports (asan.*, ubsan.*) stay in OUTDIR. Exit 0 when the program was still alive at the end.
set -u
here=$(cd "$(dirname "$0")" && pwd)
host=""
if [ "${1:-}" = "--plugin" ]; then host=$2; shift 2; fi
prog=$1; secs=${2:-300}; seed=${3:-1}; out=${4:-$(mktemp -d)}
mkdir -p "$out/home"
xpid=""
for n in $(seq 150 199); do
  { [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; } && continue
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 & xpid=$!
  sleep 1; kill -0 "$xpid" 2>/dev/null && break; xpid=""
done
[ -n "$xpid" ] || { echo "no free X display"; exit 2; }
trap 'kill "$xpid" 2>/dev/null' EXIT
if [ -n "$host" ]; then
  # The host's own checks end it: it stays open well past the monkey's last action.
  cmd=("$host" "$prog" --editor-open "$((secs + 60))")
else
  cmd=("$prog")
fi
HOME="$out/home" DISPLAY=":$n" \
  ASAN_OPTIONS="log_path=$out/asan:detect_leaks=0:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$out/ubsan" \
  "${cmd[@]}" >"$out/program.out" 2>"$out/program.err" & ppid=$!
sleep 15
python3 "$here/gui-monkey.py" --pid "$ppid" --display ":$n" --seconds "$secs" --seed "$seed" --log "$out/monkey.log" >"$out/monkey.json" 2>&1
if kill -0 "$ppid" 2>/dev/null; then
  kill "$ppid"; wait "$ppid" 2>/dev/null
  echo "alive after $(grep -c ' ACT ' "$out/monkey.log") actions (seed $seed); logs in $out"; exit 0
fi
wait "$ppid"; st=$?
echo "the program ended by itself (status $st) after $(grep -c ' ACT ' "$out/monkey.log") actions (seed $seed); logs in $out:"
ls "$out" | grep -E '^(asan|ubsan)' | sed 's/^/  /'
for f in "$out"/asan.* "$out"/ubsan.*; do [ -f "$f" ] && head -n 3 "$f"; done
exit 1
