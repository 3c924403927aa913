#!/bin/sh
# Runs the desktop player on a fixture show under a virtual X server and
# checks it the way a person would: a screenshot of its window, a key typed
# into it, the window closed, an interrupt from the terminal, no display, a
# root file named on the command line, the text screen kept in the window
# after the end where no terminal shows the console, and the window's end
# where one does.
#   window-test.sh CASE TALONIX DESKTOP_FIXTURE TEXT_SCREEN_REFERENCE
# CASE: picture_and_key | close_window | interrupt | no_display | path_argument
#       | error_line | terminal
# The player's output goes to files, so no terminal is attached to it (as for
# a show opened from a file manager), except in `terminal`, which runs it on
# a pseudo-terminal of script(1).
# Every wait is for a condition (a display, a window, a picture, a size, the
# player's end), polled until it holds or until $patience seconds, which only
# a fault takes, however busy the machine.
set -u
case=$1
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
talonix=$(absolute "$2")
fixture=$(absolute "$3")
reference=$(absolute "$4")
patience=120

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

# wait_until WHAT COMMAND...: runs COMMAND until it succeeds; fails with
# WHAT once $patience seconds have passed.
wait_until() {
  what=$1
  shift
  deadline=$(($(date +%s) + patience))
  until "$@"; do
    [ "$(date +%s)" -le "$deadline" ] || fail "$what (waited $patience seconds)"
    sleep 0.05
  done
}

x_named() {
  kill -0 "$xpid" 2>/dev/null || fail "Xvfb ended: $(cat "$work/xlog")"
  [ -s "$work/display" ]
}

x_answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }

start_x() {
  # -displayfd picks a free display, so tests can run side by side;
  # -noreset keeps the server from resetting when its last client leaves
  # (SDL opens the display, closes it and opens it again).
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
    2>"$work/xlog" &
  xpid=$!
  wait_until "Xvfb named no display: $(cat "$work/xlog")" x_named
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
  # The display number comes before the server takes clients: wait until it
  # answers.
  wait_until "Xvfb does not answer on $DISPLAY" x_answers
}

# Sets $wid to the player's window once it is there. Asks again until then:
# a search can fail on its own while windows come and go on the server.
player_window() {
  kill -0 "$player" 2>/dev/null || fail "the player ended before its window appeared"
  wid=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1)
  [ -n "$wid" ]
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
  wait_until "no window appeared" player_window
}

first_slide_shown() {
  import -window "$wid" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null &&
    "$fixture" compare "$work/shot.ppm" >"$work/cmp" 2>&1
}

# Takes screenshots until one shows the first slide (the show may still be
# starting, the window still changing).
expect_first_slide() {
  wait_until "the window does not show the first slide $*" first_slide_shown
  cat "$work/cmp"
}

player_ended() { ! kill -0 "$player" 2>/dev/null; }

# Waits for the player to end; sets $code.
expect_end() {
  wait_until "the player did not end" player_ended
  wait "$player"
  code=$?
  player=""
}

# Asks to give the window the keyboard until it has it.
has_keyboard() {
  [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$wid" ] && return
  xdotool windowfocus "$wid" 2>/dev/null
  false
}

focus() { wait_until "the window did not get the keyboard" has_keyboard; }

text_screen_shown() {
  import -window "$wid" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null &&
    "$fixture" compare-text "$work/shot.ppm" "$1" >"$work/cmp" 2>&1
}

# make_reference ROOTFILE PREFIX EXIT_CODE: draws the text screen the show
# leaves on the emulated PC (Space after a second) with the player's own
# renderer, and checks the player's exit code there.
make_reference() {
  "$reference" "$1" "$2" >"$work/reference" 2>&1 || fail "no reference: $(cat "$work/reference")"
  grep -qx "exit code $3" "$work/reference" || fail "reference run: $(cat "$work/reference")"
}

# Takes screenshots until one shows the text screen of PREFIX (with the
# cursor on or off), the player still running: the window keeps it.
expect_text_screen() {
  wait_until "the window does not show the text screen of $1" text_screen_shown "$1"
  cat "$work/cmp"
  kill -0 "$player" 2>/dev/null || fail "the player ended instead of keeping its window"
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

window_size_is() {
  [ "$(xdotool getwindowgeometry "$wid" | sed -n 's/^ *Geometry: //p')" = "$1" ]
}

# Expects the window to be WIDTHxHEIGHT, waiting for it.
expect_size() {
  wait_until "the window is not $1 $2" window_size_is "$1"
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

# The first slide stays an hour: no test waits that long for anything.
"$fixture" make "$work/show" 3600 || fail "cannot make the fixture show"

case $case in
  picture_and_key)
    make_reference "$work/show/TALONIX.EXE" "$work/notice" 0
    start_x
    start_player
    expect_first_slide "at its opening size"
    # A window of another shape: the picture keeps 4:3, with bars.
    xdotool windowsize "$wid" 1000 500
    expect_size 1000x500 "after a resize"
    expect_first_slide "after a resize to 1000x500"
    focus
    xdotool key space
    # No terminal: the closing notice stays in the same window, drawn as the
    # emulated PC's text screen is drawn by the renderer, until a key.
    expect_text_screen "$work/notice"
    expect_closing_notice
    focus
    xdotool key Return
    expect_end
    [ "$code" = 0 ] || fail "exit code $code after a key"
    ;;
  error_line)
    # The first picture cut short: the player stops before the show with
    # "Runtime error 100 ...", which the window opens to show, and whose
    # exit code stays the program's once a key ends the wait.
    "$fixture" make-truncated "$work/broken" || fail "cannot make the broken show"
    make_reference "$work/broken/TALONIX.EXE" "$work/error" 100
    start_x
    start_player "$work/broken" '^TALONIX$'
    expect_text_screen "$work/error"
    grep -q '^Runtime error 100 at ' "$work/out" || fail "no run-time error on standard output"
    focus
    xdotool key space
    expect_end
    [ "$code" = 100 ] || fail "exit code $code after the error line"
    ;;
  terminal)
    # On a terminal the console is seen there: the window closes as the
    # program ends.
    start_x
    script -qec "cd '$work/show' && exec '$talonix'" "$work/typescript" \
      </dev/null >"$work/out" 2>"$work/err" &
    player=$!
    title='^TALONIX$'
    wait_until "no window appeared" player_window
    expect_first_slide
    focus
    xdotool key space
    expect_end
    [ "$code" = 0 ] || fail "exit code $code after a key"
    grep -q '                         [^ ]' "$work/typescript" ||
      fail "no closing notice on the terminal"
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
    make_reference "$root" "$work/notice" 0
    start_x
    start_player "$work/elsewhere" '^My Show$' --fullscreen "../shows/Old Shows/My Show.exe"
    # Fullscreen on a bare X server, with no window manager to do it: the
    # window covers the screen, the picture 4:3 with bars above and below.
    expect_size 1280x1024 "when started with --fullscreen"
    expect_first_slide "fullscreen"
    focus
    xdotool key alt+Return
    expect_size 1280x960 "after Alt+Enter"
    expect_first_slide "after Alt+Enter"
    focus
    xdotool key space
    expect_text_screen "$work/notice"
    focus
    xdotool key space
    expect_end
    [ "$code" = 0 ] || fail "exit code $code after a key"
    expect_closing_notice
    # What cannot be played is refused before a window opens, by name.
    expect_refusal "cannot play '$work/shows/none.exe': no such file" "$work/shows/none.exe"
    expect_refusal "cannot play '$work/shows': a folder, not a root file" "$work/shows"
    expect_refusal "cannot play '$work/elsewhere/TALONIX.EXE': not a TALONIX show (a text file?)" \
      "$work/elsewhere/TALONIX.EXE"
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
