#!/usr/bin/env bash
# Builds the documentation: docs/build-docs.sh BUILD-DIR OUT-DIR [BUILDER]. The pages made from
# the program (BUILD-DIR/docs-generated) go beside docs/'s own in a copy, and the module orlenda
# is taken from BUILD-DIR/python. Warnings are errors. BUILDER is html (default) or doctest,
# which runs every Python example in the pages.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
out="$2"
builder="${3:-html}"
out="$(mkdir -p "$out" && cd "$out" && pwd)"
source="$out-source"
rm -rf "$source"
mkdir -p "$source"
cp -r "$here"/. "$source"/
cp "$build/docs-generated/command-line.md" "$source/reference/command-line.md"
cp "$here/../tools/slurm-array.sh" "$source/guide/slurm-array.sh"
version="$(sed -n 's/^project(OrlendaModel VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")"
cd "$build"
ORLENDA_VERSION="$version" PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" \
  QT_QPA_PLATFORM=offscreen /usr/bin/python3 -m sphinx -q -W --keep-going -b "$builder" \
  -d "$out-doctrees" "$source" "$out"
