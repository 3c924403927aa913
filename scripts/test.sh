#!/bin/sh
# Installs what the project needs, then builds and runs every test: the
# release build, the sanitizer build (AddressSanitizer and UBSan) and the
# freestanding compile of the portable core (a test of both builds).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# LeakSanitizer: known leaks of system libraries are not reported.
LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
for preset in release sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
echo "== all tests passed"
