#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds vertan and runs the whole test suite: the normal build, the build
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers for
# a bounded time.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh --test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERTAN_WERROR=ON -DVERTAN_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVERTAN_SANITIZE=ON -DVERTAN_WERROR=ON -DVERTAN_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

if [ -x tests/fuzz/run_fuzzers.sh ]; then
  tests/fuzz/run_fuzzers.sh "${VERTAN_FUZZ_SECONDS:-15}"
fi
