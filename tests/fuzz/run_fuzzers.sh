#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds every libFuzzer target (tests/fuzz/fuzz_*.cpp) with clang and runs
# each for a bounded time, starting from its seed corpus in
# tests/fuzz/corpus/<target>/. Fails on a crash, a sanitizer report, a
# time-out or a build error.
#
#   tests/fuzz/run_fuzzers.sh [seconds-per-target]     (default 20)
#
# The build goes to $VERTAN_FUZZ_BUILD (default build-fuzz in the source
# tree). Needs clang and libclang-rt-dev (Debian: clang, libclang-rt-14-dev).
set -euo pipefail

seconds="${1:-20}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [seconds-per-target]" >&2
  exit 2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="${VERTAN_FUZZ_BUILD:-$src/build-fuzz}"

for tool in clang clang++ cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_fuzzers: $tool is missing (Debian packages: clang libclang-rt-14-dev cmake)" >&2
    exit 2
  fi
done

targets=()
for f in "$here"/fuzz_*.cpp; do
  [ -e "$f" ] || continue
  targets+=("$(basename "$f" .cpp)")
done
if [ "${#targets[@]}" -eq 0 ]; then
  echo "run_fuzzers: no fuzz_*.cpp in $here" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DVERTAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# Recoverable UBSan checks would only print; make every report fatal.
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

failed=()
for t in "${targets[@]}"; do
  bin="$(find "$build" -type f -name "$t" -perm -u+x | head -n 1)"
  if [ -z "$bin" ]; then
    echo "run_fuzzers: $t was not built" >&2
    failed+=("$t")
    continue
  fi
  work="$build/fuzz-work/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds="$here/corpus/$t"
  [ -d "$seeds" ] || seeds=""
  log="$work/fuzz.log"
  echo "== $t: $seconds s"
  # New inputs go to the work corpus; the checked-in seeds are only read.
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
       "$work/corpus" ${seeds:+"$seeds"} >"$log" 2>&1 &&
     ! grep -qE 'runtime error:|ERROR: (Address|Leak|Undefined)Sanitizer|==ERROR' "$log"; then
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)' "$log" | sed 's/^/   /' || true
  else
    echo "run_fuzzers: $t FAILED, log: $log" >&2
    tail -n 40 "$log" >&2
    ls "$work/artifacts" >&2 || true
    failed+=("$t")
  fi
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "run_fuzzers: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run_fuzzers: ${#targets[@]} targets passed (${seconds} s each)"
