#!/bin/sh
# The main job: installs what the project needs, builds it and plays a show on
# the emulated PC with `kinetra run`. The show is the demo show authored from
# demo/show.toml where the build has it (target `demo`), else the sample show
# of `kinetra sample`. A key arrives after 60 seconds of virtual time and ends
# the show. Prints the show's slide table, the player's console lines, the
# final text screen, and where the trace and the display frames went.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
kinetra=build/release/kinetra/kinetra
out=build/demo
rm -rf "$out"
mkdir -p "$out"
if cmake --build --preset release --target demo >/dev/null 2>&1 &&
    [ -f build/release/demo/show/DEMO.exe ]; then
  show=build/release/demo/show
  name=DEMO
else
  show=$out/show
  name=TALONIX
  "$kinetra" sample "$show"
fi
echo "== the show: $show/$name.exe"
"$kinetra" info "$show"/$name.[eE][xX][eE]
echo "== console lines of the run"
status=0
"$kinetra" run "$show" --name "$name" --key 60=Space \
  --trace "$out/trace.jsonl" --screen "$out/screen.txt" --frames "$out/frames" || status=$?
echo "== final text screen ($out/screen.txt)"
sed -e '/^$/d' "$out/screen.txt"
echo "== exit code $status; $(wc -l <"$out/trace.jsonl") trace events in $out/trace.jsonl;" \
  "$(ls "$out/frames" | wc -l) frames in $out/frames/"
exit "$status"
