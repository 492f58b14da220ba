#!/usr/bin/env bash
# Installs the Debian packages Pelorin needs to build, run and test. Skips what is present.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core fonts-noto-color-emoji
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libx11-dev libxrandr-dev libxfixes-dev libxext-dev libxtst-dev libxcomposite-dev libxi-dev libxdamage-dev
  libpulse-dev libebur128-dev libssl-dev libicu-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  xvfb xauth x11-xserver-utils pulseaudio pulseaudio-utils ffmpeg
  libqt6svg6 xcompmgr openssl xdotool gdb
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
