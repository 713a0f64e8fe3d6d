#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds the program as a machine without GoogleTest,
# GoogleMock and Google Benchmark does: CMake is told not to find them. The
# configure must leave the tests out on its own, the program and the
# emulator must build and run, and asking for the tests must say what is
# missing.
#   build_without_test_deps.sh SOURCE FOLDER CMAKE CXX
set -euo pipefail
src=$1 out=$2 cmake=$3 cxx=$4

hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out"
# The build type without flags of its own compiles fastest.
"$cmake" -S "$src" -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=None -DVERTAN_WERROR=ON "${hide[@]}" \
  >"$out.configure.log" 2>&1 || { cat "$out.configure.log"; fail "configure without the test dependencies"; }
grep -qx 'VERTAN_TESTS:BOOL=OFF' "$out/CMakeCache.txt" || fail "VERTAN_TESTS is not off without GoogleTest"
"$cmake" --build "$out" -j2 >"$out.build.log" 2>&1 || { tail -50 "$out.build.log"; fail "build without the test dependencies"; }

for program in vertan vertan-sim; do
  "$out/$program" --version | grep -q "^$program [0-9]" || fail "$program --version"
done
tests=$(find "$out" -name 'test_*' -type f -perm -u+x | head -1)
[ -z "$tests" ] || fail "a test program was built: $tests"

# Asked for, the tests say what they need instead of failing later.
rm -rf "$out-on"
if "$cmake" -S "$src" -B "$out-on" -DCMAKE_CXX_COMPILER="$cxx" -DVERTAN_TESTS=ON "${hide[@]}" >"$out-on.log" 2>&1; then
  fail "VERTAN_TESTS=ON configured without GoogleTest"
fi
grep -q GTest "$out-on.log" || { cat "$out-on.log"; fail "the failed configure does not name GoogleTest"; }
rm -rf "$out" "$out-on" "$out.configure.log" "$out.build.log" "$out-on.log"
echo "configured and built without GoogleTest, GoogleMock and Google Benchmark"
