#!/usr/bin/env bash
# Executes a notebook headless, as a reader would run it from its folder; fails on any error.
# Usage: run-notebook.sh JUPYTER NOTEBOOK
set -euo pipefail
jupyter="$1"
notebook="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$jupyter" nbconvert --to notebook --execute --ExecutePreprocessor.timeout=300 \
  --output-dir "$scratch" --output executed "$notebook"
test -s "$scratch/executed.ipynb"
