#!/usr/bin/env bash
# Fresh Debian 12 machine: installs the dependencies, builds the VST3 plug-in and the standalone
# program (only these two, not the tests or the benchmarks) into build/, installs the plug-in into
# ~/.vst3 (where Linux hosts look for it) and starts the standalone program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
say() { printf '\n== %s\n' "$*"; }

say "Installing the packages the build needs (apt-get, through sudo unless you are root)"
"$root/tools/install-deps.sh"

say "Building the VST3 plug-in and the standalone program into $root/build (${JOBS:-$(nproc)} jobs; the first build takes a while)"
TARGETS="OrvaneV_VST3 OrvaneV_Standalone" "$root/tools/build.sh" "$root/build"

say "Installing the plug-in as $HOME/.vst3/Orvane V.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Orvane V.vst3"
cp -r "$root/build/app/OrvaneV_artefacts/Release/VST3/Orvane V.vst3" "$HOME/.vst3/"

program="$root/build/app/OrvaneV_artefacts/Release/Standalone/Orvane V"
say "Starting $program"
exec "$program"
