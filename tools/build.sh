#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1); further arguments go to CMake's
# configure step. Builds everything (engine, tests, benchmarks, plug-in, standalone, test host), or
# only the targets named in TARGETS (space-separated).
#
# Every configure sets ORVANE_TEST_SHARDS=0 (one CTest test per test) unless the arguments name
# another count: the setting is cached, so without this a folder that tools/run-tests.sh once
# configured with shards would keep them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
jobs="${JOBS:-$(nproc)}"
# A later -D of the same name wins, so a shard count among the arguments takes the place of 0.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANE_TEST_SHARDS=0 "${@:2}"
targets=()
for target in ${TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j"$jobs" "${targets[@]}"
