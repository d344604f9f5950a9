#!/usr/bin/env bash
# Builds and runs the whole test suite, each configuration built once and only with what it runs:
#   1. x86-64 release: everything (engine, processor, editor, plug-in, standalone program, headless
#      VST3 host, benchmarks and tools) into build/, then CTest there: every test, every row of
#      every sweep;
#   2. sanitizers: a clang build of the engine and the editor core under AddressSanitizer and
#      UndefinedBehaviorSanitizer, instrumented for libFuzzer, into build-sanitize/: CTest there
#      (the engine and editor-core tests), then every libFuzzer target of tests/fuzz for
#      FUZZ_SECONDS (default 6) from an empty corpus with a fixed seed, as many at once as there
#      are jobs;
#   3. armhf: the cross build of everything but the benchmarks into build-armhf/, then CTest there
#      under qemu-user, the headless host loading the ARM bundle included.
# Under the sanitizers and on armhf the long statistical sweeps take a fixed sample of their rows
# (tests/support/sweep_sample.h); goldens, facts and unit tests run whole.
#
# Each test binary runs as SHARDS CTest tests (default 8) that split its tests between them, instead
# of one process per test: starting a binary costs a third of a second and more under emulation
# and the sanitizers, which over a thousand tests was a fifth of those stages.
#
# Prints the wall time of every stage at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
shards="-DORVANE_TEST_SHARDS=${SHARDS:-8}"
source "$root/tools/stages.sh"

stage "build x86-64" "$root/tools/build.sh" "$root/build" "$shards"
# The window's, the standalone program's and the host's editor tests spend much of their time
# waiting on the display's clock (menus opening, timers, key presses): one test more than there
# are jobs keeps the processors busy while one of them waits.
test_jobs=$((jobs + 1))
stage "tests x86-64" ctest --test-dir "$root/build" --output-on-failure -j"$test_jobs"

# Line tables only (enough for the stack trace of a finding) keep the build a fifth shorter.
san="$root/build-sanitize"
san_flags="-O2 -gline-tables-only -DNDEBUG"
stage "configure sanitizers" env CC=clang CXX=clang++ cmake -S "$root" -B "$san" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$san_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$san_flags" \
    -DORVANE_BUILD_PLUGIN=OFF -DORVANE_BUILD_BENCH=OFF "$shards"
stage "build sanitizers" cmake --build "$san" -j"$jobs"
stage "tests sanitizers" env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir "$san" --output-on-failure -j"$jobs"

fuzz_one() {
    local corpus log="$FUZZ_DIR/$1.log"
    corpus=$(mktemp -d)
    if "$FUZZ_DIR/tests/$1" "$corpus" -seed=1 -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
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
fuzzers=$(for f in "$root"/tests/fuzz/*.cpp; do basename "$f" .cpp | sed 's/^/fuzz_/'; done)
stage "fuzz" env FUZZ_DIR="$san" FUZZ_SECONDS="${FUZZ_SECONDS:-6}" ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    xargs -P"$jobs" -n1 bash -c 'fuzz_one "$1"' _ <<<"$fuzzers"

stage "build armhf" env JOBS="$jobs" "$root/tools/build-armhf.sh" "$root/build-armhf" "$shards"
# Emulation is several times slower than the machine itself: allow more time per test.
stage "tests armhf (qemu)" ctest --test-dir "$root/build-armhf" --output-on-failure -j"$test_jobs" --timeout 900
