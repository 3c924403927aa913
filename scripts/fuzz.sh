#!/bin/sh
# Runs the fuzz harnesses (fuzz/) for a fixed time each, from their seed
# corpora plus what earlier runs kept, and prints the figures of each run:
# inputs run, inputs a second, coverage (libFuzzer's cov: edges, ft:
# features) and corpus size.
#
#   scripts/fuzz.sh [--build-dir DIR] [--work-dir DIR] [--parallel] [SECONDS] [HARNESS...]
#
# SECONDS per harness (default 60). HARNESS: show rootfile manifest png gif
# bmp jpeg (default all). --parallel runs them all at once instead of one after
# another. Without --build-dir the fuzz build is configured and built in
# build/fuzz with clang. Corpora grow in WORK/corpus/<harness> (default WORK:
# build/fuzz-work); a crash leaves its input in WORK/crashes and makes the
# script fail. A crash whose cause is fixed becomes a case of
# tests/fuzz_regressions_test.cpp.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=""
work=""
seconds=60
parallel=no
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --work-dir) work=$2; shift 2 ;;
    --parallel) parallel=yes; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    [0-9]*) seconds=$1; shift ;;
    *) break ;;
  esac
done
harnesses=${*:-"show rootfile manifest png gif bmp jpeg"}
work=${work:-$top/build/fuzz-work}

if [ -z "$build" ]; then
  build=$top/build/fuzz
  CXX=${CXX:-clang++} cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALONIX_FUZZ=ON -DTALONIX_DESKTOP=OFF -DTALONIX_WEB_PLAYER=OFF >/dev/null
  cmake --build "$build" --target fuzz_all
fi
if [ ! -x "$build/fuzz/fuzz_make_seeds" ]; then
  echo "fuzz.sh: no fuzz harnesses in $build (they need clang and libclang-rt-14-dev); skipped" >&2
  exit 0
fi

rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/crashes"
"$build/fuzz/fuzz_make_seeds" "$work/seeds"
cp "$top/demo/show.toml" "$work/seeds/manifest/demo.toml"  # a real manifest

# Known leaks of system libraries are not reported, as in the ordinary tests.
LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS

run() {
  mkdir -p "$work/corpus/$1"
  "$build/fuzz/fuzz_$1" "$work/corpus/$1" "$work/seeds/$1" -max_total_time="$seconds" \
    -artifact_prefix="$work/crashes/$1-" -print_final_stats=1 -rss_limit_mb=4096 -timeout=20 \
    >"$work/$1.log" 2>&1
  echo $? >"$work/$1.code"
}

for h in $harnesses; do
  if [ "$parallel" = yes ]; then run "$h" & else run "$h"; fi
done
wait

status=0
for h in $harnesses; do
  log=$work/$h.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
  corp=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -n 1)
  printf '%-9s %4ss %9s runs %6s/s  %-20s %s\n' "$h" "$seconds" "${runs:-?}" "${rate:-?}" \
    "${cov:-cov: ?}" "${corp:-corp: ?}"
  if [ "$(cat "$work/$h.code")" -ne 0 ]; then
    echo "fuzz.sh: $h failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
