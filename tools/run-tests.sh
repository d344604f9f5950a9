#!/usr/bin/env bash
# Builds and runs the whole test suite:
#   1. the release build of everything, with CTest (engine tests and the headless VST3 host);
#   2. the engine tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the 32-bit ARM (armhf) cross build: every test and the headless host loading the ARM
#      bundle, under qemu-user.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"

"$root/tools/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

asan="$root/build-asan"
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
    -DORVANE_BUILD_PLUGIN=OFF -DORVANE_BUILD_BENCH=OFF
cmake --build "$asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" --output-on-failure -j"$jobs"

JOBS="$jobs" "$root/tools/test-armhf.sh" "$root/build-armhf"
