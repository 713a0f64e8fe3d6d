#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Python module as a Python user installs it: from a copy of the tree as
# a clone has it (the files git knows, no build folder), offline, with
# Debian's setuptools and wheel seen from a virtual environment. A wheel
# built with `pip wheel` goes into one environment and `pip install .` builds
# into another; in each the module is imported from outside both trees and
# programs and reads back a chip of an emulator (vertan-sim on a
# pseudo-terminal).
#   python_venv_test.sh SOURCE PYTHON3 VERTAN-SIM DATA
set -euo pipefail
src=$1 python=$2 sim=$3 data=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vertan-venv-XXXXXX")
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$python" -c "import ensurepip, setuptools, venv, wheel" 2>/dev/null ||
  fail "$python lacks venv, setuptools or wheel (Debian packages python3-venv, python3-setuptools, python3-wheel)"

# The tree as a clone holds it: what git tracks and what it would add, not
# what it ignores (build folders).
mkdir "$work/src"
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
  tar -C "$src" --null -T - -cf - | tar -C "$work/src" -xf -
[ -f "$work/src/pyproject.toml" ] || fail "no pyproject.toml at the top of the tree"

# pip reaches no package index and no folder of wheels the machine may name:
# what the build needs comes from Debian.
pip_env=(env -u PIP_FIND_LINKS -u PIP_INDEX_URL -u PIP_EXTRA_INDEX_URL -u PYTHONPATH
         PIP_CONFIG_FILE=/dev/null PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONNOUSERSITE=1)
offline=(--no-build-isolation --no-index --no-deps)

"$python" -m venv --system-site-packages "$work/wheel-env"
"$python" -m venv --system-site-packages "$work/source-env"

(cd "$work/src" && "${pip_env[@]}" "$work/wheel-env/bin/pip" wheel "${offline[@]}" -w "$work/dist" .) \
  >"$work/wheel.log" 2>&1 || { tail -40 "$work/wheel.log"; fail "pip wheel"; }
wheels=("$work"/dist/vertan-*.whl)
[ ${#wheels[@]} -eq 1 ] && [ -f "${wheels[0]}" ] || fail "pip wheel made no vertan wheel: $(ls "$work/dist")"
"${pip_env[@]}" "$work/wheel-env/bin/pip" install "${offline[@]}" "${wheels[0]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "pip install of the wheel"; }
(cd "$work/src" && "${pip_env[@]}" "$work/source-env/bin/pip" install "${offline[@]}" .) \
  >"$work/source.log" 2>&1 || { tail -40 "$work/source.log"; fail "pip install ."; }

version=$("$sim" --version | sed -n 's/^vertan-sim \([0-9][0-9.]*\).*/\1/p')
[ -n "$version" ] || fail "vertan-sim --version names no version"

for env in wheel-env source-env; do
  run="$work/run-$env"
  mkdir "$run"
  "$sim" --link "$run/tty" --catalogue "$data/prgplus.lst" --fast 2>"$run/sim.log" >/dev/null &
  sims+=($!)
  # From an empty folder, nothing of either tree on the module path: the
  # module comes from the environment's own site-packages.
  (cd "$run" && env -u PYTHONPATH -u VERTAN_DATA PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1 \
     "$work/$env/bin/python" - "$run/tty" "$data" "$work/$env" "$version") <<'EOF' || fail "$env: the module"
import importlib.metadata
import os
import random
import sys
import time

link, data, env, version = sys.argv[1:]
import vertan

where = os.path.realpath(vertan.__file__)
assert where.startswith(os.path.realpath(env) + os.sep), where
assert importlib.metadata.version("vertan") == version, importlib.metadata.version("vertan")

deadline = time.monotonic() + 10
while not os.path.exists(link):
    assert time.monotonic() < deadline, "vertan-sim made no link"
    time.sleep(0.01)

image = bytes(random.Random(2716).randrange(256) for _ in range(2048))
with vertan.Unit(link, vertan.Catalogue(data)) as unit:
    unit.program("2716", image)
    assert unit.read("2716") == image
print("module from", where, "version", version, "read back a 2716")
EOF
done
echo "wheel and pip install . both work in a virtual environment"
