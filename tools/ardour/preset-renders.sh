#!/usr/bin/env bash
# Renders factory presets through the built VST3 plug-in in Ardour 7 (headless,
# its "None (Dummy)" audio backend), as a host selects a program: on each of
# RUNS fresh sessions (default 5), every preset on a track of its own, a chord
# held and its level measured; then whether Ardour's values of the 34 parameters
# after the program change were the preset's (the values it reads when the
# session is opened again). Not part of CI: needs Ardour 7 (apt-get install
# ardour) and g++.
#
#   tools/ardour/preset-renders.sh [build folder] [preset name ...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
shift || true
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
    presets=("Pure Sine" "Slow Pad" "Drawbar Organ" "Saw Bass" "Round Sine Bass" "PWM Chorus Lead" "Bit Pluck"
             "Folded Sweep" "Counter Arp" "Random Arp")
fi
runs="${RUNS:-5}"
bundle="$build/app/OrvaneV_artefacts/Release/VST3/Orvane V.vst3"
[ -d "$bundle" ] || { echo "no plug-in at $bundle" >&2; exit 1; }
command -v ardour7-lua >/dev/null || { echo "Ardour 7 is missing (apt-get install ardour)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/.vst3" "$home/.config/ardour7/scripts"
cp -r "$bundle" "$home/.vst3/"
cp "$here/orvane_test_note.lua" "$here/orvane_test_meter.lua" "$home/.config/ardour7/scripts/"
cat > "$home/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config><Option name="hide-dummy-backend" value="0"/></Config></Ardour>
XML
g++ -shared -fPIC -O1 -o "$work/refresh_shim.so" "$here/refresh_shim.cpp" -ldl
HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$home/.vst3/Orvane V.vst3"

list="$(IFS='|'; echo "${presets[*]}")"
for run in $(seq 1 "$runs"); do
    rm -rf "$work/session"
    HOME="$home" ORVANE_PRESETS="$list" ORVANE_SESSION="$work/session" ORVANE_ARDOUR_REFRESH=1 \
        LD_PRELOAD="$work/refresh_shim.so" ardour7-lua "$here/render.lua" 2>&1 | sed -n "s/^RESULT|/$run|/p"
done | awk -F'|' '
    { level[$2] = level[$2] " " sprintf("%7.2f", $3); n[$2]++
      if ($4 != 0) stale[$2] += 1
      note[$2] = sprintf("Volume %s -> %s, Polyphony mode %s -> %s", $5, $6, $7, $8) }
    END { for (p in level) printf "%-16s dBFS:%s   runs with values other than the preset'"'"'s: %d of %d (last: %s)\n",
                                  p, level[p], stale[p], n[p], note[p] }' | sort
