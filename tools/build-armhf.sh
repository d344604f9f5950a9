#!/usr/bin/env bash
# Cross-builds everything for 32-bit ARM Linux (armhf) but the benchmarks (they measure this
# machine, not an ARM board): engine, tests, plug-in, standalone program and test host, into
# build-armhf/ (or the folder given as $1).
# Needs tools/install-deps-armhf.sh once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-armhf}"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=OFF \
    --toolchain "$root/cmake/toolchains/armhf.cmake"
cmake --build "$build" -j"$jobs"
