#!/bin/sh
# Runs the desktop player's pacing benchmark in a window on a virtual X
# server (or on the display in DISPLAY with --here) and prints its numbers:
# first inside the benchmark's own process, then the talonix program played
# as a user starts it, measured from outside together with the X server.
#   bench/desktop-pacing.sh [BUILD_DIR] [--here]
set -eu
build=${1:-build/release}
bench=$build/bench/desktop_pacing_bench
talonix=$build/frontends/desktop/talonix
[ -x "$bench" ] || { echo "no $bench: build the desktop_pacing_bench target first"; exit 2; }
[ -x "$talonix" ] || { echo "no $talonix: build the talonix target first"; exit 2; }
if [ "${2:-}" = "--here" ]; then
  exec "$bench" "$talonix"
fi
work=$(mktemp -d)
# -noreset: SDL opens the display, closes it and opens it again.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
trap 'kill $xpid 2>/dev/null; rm -rf "$work"' EXIT
while [ ! -s "$work/display" ]; do sleep 0.1; done
DISPLAY=:$(head -n 1 "$work/display") XSERVER_PID=$xpid "$bench" "$talonix"
