#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layout check on a small tree of its own that holds one source laid out
# against .clang-format: as an unpacked archive (no .git) it skips (status 77)
# and says why; the same tree as a git checkout fails on that source. So the
# skip comes from the missing checkout, not from a tree that passes.
#   check_format_test.sh SOURCE
set -euo pipefail
src=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v clang-format-14 >/dev/null || { echo "clang-format-14 is not installed"; exit 77; }
command -v git >/dev/null || { echo "git is not installed"; exit 77; }

tree=$(mktemp -d "${TMPDIR:-/tmp}/vertan-format-XXXXXX")
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/src"
cp "$src/scripts/check_format.sh" "$tree/scripts/"
cp "$src/.clang-format" "$tree/"
printf 'int   main( ) {return 0 ;}\n' >"$tree/src/bad.cpp"

status=0
out=$("$tree/scripts/check_format.sh" 2>&1) || status=$?
[ "$status" -eq 77 ] || fail "without .git the check ended with status $status: $out"
[ "$out" = "$tree is not a git checkout: the layout is not checked" ] || fail "without .git it said: $out"

git -C "$tree" init -q
git -C "$tree" add .
status=0
out=$("$tree/scripts/check_format.sh" 2>&1) || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 77 ] || fail "as a checkout the check ended with status $status: $out"
grep -q 'src/bad.cpp' <<<"$out" || fail "as a checkout the check did not name src/bad.cpp: $out"
echo "skipped without .git, judged as a checkout"
