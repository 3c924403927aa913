#!/bin/sh
# The main job: installs what the project needs, builds it, builds the demo
# show from demo/show.toml and plays it. With a display (X11 or Wayland) the
# desktop player shows it in a window until a key is pressed there; without
# one, the same show runs on the emulated PC with `kinetra run` (a key after
# 60 seconds of virtual time ends it), and the run's console lines, final text
# screen, trace and display frames are written under build/demo-run/.
# With --dos the root file plays on DOSBox instead: its own DOS player. With
# --web kinetra turns it into one web page, build/release/demo/DEMO.html,
# that plays it in a browser.
set -eu
usage() {
  echo "usage: scripts/demo.sh [--dos | --web]"
  echo "  (none)  plays the demo show in a window, or on the emulated PC without a display"
  echo "  --dos   plays it on DOSBox, with its own DOS player"
  echo "  --web   writes build/release/demo/DEMO.html, which plays it in a browser"
}
dos=false
web=false
case $# in
  0) ;;
  1)
    case $1 in
      --dos) dos=true ;;
      --web) web=true ;;
      -h | --help) usage; exit 0 ;;
      *) echo "scripts/demo.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    esac
    ;;
  *) echo "scripts/demo.sh: one option at most" >&2; usage >&2; exit 2 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake --preset release >/dev/null
# The demo target needs kinetra, the desktop player and the picture drawer:
# nothing else (no tests, benchmarks, fuzz harnesses or player for the
# browser) is built; --web adds the player for the browser (Emscripten).
targets=demo
$web && targets="demo talonix_web_player"
# shellcheck disable=SC2086
cmake --build --preset release --target $targets
show=$top/build/release/demo/show
kinetra=$top/build/release/kinetra/kinetra
"$kinetra" info "$show/DEMO.exe"
if $web; then
  "$kinetra" web "$show/DEMO.exe" "$top/build/release/demo/DEMO.html"
  echo "== open build/release/demo/DEMO.html in a web browser: any key ends the show"
  exit 0
fi
if $dos; then
  echo "== playing $show/DEMO.exe on DOSBox: any key ends the show, then EXIT closes DOSBox"
  exec dosbox -c "mount c \"$show\"" -c "c:" -c "DEMO"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== playing $show/DEMO in a window: any key ends the show, Alt+Enter toggles fullscreen"
  cd "$show"
  exec ./DEMO
fi
echo "== no display: playing the show on the emulated PC instead"
out=$top/build/demo-run
rm -rf "$out"
mkdir -p "$out"
status=0
"$kinetra" run "$show" --name DEMO --key 60=Space \
  --trace "$out/trace.jsonl" --screen "$out/screen.txt" --frames "$out/frames" || status=$?
echo "== final text screen ($out/screen.txt)"
sed -e '/^$/d' "$out/screen.txt"
echo "== exit code $status; $(wc -l <"$out/trace.jsonl") trace events in $out/trace.jsonl;" \
  "$(ls "$out/frames" | wc -l) frames in $out/frames/"
exit "$status"
