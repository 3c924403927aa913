#!/bin/sh
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent: packages already present are left as they are.
#   build-essential cmake ninja-build pkg-config: the host build (g++)
#   clang lld: the DOS player (clang -m16, ld.lld); clang also for the fuzz build
#   libclang-rt-14-dev: clang's fuzzer and sanitizer runtimes (fuzz/)
#   clang-format git: the formatting check (scripts/check-format.sh)
#   libgtest-dev: the tests (GoogleTest)
#   libcli11-dev libspng-dev libtomlplusplus-dev libimagequant-dev libgif-dev
#     libjpeg62-turbo-dev: kinetra
#   libcgif-dev libavcodec-dev libavformat-dev libavutil-dev: kinetra export
#     (GIF through cgif; MP4 with libx264 and WebM with libvpx-vp9 through
#     FFmpeg's libraries, whose Debian builds carry both encoders)
#   console-data: the PC's 8 x 16 font, built into every program that draws
#     the text screen: kinetra export, the desktop window, the browser's canvas
#   libsdl2-dev: the desktop player; libx11-dev: its window tests' fixture
#   xvfb xdotool imagemagick: the window tests and the DOS tests on a virtual
#     display (Xvfb, xvfb-run, xdotool, ImageMagick's import)
#   python3 dosbox: the DOS tests and the DOS benchmark (tests/dos, bench/dos)
#   emscripten chromium: the player for the browser (frontends/web/, built with
#     Emscripten for `kinetra web`) and its tests in headless Chromium
#     (tests/web, driven through Chromium's DevTools pipe by python3 alone)
set -eu
packages="build-essential cmake ninja-build pkg-config clang lld libclang-rt-14-dev
  clang-format git
  libgtest-dev
  libcli11-dev libspng-dev libtomlplusplus-dev libimagequant-dev libgif-dev
  libjpeg62-turbo-dev
  libcgif-dev libavcodec-dev libavformat-dev libavutil-dev console-data
  libsdl2-dev libx11-dev
  xvfb xdotool imagemagick
  python3 dosbox
  emscripten chromium"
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
