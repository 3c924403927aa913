#!/bin/sh
# Runs the desktop player's pacing benchmark in a window on a virtual X
# server (or on the display in DISPLAY with --here) and prints its numbers.
#   bench/desktop-pacing.sh [BUILD_DIR] [--here]
set -eu
build=${1:-build/release}
bench=$build/bench/desktop_pacing_bench
[ -x "$bench" ] || { echo "no $bench: build the desktop_pacing_bench target first"; exit 2; }
if [ "${2:-}" = "--here" ]; then
  exec "$bench"
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
trap 'kill $xpid 2>/dev/null; rm -rf "$work"' EXIT
while [ ! -s "$work/display" ]; do sleep 0.1; done
DISPLAY=:$(head -n 1 "$work/display") "$bench"
