#!/usr/bin/env bash
# Builds the fuzz targets as tests/fuzz/fuzz.sh builds them (clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) in a build folder of its own, and replays each target's corpus
# and saved inputs there: the fuzz build must compile, and its sanitizers find nothing.
# Usage: check-fuzz-build.sh SOURCE-FOLDER BUILD-FOLDER
set -euo pipefail
source="$1"
build="$2"
targets=(totals-file lists locale-real restore)
command -v clang++ >/dev/null || { echo "check-fuzz-build.sh: needs clang++" >&2; exit 1; }
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DORLENDA_FUZZ=ON -DORLENDA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz-}"
for target in "${targets[@]}"; do
  "$build/tests/fuzz/fuzz-$target" -runs=0 "$source/tests/fuzz/corpus/$target" \
    "$source/tests/fuzz/saved/$target"
done
