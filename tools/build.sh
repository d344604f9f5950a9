#!/usr/bin/env bash
# Configures and builds everything (engine, tests, benchmarks, plug-in, standalone, test host)
# into build/ (or the folder given as $1); further arguments go to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${@:2}"
cmake --build "$build" -j"$jobs"
