#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes sure the Debian packages a step needs are installed:
#   scripts/deps.sh            building and running the program (./run.sh)
#   scripts/deps.sh --package  and building its Debian package (cpack)
#   scripts/deps.sh --test     and the tests and benchmarks (./test.sh)
# As root it installs what is missing; otherwise it names the packages and stops.
set -euo pipefail

need_build=(g++ cmake make libncurses-dev libcli11-dev nlohmann-json3-dev)
# Production: jobs in TOML, the record on SQLite or PostgreSQL.
need_build+=(libtomlplusplus-dev libsqlite3-dev libpq-dev)
need_package=(dpkg-dev)
# The Python module (built when pybind11 is found; the package ships it).
need_package+=(pybind11-dev python3-dev)
# The layout check lists the tree's files through git.
need_test=(git clang-format-14 libgtest-dev libgmock-dev libbenchmark-dev tmux srecord binutils clang libclang-rt-14-dev man-db groff-base)
# The package's checks: lintian, the man pages' lint, the shell completion.
need_test+=(lintian mandoc bash-completion)
# The report's page in a real browser, and reading its screenshot back.
need_test+=(chromium libpng-dev)
need_test+=(libarchive-zip-perl)  # crc32(1), which the checksum tests compare with
# The record's tests start a PostgreSQL server of their own.
need_test+=(postgresql)
# The Python module and its tests.
need_test+=(pybind11-dev python3-dev python3-pytest)
# The module built by pip offline into a virtual environment.
need_test+=(python3-venv python3-setuptools python3-wheel)

want=("${need_build[@]}")
case "${1:-}" in
  "") ;;
  --package) want+=("${need_package[@]}") ;;
  --test) want+=("${need_package[@]}" "${need_test[@]}") ;;
  *) echo "usage: scripts/deps.sh [--package | --test]" >&2; exit 2 ;;
esac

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
