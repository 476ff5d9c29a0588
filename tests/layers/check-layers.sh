#!/usr/bin/env bash
# Checks the direction of the libraries' includes. Usage: check-layers.sh CXX SRC-FOLDER
#  - every file of the model compiles with only the model itself reachable: no Qt, no other
#    library of ours;
#  - nothing in the model or text libraries includes from the window or experiment libraries,
#    and the text library includes nothing of ours but the model and itself.
set -euo pipefail
compiler="$1"
src="$(cd "$2" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# An include root that holds the model alone.
ln -s "$src/model" "$scratch/model"

failed=0
for file in "$src"/model/*.h "$src"/model/*.cpp; do
  if ! "$compiler" -std=c++20 -fsyntax-only -x c++ -I "$scratch" "$file" 2>"$scratch/errors"; then
    echo "model file does not compile on its own: $file"
    cat "$scratch/errors"
    failed=1
  fi
done

check_includes() {  # library, pattern of what it must not include
  local library="$1" forbidden="$2"
  if grep -nE "#[[:space:]]*include[[:space:]]*[<\"]($forbidden)" "$src/$library"/*; then
    echo "the $library library includes from a library it must not use (lines above)"
    failed=1
  fi
}
check_includes model 'text/|window/|experiment/|Q[A-Za-z]*[>"/]|qt'
check_includes text 'window/|experiment/|QtGui|QtWidgets|QWidget|QPainter|QImage'
check_includes experiment 'window/'

[ "$failed" -eq 0 ] && echo "includes go one way"
exit "$failed"
