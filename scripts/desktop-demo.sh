#!/bin/sh
# Plays the sample show in a window with the desktop player: installs what the
# project needs, builds the release configuration, writes the sample show to
# build/desktop-demo/show/TALONIX.EXE and starts talonix there. Any key in the
# window (or closing it) ends the show; Alt+Enter toggles fullscreen.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target talonix kinetra
out=build/desktop-demo
rm -rf "$out"
mkdir -p "$out"
build/release/kinetra/kinetra sample "$out/show" >/dev/null
cd "$out/show"
status=0
"$top/build/release/platform/desktop/talonix" || status=$?
echo "talonix exit code $status"
exit "$status"
