#!/bin/bash
# cmake --install into a scratch prefix: the programs, the manual pages, the
# desktop entry, the bash completion and the documents land where they
# belong, and the installed programs work from there.
#   install-test.sh BUILD_DIR WITH_PLAYER(ON|OFF) WITH_WEB_PLAYER(ON|OFF) VIDEO_MODULE
# VIDEO_MODULE: where kinetra's video module is installed, relative to the
# prefix (lib/talonix/kinetra-video.so).
set -euo pipefail
build=$1
player=$2
web=${3:-OFF}
video=${4:-lib/talonix/kinetra-video.so}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; exit 1; }

expected=(bin/kinetra "$video" share/man/man1/kinetra.1 share/bash-completion/completions/kinetra
  share/doc/talonix/LICENSE share/doc/talonix/README.md)
# Every guide in docs/ but its README (the sources' own).
for guide in "$(dirname "$0")"/../../docs/*.md; do
  [ "$(basename "$guide")" = README.md ] || expected+=("share/doc/talonix/$(basename "$guide")")
done
if [ "$player" = ON ]; then
  expected+=(bin/talonix share/man/man1/talonix.1 share/applications/talonix.desktop
    share/bash-completion/completions/talonix)
fi
if [ "$web" = ON ]; then
  for file in index.html page.html player.js talonix.js talonix.wasm; do
    expected+=("share/talonix/web/$file")
  done
fi
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in kinetra talonix; do
  [ ! -e "$prefix/bin/$program" ] || [ -x "$prefix/bin/$program" ] ||
    fail "bin/$program is not executable"
done
# Nothing lands outside the prefix.
while IFS= read -r file; do
  case $file in "$prefix"/*) ;; *) fail "installed outside the prefix: $file" ;; esac
done <"$build/install_manifest.txt"

# The installed toolbox runs, and its help lists the commands.
help=$("$prefix/bin/kinetra" --help) || fail "kinetra --help ends with $?"
for command in run build info extract template upgrade; do
  grep -q "^  $command " <<<"$help" || fail "kinetra --help does not list $command"
done

# The installed kinetra finds the installed player beside itself.
if [ "$player" = ON ]; then
  "$prefix/bin/kinetra" sample "$work/sample"
  "$prefix/bin/kinetra" extract "$work/sample/TALONIX.EXE" "$work/extracted" >/dev/null
  (cd "$work" && "$prefix/bin/kinetra" build extracted/show.toml -o built >/dev/null) ||
    fail "the installed kinetra cannot build a show with the installed player"
  [ -x "$work/built/TALONIX" ] || fail "the built show has no player copy"
fi

# The installed kinetra finds the installed player for the browser; without
# one, `kinetra web` names where it looked and ends with 125.
"$prefix/bin/kinetra" sample "$work/web-sample" >/dev/null
status=0
"$prefix/bin/kinetra" web "$work/web-sample/TALONIX.EXE" "$work/show.html" >"$work/web.out" \
  2>"$work/web.err" || status=$?
if [ "$web" = ON ]; then
  [ "$status" -eq 0 ] || fail "the installed kinetra web ends with $status: $(cat "$work/web.err")"
  grep -q 'TALONIX_EMBEDDED' "$work/show.html" 2>/dev/null ||
    fail "the installed kinetra web wrote no page with the player"
else
  [ "$status" -eq 125 ] || fail "kinetra web without the player ends with $status, not 125"
  grep -q "$prefix/share/talonix/web" "$work/web.err" ||
    fail "kinetra web without the player does not say where it looked: $(cat "$work/web.err")"
fi

# The installed kinetra finds its video module and writes a video; with the
# module gone, a video export says what is missing, ends with 125 and leaves
# nothing, while every other export still works.
"$prefix/bin/kinetra" export "$work/web-sample/TALONIX.EXE" "$work/clip.mp4" --seconds 1 --scale 1 \
  --quiet >/dev/null 2>"$work/video.err" ||
  fail "the installed kinetra cannot write an MP4: $(cat "$work/video.err")"
[ -s "$work/clip.mp4" ] || fail "the installed kinetra wrote no MP4"
mv "$prefix/$video" "$work/module-away.so"
status=0
"$prefix/bin/kinetra" export "$work/web-sample/TALONIX.EXE" "$work/none.webm" --seconds 1 \
  --quiet >/dev/null 2>"$work/video.err" || status=$?
[ "$status" -eq 125 ] || fail "a video export without the module ends with $status, not 125"
grep -q "kinetra-video.so is missing.*apt install libavcodec" "$work/video.err" ||
  fail "a video export without the module does not say what to install: $(cat "$work/video.err")"
[ ! -e "$work/none.webm" ] || fail "a video export without the module left a file"
"$prefix/bin/kinetra" export "$work/web-sample/TALONIX.EXE" "$work/clip.gif" --seconds 1 \
  --quiet >/dev/null || fail "a GIF export fails without the video module"
mv "$work/module-away.so" "$prefix/$video"

# The manual pages render, and groff finds nothing wrong in them; the guides
# they name are where they say.
for page in "$prefix"/share/man/man1/*.1; do
  name=$(basename "$page" .1)
  grep -q "$prefix/share/doc/talonix/" "$page" ||
    fail "$name.1 does not name the installed guides in $prefix/share/doc/talonix"
  for guide in $(grep -o "$prefix/share/doc/talonix/[A-Za-z]*\.md" "$page"); do
    [ -f "$guide" ] || fail "$name.1 names $guide, which is not installed"
  done
  ! grep -q "/usr/local/share/doc" "$page" || [ "$prefix" = /usr/local ] ||
    fail "$name.1 still names /usr/local/share/doc"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$name.1: $warnings"
  fi
  if command -v man >/dev/null; then
    text=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "man -l $name.1 ends with $?"
    grep -q "^NAME" <<<"$text" || fail "man -l $name.1 has no NAME section"
    grep -q "$name -" <<<"$text" || fail "man -l $name.1 does not name $name"
  else
    echo "man is not installed: the pages are not rendered"
  fi
done
# Every command of kinetra has its section in the page, every option too.
if [ -f "$prefix/share/man/man1/kinetra.1" ]; then
  for command in $(sed -n '/^Subcommands:/I,/^$/{/^  [a-z]/p}' <<<"$help" | awk '{print $1}'); do
    grep -q "^\.SS \"kinetra $command" "$prefix/share/man/man1/kinetra.1" ||
      fail "kinetra.1 has no section for kinetra $command"
    options=$("$prefix/bin/kinetra" "$command" --help | sed -n '/^Options:/I,/^$/p' |
      grep -o -- '--[a-z-]*' | grep -v -- '^--help$' || true)
    for option in $options; do
      grep -q -- "${option//-/\\\\-}" "$prefix/share/man/man1/kinetra.1" ||
        fail "kinetra.1 does not describe kinetra $command $option"
    done
  done
fi

# Every option of the player's own help is in its page (a player without
# --help, run with no display, ends with 250 instead).
if [ "$player" = ON ] &&
  usage=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/talonix" --help 2>/dev/null); then
  for option in $(grep -o -- '--[a-z-]*' <<<"$usage" | sort -u); do
    grep -q -- "${option//-/\\\\-}" "$prefix/share/man/man1/talonix.1" ||
      fail "talonix.1 does not describe talonix $option"
  done
fi

# The desktop entry starts the installed player with the file.
if [ "$player" = ON ]; then
  entry=$prefix/share/applications/talonix.desktop
  grep -qx 'Exec=talonix %f' "$entry" || fail "talonix.desktop does not run talonix %f"
  grep -qx 'Type=Application' "$entry" || fail "talonix.desktop is not an application"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate refuses talonix.desktop"
  fi
  # "Open With" offers it for root files: the entry names the type this
  # machine's shared MIME database gives *.exe.
  grep -q '^MimeType=.*application/x-ms-dos-executable;' "$entry" ||
    fail "talonix.desktop does not name application/x-ms-dos-executable"
  database=/usr/share/mime/packages/freedesktop.org.xml
  if [ -f "$database" ] && command -v python3 >/dev/null; then
    exe_type=$(python3 - "$database" <<'PY'
import sys, xml.etree.ElementTree as tree
ns = "{http://www.freedesktop.org/standards/shared-mime-info}"
for kind in tree.parse(sys.argv[1]).getroot():
    if any(g.get("pattern") == "*.exe" for g in kind.iter(ns + "glob")):
        print(kind.get("type"))
PY
)
    for type in $exe_type; do
      grep -q "^MimeType=.*$type;" "$entry" ||
        fail "talonix.desktop does not name $type, the type of *.exe here"
    done
  fi
fi

# The completions load in bash and complete from the installed programs.
completions=$prefix/share/bash-completion/completions
complete_line() {
  # The words so far, the last one being completed; prints the choices.
  bash -c '
    . "$1/kinetra"; [ -f "$1/talonix" ] && . "$1/talonix"
    shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    "_$1"; printf "%s\n" "${COMPREPLY[@]}"' complete "$completions" "$@"
}
export PATH=$prefix/bin:$PATH
[ "$(complete_line kinetra ext)" = extract ] || fail "kinetra ext<Tab> is not extract"
[ "$(complete_line kinetra up)" = upgrade ] || fail "kinetra up<Tab> is not upgrade"
[ "$(complete_line kinetra ex | sort | tr '\n' ' ')" = "export extract " ] ||
  fail "kinetra ex<Tab> does not offer export and extract"
complete_line kinetra extract -- | grep -qx -- --force ||
  fail "kinetra extract --<Tab> does not offer --force"
complete_line kinetra run --na | grep -qx -- --name || fail "kinetra run --na<Tab> is not --name"
if [ "$player" = ON ]; then
  mkdir -p "$work/shows" && touch "$work/shows/A.EXE" "$work/shows/notes.txt"
  [ "$(complete_line talonix "$work/shows/")" = "$work/shows/A.EXE" ] ||
    fail "talonix <Tab> does not offer root files alone"
  complete_line talonix --full | grep -qx -- --fullscreen ||
    fail "talonix --full<Tab> is not --fullscreen"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "installed and checked under a scratch prefix"
