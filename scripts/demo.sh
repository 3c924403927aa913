#!/bin/sh
# The main job: installs what the project needs, builds it, writes the sample
# show and plays it on the emulated PC. A key arrives after 40 seconds of
# virtual time and ends the show. Prints the player's console lines, the
# final text screen, and where the trace and the display frames went.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
out=build/demo
rm -rf "$out"
mkdir -p "$out"
build/release/kinetra/kinetra sample "$out/show"
echo "== the sample show"
build/release/kinetra/kinetra info "$out/show/TALONIX.EXE"
echo "== console lines of the run"
status=0
build/release/kinetra/kinetra run "$out/show" --key 40=Space \
  --trace "$out/trace.jsonl" --screen "$out/screen.txt" --frames "$out/frames" || status=$?
echo "== final text screen ($out/screen.txt)"
sed -e '/^$/d' "$out/screen.txt"
echo "== exit code $status; $(wc -l <"$out/trace.jsonl") trace events in $out/trace.jsonl;" \
  "$(ls "$out/frames" | wc -l) frames in $out/frames/"
exit "$status"
