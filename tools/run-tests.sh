#!/usr/bin/env bash
# Builds and runs the whole test suite:
#   1. the release build of everything, with CTest (engine tests and the headless VST3 host);
#   2. the engine tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the 32-bit ARM (armhf) cross build: every test and the headless host loading the ARM
#      bundle, under qemu-user;
#   4. every libFuzzer target (clang, AddressSanitizer and UndefinedBehaviorSanitizer), each for
#      FUZZ_SECONDS (default 20) from an empty corpus, as many at once as there are jobs.
#
# Prints the wall time of every stage at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
source "$root/tools/stages.sh"

stage "build x86-64" "$root/tools/build.sh" "$root/build"
stage "tests x86-64" ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

asan="$root/build-asan"
stage "configure sanitizers" cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
    -DORVANE_BUILD_PLUGIN=OFF -DORVANE_BUILD_BENCH=OFF
stage "build sanitizers" cmake --build "$asan" -j"$jobs"
stage "tests sanitizers" env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir "$asan" --output-on-failure -j"$jobs"

stage "build armhf" env JOBS="$jobs" "$root/tools/build-armhf.sh" "$root/build-armhf"
stage "tests armhf (qemu)" ctest --test-dir "$root/build-armhf" --output-on-failure -j"$jobs" --timeout 900

# The libFuzzer targets: a clang build of tests/fuzz/*.cpp, each target run from an empty corpus.
# Line tables only (enough for the stack trace of a finding) keep the build a fifth shorter.
fuzz="$root/build-fuzz"
fuzz_flags="-O2 -gline-tables-only -DNDEBUG"
stage "configure fuzz" env CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_FUZZ=ON -DCMAKE_C_FLAGS_RELWITHDEBINFO="$fuzz_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$fuzz_flags" \
    -DORVANE_BUILD_PLUGIN=OFF -DORVANE_BUILD_BENCH=OFF
fuzzers=$(for f in "$root"/tests/fuzz/*.cpp; do basename "$f" .cpp | sed 's/^/fuzz_/'; done)
# shellcheck disable=SC2086
stage "build fuzz" cmake --build "$fuzz" -j"$jobs" --target $fuzzers
fuzz_one() {
    local corpus log="$FUZZ_DIR/$1.log"
    corpus=$(mktemp -d)
    if "$FUZZ_DIR/tests/$1" "$corpus" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
        -artifact_prefix="$FUZZ_DIR/$1-" >"$log" 2>&1; then
        echo "$1: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs"
        rm -rf "$corpus"
    else
        cat "$log"
        echo "$1: FAILED (input in $FUZZ_DIR/$1-*, corpus in $corpus)"
        return 1
    fi
}
export -f fuzz_one
stage "fuzz" env FUZZ_DIR="$fuzz" FUZZ_SECONDS="${FUZZ_SECONDS:-20}" ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    xargs -P"$jobs" -n1 bash -c 'fuzz_one "$1"' _ <<<"$fuzzers"
