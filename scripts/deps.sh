#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes sure the Debian packages the build and the tests need are installed.
# As root it installs what is missing; otherwise it names the packages and stops.
set -euo pipefail

need_build=(g++ cmake make libncurses-dev libcli11-dev nlohmann-json3-dev)
# Production: jobs in TOML, the record on SQLite or PostgreSQL.
need_build+=(libtomlplusplus-dev libsqlite3-dev libpq-dev)
need_test=(clang-format-14 libgtest-dev libgmock-dev libbenchmark-dev tmux srecord binutils clang libclang-rt-14-dev man-db groff-base dpkg-dev)
# The record's tests start a PostgreSQL server of their own.
need_test+=(postgresql)

want=("${need_build[@]}")
if [ "${1:-}" = "--test" ]; then
  want+=("${need_test[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "These Debian packages are missing; install them and run again:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
