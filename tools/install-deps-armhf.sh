#!/usr/bin/env bash
# Installs what the 32-bit ARM (armhf) cross build needs on a Debian 12 x86-64 machine, on top
# of tools/install-deps.sh: the armhf architecture, Debian's cross compiler, qemu-user (to run
# the ARM tests) and the :armhf variants of the libraries the project links. The embedded fonts
# and Xvfb (the editor's rendering test runs the ARM program on it) come from tools/install-deps.sh.
set -euo pipefail
source "$(dirname "$0")/apt-setup.sh"
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $SUDO dpkg --add-architecture armhf
fi
$SUDO apt-get update
$SUDO apt-get install "${apt_options[@]}" \
    g++ cmake make pkg-config juce-modules-source \
    g++-arm-linux-gnueabihf qemu-user-static \
    libsamplerate0-dev:armhf zlib1g-dev:armhf \
    libasound2-dev:armhf libfreetype-dev:armhf libx11-dev:armhf libxext-dev:armhf \
    libxinerama-dev:armhf libxrandr-dev:armhf libxcursor-dev:armhf libgl-dev:armhf \
    libpng-dev:armhf libjpeg-dev:armhf \
    libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf
