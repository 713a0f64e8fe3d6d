#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds vertan and starts it in the working folder run/, with the sample
# catalogue and the programmer emulator on COM1.
#   VERTAN_PORT=/dev/ttyUSB0 ./run.sh        drives a real programmer instead;
#   VERTAN_SIM_OPTS="--pace" ./run.sh        gives the emulator options (--help lists them).
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD

scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vertan vertan-sim >/dev/null

mkdir -p run
for f in prgplus.lst schf.lst prghelp.HLP; do
  if [ ! -f "run/$f" ] && [ -f "data/$f" ]; then cp "data/$f" run/; fi
done

sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -n "${VERTAN_PORT:-}" ]; then
  printf '%s\n' "$VERTAN_PORT" > run/vertan.ports
else
  rm -f run/sim-tty
  # shellcheck disable=SC2086
  build/vertan-sim --catalogue "$top/run/prgplus.lst" --link "$top/run/sim-tty" ${VERTAN_SIM_OPTS:-} \
    >/dev/null 2>"$top/run/sim.log" &
  sim_pid=$!
  for _ in $(seq 50); do [ -e run/sim-tty ] && break; sleep 0.1; done
  printf '%s\n' "$top/run/sim-tty" > run/vertan.ports
fi

cd run
"$top/build/vertan"
