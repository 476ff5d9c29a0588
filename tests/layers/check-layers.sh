#!/usr/bin/env bash
# Checks the direction of the libraries' includes. Usage: check-layers.sh CXX SRC-FOLDER
#  - every file of the model compiles with only the model itself reachable: no Qt, no other
#    library of ours;
#  - nothing in the model or text libraries includes from the window or experiment libraries,
#    and the text library includes nothing of ours but the model and itself; its typed number's
#    rule uses no Qt, and the web page's lattice reaches only the model and that rule;
#  - the study's libraries (src/experiment/<role>) include only from the roles before them:
#    study, stats, formats, run, group, output, options, app; study and stats use no Qt, only the
#    process group uses MPI, the options do without the process group, and the process
#    group's interface includes nothing of ours.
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
  if grep -d skip -nE "#[[:space:]]*include[[:space:]]*[<\"]($forbidden)" "$src/$library"/*; then
    echo "the $library library includes from a library it must not use (lines above)"
    failed=1
  fi
}
check_includes model 'text/|window/|experiment/|Q[A-Za-z]*[>"/]|qt'
check_includes text 'window/|experiment/|QtGui|QtWidgets|QWidget|QPainter|QImage'
# The rule of a typed number is read without Qt (the web page's WebAssembly has none), and the
# web page's lattice reaches only the model and that rule.
if grep -nE "#[[:space:]]*include[[:space:]]*[<\"](Q[A-Za-z]*[>\"/]|qt|window/|experiment/)" "$src"/text/TypedNumber.*; then
  echo "the typed number's rule includes Qt or a library it must not use (lines above)"
  failed=1
fi
check_includes web 'window/|experiment/|text/[^T]|Q[A-Za-z]*[>"/]|qt'

# The study's libraries, each reaching only those before it in this order; the first two use
# no Qt and none uses MPI but the process group.
roles=(study stats formats run group output options app)
for ((i = 0; i < ${#roles[@]}; i++)); do
  later=""
  for ((j = i + 1; j < ${#roles[@]}; j++)); do
    later="$later|experiment/${roles[j]}/"
  done
  forbidden="window/${later}"
  case "${roles[i]}" in
    study|stats) forbidden="$forbidden|Q[A-Za-z]*[>\"/]|qt|mpi\\.h" ;;
    group) ;;
    options) forbidden="$forbidden|experiment/group/|mpi\\.h" ;;
    *) forbidden="$forbidden|mpi\\.h" ;;
  esac
  check_includes "experiment/${roles[i]}" "$forbidden"
done
# The process group is a communicator of numbers and bytes: its interface knows nothing of what
# they mean.
if grep -nE '#[[:space:]]*include[[:space:]]*"' "$src/experiment/group/ProcessGroup.h"; then
  echo "the process group's interface includes from our libraries (lines above)"
  failed=1
fi
# Nothing of the study lies outside its roles' folders.
if ls "$src"/experiment/*.h "$src"/experiment/*.cpp >/dev/null 2>&1; then
  echo "files in src/experiment outside the roles' folders:" "$src"/experiment/*.[hc]*
  failed=1
fi

[ "$failed" -eq 0 ] && echo "includes go one way"
exit "$failed"
