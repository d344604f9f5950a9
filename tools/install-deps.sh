#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Orvane V.
set -euo pipefail
source "$(dirname "$0")/apt-setup.sh"
$SUDO apt-get update
$SUDO apt-get install "${apt_options[@]}" \
    g++ cmake make pkg-config git ca-certificates \
    juce-modules-source libsamplerate0-dev zlib1g-dev \
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev \
    libxcursor-dev libgl-dev libpng-dev libjpeg-dev \
    libgtest-dev libgmock-dev libbenchmark-dev \
    fonts-lato fonts-font-awesome \
    xvfb xdotool xclip imagemagick \
    clang libclang-rt-14-dev
