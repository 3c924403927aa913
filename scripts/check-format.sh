#!/bin/sh
# Checks that the project's C++ files are as clang-format (the repository's
# .clang-format) writes them. Which files: those changed since the merge base
# with origin/main (committed, uncommitted and new ones); every C++ file
# (tracked, and new ones not ignored) when there is no such base, when HEAD is
# that base (a clean checkout of main) or with --all. Prints what clang-format would change and fails when it
# would change anything; `clang-format -i FILE` puts a file right.
#   scripts/check-format.sh [--all]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
folders="show library display platform rootfile frontends kinetra tests fuzz bench demo"
all=false
[ "${1:-}" = --all ] && all=true
list=$(mktemp)
trap 'rm -f "$list"' EXIT

set --
for d in $folders; do
  set -- "$@" "$d/*.cpp" "$d/*.h"
done
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Not a git checkout (an unpacked archive): every file.
  # shellcheck disable=SC2086
  find $folders -type f \( -name '*.cpp' -o -name '*.h' \) >"$list"
  what="every C++ file"
else
  base=""
  $all || base=$(git merge-base HEAD origin/main 2>/dev/null || true)
  if [ -n "$base" ] && [ "$base" != "$(git rev-parse HEAD)" ]; then
    {
      git diff --name-only --diff-filter=d "$base" -- "$@"
      git ls-files --others --exclude-standard -- "$@"
    } >"$list"
    what="the C++ files changed since $(git rev-parse --short "$base")"
  else
    git ls-files --cached --others --exclude-standard -- "$@" | sort -u >"$list"
    what="every C++ file"
  fi
fi

count=0
status=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  count=$((count + 1))
  clang-format --dry-run -Werror "$file" || status=1
done <"$list"
if [ "$status" -ne 0 ]; then
  echo "check-format: files above are not formatted; run clang-format -i on them" >&2
  exit 1
fi
echo "check-format: $what formatted ($count checked)"
