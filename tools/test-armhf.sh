#!/usr/bin/env bash
# Cross-builds everything for armhf into build-armhf/ (tools/build-armhf.sh) and runs CTest there:
# the engine and processor tests, and the headless VST3 host loading the ARM bundle
# (Contents/armv7l-linux), all under qemu-user (the toolchain file's CMAKE_CROSSCOMPILING_EMULATOR).
#
#   tools/test-armhf.sh [build folder] [extra ctest arguments, e.g. -L engine or -E Sweep]
#
# Needs tools/install-deps-armhf.sh once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-armhf"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build="$1"
    shift
fi
jobs="${JOBS:-$(nproc)}"

if ! command -v qemu-arm-static >/dev/null 2>&1; then
    echo "qemu-arm-static is missing: run tools/install-deps-armhf.sh" >&2
    exit 1
fi

"$root/tools/build-armhf.sh" "$build"
# Emulation is several times slower than the machine itself: allow more time per test.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 "$@"
