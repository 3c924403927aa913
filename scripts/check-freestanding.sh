#!/bin/sh
# Compiles every file of the portable core as freestanding 16-bit i386 code,
# the way the real-mode DOS build will.
set -eu
top=${1:-$(dirname "$0")/..}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
count=0
for f in "$top"/show/*.cpp "$top"/library/*.cpp "$top"/display/*.cpp; do
  [ -e "$f" ] || continue
  count=$((count + 1))
  if ! clang++ -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -Os \
      -Wall -Wextra -Werror -I "$top" -c "$f" -o "$out/$(basename "$f").o"; then
    echo "freestanding compile failed: $f"
    status=1
  fi
done
# The core may use only freestanding headers.
if grep -n -E '#include <' "$top"/show/*.cpp "$top"/library/*.cpp "$top"/display/*.cpp \
    "$top"/show/*.h "$top"/library/*.h "$top"/display/*.h "$top"/platform/*.h 2>/dev/null |
    grep -v -E '<(stdint|stddef)\.h>'; then
  echo "the core includes a hosted header"
  status=1
fi
echo "freestanding compile: $count files checked"
exit $status
