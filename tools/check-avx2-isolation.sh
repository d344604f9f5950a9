#!/usr/bin/env bash
# Fails when a function in the given objects, libraries or programs holds a
# VEX- or EVEX-encoded instruction (AVX and later) but is not an AVX2 lane form
# (synth_dsp_lanes_avx2, engine/dsp/lanes_avx2.h, or a kernel's *_lanes_avx2
# function that such a form calls). The build targets baseline
# x86-64: any other such function could run on a processor without AVX, among
# them an inline function the linker took from a translation unit built for
# AVX2 in place of the baseline copy every other caller expects.
#
# Fails too when a function apart from those forms names the 256-bit lane type
# (synth_dsp_f8_avx, synth_dsp_i8_avx) in its symbol: a function the forms
# did not inline, built for the baseline target, where the type runs as SSE
# pairs, and which receives the type by value otherwise than the AVX2 caller
# passes it.
#
#   tools/check-avx2-isolation.sh <file>...
set -euo pipefail
status=0
for file in "$@"; do
    # objdump: "<address> <name>:" opens a function; an instruction line is
    # "  addr:<tab>bytes<tab>mnemonic". Legacy prefixes (segment, address size)
    # may come first; then C4/C5 (VEX) or 62 (EVEX) open an AVX instruction.
    result=$(objdump -d -w "$file" | awk '
        /^[0-9a-f]+ <.*>:$/ { name = $2; next }
        /^ *[0-9a-f]+:\t/ {
            split($0, part, "\t")
            n = split(part[2], bytes, " ")
            i = 1
            while (i <= n && bytes[i] ~ /^(26|2e|36|3e|64|65|67)$/) i++
            if (i <= n && bytes[i] ~ /^(c4|c5|62)$/) {
                vex++
                if (name !~ /lanes_avx2/) bad[name] = part[3]
                else lanes[name] = 1
            }
        }
        END {
            for (f in bad) print "outside the AVX2 lane forms: " substr(f, 2, length(f) - 3) " (" bad[f] ")"
            forms = 0
            for (f in lanes) forms++
            print "ok " forms
        }')
    if grep -q '^outside' <<<"$result"; then
        grep '^outside' <<<"$result" | sort -u >&2
        status=1
    fi
    apart=$(nm "$file" | awk '$2 ~ /^[TtWw]$/ && $3 ~ /1[56]synth_dsp_[fi]8_avx/ && $3 !~ /lanes_avx2/ { print $3 }' | sort -u)
    if [ -n "$apart" ]; then
        echo "the 256-bit lane type outside the AVX2 lane forms:" >&2
        c++filt <<<"$apart" >&2
        status=1
    fi
    echo "$file: $(grep '^ok' <<<"$result" | cut -d' ' -f2) AVX2 lane forms"
done
exit $status
