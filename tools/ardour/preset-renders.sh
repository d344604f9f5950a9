#!/usr/bin/env bash
# Renders factory presets through the built VST3 plug-in in Ardour 7 (headless,
# its "None (Dummy)" audio backend), as a host selects a program, and checks that
# the same preset renders the same every time. On each of RUNS runs (default 5),
# every preset gets a fresh session of its own: a MIDI region with a chord on the
# timeline, the instrument with the preset loaded, rendered over the same four
# seconds by Ardour's bounce (which prepares the plug-in right before) and, with
# EXPORT=1, by its export (see render.lua), JOBS (default 2) Ardour processes at a
# time. Then whether Ardour's values of the 34 parameters after the program change
# were the preset's (the values it reads when the session is opened again), and how
# long after the change Ardour's own copy of them took to follow (see render.lua).
# Not part of CI: needs Ardour 7 (apt-get install ardour) and g++.
#
#   tools/ardour/preset-renders.sh [build folder] [preset name ...]
#
# Prints per preset: whether the RUNS bounces are sample for sample the same, their
# level in dBFS (one second from the first sound, both channels), the exports'
# levels and first sounding frames (EXPORT=1), the runs whose parameter values
# were not the preset's, and per run the milliseconds Ardour's values took to follow.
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
mkdir -p "$home/.vst3" "$home/.config/ardour7/export"
cp -r "$bundle" "$home/.vst3/"
cp "$here/export/float-wav.format" "$here/export/float-wav.preset" "$home/.config/ardour7/export/"
cat > "$home/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config><Option name="hide-dummy-backend" value="0"/></Config></Ardour>
XML
g++ -shared -fPIC -O1 -o "$work/refresh_shim.so" "$here/refresh_shim.cpp" -ldl
g++ -O1 -o "$work/wav_measure" "$here/wav_measure.cpp"
HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$home/.vst3/Orvane V.vst3"

# One Ardour process per render: Ardour 7.3 corrupts its heap when one process exports
# from several sessions in turn (its own synthesizer in place of this one shows the same),
# and at times in one export: the export comes last, and a render that ends before its
# bounce is done is tried again.
# DISPLAY=:none: no display at all. Unset, JUCE would open ":0", which may be another
# program's private display that goes away mid-run (Xlib then ends the process).
render_one() { # run, preset number, preset
    local dir="$work/sessions/$1-$2" log="$work/logs/$1-$2.log" status try result
    for try in 1 2 3; do
        rm -rf "$dir"
        mkdir -p "$dir"
        status=0
        HOME="$home" DISPLAY=:none ORVANE_EXPORT="${EXPORT:-0}" ORVANE_PRESET="$3" ORVANE_WORK="$dir" ORVANE_ARDOUR_REFRESH=1 \
            LD_PRELOAD="$work/refresh_shim.so" ardour7-lua "$here/render.lua" >"$log" 2>&1 || status=$?
        result="$(grep '^RESULT|' "$log" || true)"
        [ -n "$result" ] && break
        echo "run $1, $3, try $try: Ardour ended with status $status before the bounce was done; its last lines:" >&2
        tail -n 3 "$log" >&2
    done
    [ -n "$result" ] || return 0
    local tag preset session stale volume1 volume2 poly1 poly2 followed bounced exported="- - -"
    IFS='|' read -r tag preset session stale volume1 volume2 poly1 poly2 followed <<<"$result"
    bounced="$("$work/wav_measure" "$session/interchange/1/audiofiles/bounce%L.wav" \
                                    "$session/interchange/1/audiofiles/bounce%R.wav")"
    if grep -q '^EXPORTED' "$log"; then
        exported="$("$work/wav_measure" "$session"/export/*.wav)"
    elif [ "${EXPORT:-0}" = 1 ]; then
        exported="crashed - -"
    fi
    echo "$1|$preset|$bounced|$exported|$stale|Volume $volume1 -> $volume2, Polyphony mode $poly1 -> $poly2|$followed" \
        >"$work/results/$2-$1"
}
export -f render_one
export work home here EXPORT
mkdir -p "$work/sessions" "$work/logs" "$work/results"
for run in $(seq 1 "$runs"); do
    for i in "${!presets[@]}"; do printf '%s\0%s\0%s\0' "$run" "$(printf %02d "$i")" "${presets[$i]}"; done
done | xargs -0 -n3 -P"${JOBS:-2}" bash -c 'render_one "$@"' _
{ cat "$work"/results/* 2>/dev/null || true; } | sort -t'|' -k1,1n -s | awk -F'|' '
    { split($3, b, " "); split($4, e, " ")
      if (!($2 in first)) { first[$2] = b[1]; order[++n] = $2 }
      if (b[1] != first[$2]) differ[$2] = 1
      level[$2] = level[$2] sprintf(" %.2f", b[2])
      if (e[1] != "-") exported[$2] = exported[$2] (e[1] == "crashed" ? " (Ardour crashed)" : sprintf(" %.2f@%d", e[2], e[3]))
      runs[$2]++
      if ($5 != 0) stale[$2]++
      note[$2] = $6
      followed[$2] = followed[$2] " " $7 }
    END { for (i = 1; i <= n; i++) { p = order[i]
            printf "%-16s %d bounces identical: %s   dBFS:%s\n", p, runs[p], (p in differ) ? "no" : "yes", level[p]
            if (p in exported) printf "%-16s exports dBFS@first frame:%s\n", "", exported[p]
            printf "%-16s runs with values other than the preset'"'"'s: %d of %d (last: %s)\n", "", stale[p], runs[p], note[p]
            printf "%-16s ms until Ardour'"'"'s values followed the program change:%s\n", "", followed[p] } }'
