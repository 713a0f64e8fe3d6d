#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ source of the tree is laid out as .clang-format says.
# The layout depends on the formatter's version, so only the version the tree
# was formatted with judges; without it the check is skipped (status 77).
# The sources are the files git tracks: a tree that is no git checkout (an
# unpacked source archive) or a machine without git skips the check too.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || true)
if [ -z "$formatter" ]; then
  echo "clang-format-14 is not installed: the layout is not checked"
  exit 77
fi
if [ ! -e .git ]; then
  echo "$(pwd) is not a git checkout: the layout is not checked"
  exit 77
fi
if ! command -v git >/dev/null; then
  echo "git is not installed: the layout is not checked"
  exit 77
fi
git ls-files -z '*.cpp' '*.h' | grep -z -v -e '^tests/layering/bad_tree/' | xargs -0 -r "$formatter" --dry-run -Werror
