#!/usr/bin/env bash
# Installs the module as a Python user would, with Debian's packages and no package index: a
# copy of the source tree, a fresh virtual environment that sees the system's packages, and
# `pip install --no-build-isolation`; then imports it from another folder and runs it.
# Usage: pip-install.sh SOURCE_TREE
set -euo pipefail
source_tree="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/source" "$scratch/elsewhere"
tar -C "$source_tree" --exclude='./build' --exclude='./build-*' --exclude=./.git -cf - . |
  tar -C "$scratch/source" -xf -
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/pip" install --quiet --no-index --no-build-isolation "$scratch/source" \
  >"$scratch/pip.log" 2>&1 || { cat "$scratch/pip.log"; exit 1; }
cd "$scratch/elsewhere"
"$scratch/venv/bin/python" - "$scratch/venv" <<'PY'
import sys
import orlenda

venv = sys.argv[1]
assert orlenda.__file__.startswith(venv + "/lib/"), orlenda.__file__
study = orlenda.study(runs=6, steps=20, sizes=(9, 7), seed=4, progress=False)
assert len(study.statistics) == 20 and study.run_ranges == ["0-5"]
lattice = orlenda.Lattice(9, 7, seed=4)
lattice.step(20)
print("installed by pip:", orlenda.__version__, orlenda.__file__)
PY
