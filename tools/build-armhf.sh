#!/usr/bin/env bash
# Cross-builds everything for 32-bit ARM Linux (armhf) but the benchmarks (they measure this
# machine, not an ARM board): engine, tests, plug-in, standalone program and test host, into
# build-armhf/ (or the folder given as $1); further arguments go to CMake's configure step.
# Like tools/build.sh, every configure sets ORVANE_TEST_SHARDS=0 unless the arguments name a count.
# Needs tools/install-deps-armhf.sh once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-armhf}"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=OFF -DORVANE_TEST_SHARDS=0 \
    --toolchain "$root/cmake/toolchains/armhf.cmake" "${@:2}"
cmake --build "$build" -j"$jobs"
