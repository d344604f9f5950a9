#!/usr/bin/env bash
# Fresh Debian 12 machine: installs the dependencies, builds everything, installs the
# VST3 plug-in into ~/.vst3 (where Linux hosts look for it) and starts the standalone program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$root/build"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Orvane V.vst3"
cp -r "$root/build/app/OrvaneV_artefacts/Release/VST3/Orvane V.vst3" "$HOME/.vst3/"
exec "$root/build/app/OrvaneV_artefacts/Release/Standalone/Orvane V"
