#!/bin/sh
# Runs the desktop player on a fixture show under a virtual X server and
# checks it the way a person would: a screenshot of its window, a key typed
# into it, the window closed, an interrupt from the terminal, no display, a
# root file named on the command line.
#   window-test.sh CASE TALONIX DESKTOP_FIXTURE
# CASE: picture_and_key | close_window | interrupt | no_display | path_argument
set -u
case=$1
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
talonix=$(absolute "$2")
fixture=$(absolute "$3")

# In a sanitizer build, LeakSanitizer checks the player at its exit here too:
# the leaks of the X11, D-Bus and GL libraries behind a real window are
# suppressed by scripts/lsan.supp, so the exit codes below are the player's.
supp=$(cd "$(dirname "$0")/../.." && pwd)/scripts/lsan.supp
LSAN_OPTIONS="suppressions=$supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS

work=$(mktemp -d)
xpid=""
player=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*"
  for f in out err cmp; do
    [ -s "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }
  done
  exit 1
}

start_x() {
  # -displayfd picks a free display, so tests can run side by side;
  # -noreset keeps the server from resetting when its last client leaves
  # (SDL opens the display, closes it and opens it again).
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
    2>"$work/xlog" &
  xpid=$!
  i=0
  while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "Xvfb did not start: $(cat "$work/xlog")"
    sleep 0.1
  done
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
  # The display number comes before the server takes clients: wait until it
  # answers.
  i=0
  until xdotool getdisplaygeometry >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "Xvfb does not answer on $DISPLAY: $(cat "$work/xlog")"
    sleep 0.1
  done
}

# start_player [FOLDER TITLE [ARGUMENT...]]: starts the player in FOLDER
# (the fixture show's) and waits for its window, found by its TITLE (a
# pattern; the plain player's is TALONIX).
start_player() {
  folder=${1:-$work/show}
  title=${2:-'^TALONIX$'}
  [ $# -ge 2 ] && shift 2
  (cd "$folder" && exec "$talonix" "$@" >"$work/out" 2>"$work/err") &
  player=$!
  # Asks again until the window is there: a search can fail on its own while
  # windows come and go on the server.
  wid=""
  i=0
  while [ -z "$wid" ]; do
    kill -0 "$player" 2>/dev/null || fail "the player ended before its window appeared"
    i=$((i + 1))
    [ $i -gt 300 ] && fail "no window appeared"
    wid=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1)
    [ -n "$wid" ] || sleep 0.1
  done
}

# Takes screenshots until one shows the first slide (the show may still be
# starting), or gives up after about 10 seconds.
expect_first_slide() {
  i=0
  while :; do
    if import -window "$wid" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null &&
      "$fixture" compare "$work/shot.ppm" >"$work/cmp" 2>&1; then
      cat "$work/cmp"
      return
    fi
    i=$((i + 1))
    [ $i -gt 50 ] && fail "the window does not show the first slide $*"
    sleep 0.2
  done
}

# Waits up to 10 seconds for the player to end; sets $code.
expect_end() {
  i=0
  while kill -0 "$player" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && fail "the player did not end"
    sleep 0.1
  done
  wait "$player"
  code=$?
  player=""
}

# The closing notice: four lines, the last three indented by 25 blanks, and
# an empty fifth line, at the end of the output.
expect_closing_notice() {
  [ "$(tail -n 1 "$work/out")" = "" ] || fail "no empty last line"
  indented=$(tail -n 4 "$work/out" | head -n 3 | grep -c '^                         [^ ]')
  [ "$indented" = 3 ] || fail "no closing notice at the end of the output"
  first=$(tail -n 5 "$work/out" | head -n 1)
  case $first in " "* | "") fail "closing notice line 1 is indented or empty" ;; esac
}

# Expects the window to be WIDTHxHEIGHT, waiting up to 5 seconds for it.
expect_size() {
  i=0
  until [ "$(xdotool getwindowgeometry "$wid" | sed -n 's/^ *Geometry: //p')" = "$1" ]; do
    i=$((i + 1))
    [ $i -gt 50 ] && fail "the window is not $1 $2"
    sleep 0.1
  done
}

# Runs the player with ARGUMENTS, expecting it to refuse them: exit code 125,
# nothing on standard output, and a first line on standard error that holds
# TEXT.
expect_refusal() {
  text=$1
  shift
  "$talonix" "$@" >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" = 125 ] || fail "exit code $code for $*"
  [ ! -s "$work/out" ] || fail "output on standard output for $*"
  head -n 1 "$work/err" | grep -qF -- "$text" || fail "no \"$text\" for $*"
  head -n 1 "$work/err"
}

"$fixture" make "$work/show" 60 || fail "cannot make the fixture show"

case $case in
  picture_and_key)
    start_x
    start_player
    expect_first_slide "at its opening size"
    # A window of another shape: the picture keeps 4:3, with bars.
    xdotool windowsize "$wid" 1000 500
    expect_first_slide "after a resize to 1000x500"
    xdotool windowfocus "$wid"
    sleep 0.2
    xdotool key space
    expect_end
    [ "$code" = 0 ] || fail "exit code $code after a key"
    expect_closing_notice
    ;;
  close_window)
    start_x
    start_player
    expect_first_slide
    "$fixture" close "$wid" || fail "cannot ask the window to close"
    expect_end
    [ "$code" = 0 ] || fail "exit code $code after closing the window"
    expect_closing_notice
    ;;
  interrupt)
    start_x
    start_player
    expect_first_slide
    kill -INT "$player"
    expect_end
    [ "$code" = 255 ] || fail "exit code $code after SIGINT"
    [ "$(tail -n 1 "$work/out")" = "^C" ] || fail "no ^C line"
    ;;
  no_display)
    (cd "$work/show" && env -u DISPLAY -u WAYLAND_DISPLAY "$talonix" >"$work/out" 2>"$work/err")
    code=$?
    [ "$code" = 250 ] || fail "exit code $code without a display"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "not one line on standard error"
    [ ! -s "$work/out" ] || fail "output on standard output"
    cat "$work/err"
    ;;
  path_argument)
    # The show's root file under another name and case, read-only, in another
    # folder; the player starts in a folder whose file of its built-in name is
    # no show at all, so that only the file named can show the first slide.
    mkdir -p "$work/shows/Old Shows" "$work/elsewhere"
    root="$work/shows/Old Shows/My Show.exe"
    mv "$work/show/TALONIX.EXE" "$root"
    chmod 444 "$root"
    printf 'no show' >"$work/elsewhere/TALONIX.EXE"
    start_x
    start_player "$work/elsewhere" '^My Show$' --fullscreen "../shows/Old Shows/My Show.exe"
    # Fullscreen on a bare X server, with no window manager to do it: the
    # window covers the screen, the picture 4:3 with bars above and below.
    expect_size 1280x1024 "when started with --fullscreen"
    expect_first_slide "fullscreen"
    xdotool windowfocus "$wid"
    sleep 0.2
    xdotool key alt+Return
    expect_size 1280x960 "after Alt+Enter"
    expect_first_slide "after Alt+Enter"
    xdotool key space
    expect_end
    [ "$code" = 0 ] || fail "exit code $code after a key"
    expect_closing_notice
    # What cannot be played is refused before a window opens, by name.
    expect_refusal "cannot play '$work/shows/none.exe': no such file" "$work/shows/none.exe"
    expect_refusal "cannot play '$work/shows': a folder, not a root file" "$work/shows"
    expect_refusal "unknown option '--bogus'" --bogus "$root"
    expect_refusal "one root file at a time" "$root" "$root"
    "$talonix" --version >"$work/out" 2>"$work/err" || fail "--version failed"
    grep -qx 'talonix [0-9][0-9.]*' "$work/out" || fail "no version line"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
