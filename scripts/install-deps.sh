#!/bin/sh
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent: packages already present are left as they are.
set -eu
packages="build-essential cmake ninja-build pkg-config clang lld clang-format libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libspng-dev libsdl2-dev libtomlplusplus-dev libimagequant-dev libcgif-dev
  libgif-dev
  xvfb xdotool x11-utils imagemagick python3 dosbox"
# kinetra export: GIF through cgif, MP4 (libx264) and WebM (libvpx-vp9)
# through FFmpeg's libraries, whose Debian builds carry both encoders.
packages="$packages libcgif-dev libavcodec-dev libavformat-dev libswscale-dev libavutil-dev"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
