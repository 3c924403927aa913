#!/bin/sh
# Installs what the project needs, checks the formatting of the C++ files
# (scripts/check-format.sh), then builds and runs every test: the release
# build, the sanitizer build (AddressSanitizer and UBSan) and the
# freestanding compile of the portable core (a test of both builds), a
# small build with CMake's default generator (Unix Makefiles, build/make:
# the DOS player, kinetra, the benchmarks; no tests, desktop or browser
# player) so that every generator keeps building, then the fuzz harnesses
# (clang, build/fuzz), each for a short fixed time.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
echo "== formatting"
scripts/check-format.sh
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
echo "== build with CMake's default generator (Unix Makefiles)"
cmake -S . -B build/make -G "Unix Makefiles" -DBUILD_TESTING=OFF -DTALONIX_DESKTOP=OFF \
  -DTALONIX_WEB_PLAYER=OFF >/dev/null
cmake --build build/make -j "$jobs"
echo "== fuzz build and short fuzz runs"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALONIX_FUZZ=ON -DTALONIX_DESKTOP=OFF -DTALONIX_WEB_PLAYER=OFF >/dev/null
cmake --build build/fuzz --target fuzz_all
ctest --test-dir build/fuzz -R '^fuzz_short$' --output-on-failure
echo "== all tests passed"
