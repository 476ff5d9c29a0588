#!/usr/bin/env bash
# Fuzzes the readers with libFuzzer for a while: builds the fuzz targets with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer on) in build-fuzz, then runs each for SECONDS on a scratch copy
# of its corpus. A crash, a sanitizer's report, an input slower than 10 s or one that takes more
# than 256 MB at once is left in saved/TARGET: fix it, and commit the input, which the tests then
# replay.
# Usage: tests/fuzz/fuzz.sh [SECONDS-EACH] [TARGET...]   (targets: totals-file lists locale-real restore)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(totals-file lists locale-real restore)
command -v clang++ >/dev/null || { echo "fuzz.sh: needs clang (apt-get install clang)" >&2; exit 2; }

cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DORLENDA_FUZZ=ON -DORLENDA_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -j"$(nproc)" --target "${targets[@]/#/fuzz-}"

status=0
for target in "${targets[@]}"; do
  scratch="$(mktemp -d)"
  cp "$here/corpus/$target/"* "$scratch/"
  echo "== $target: $seconds s"
  "$root/build-fuzz/tests/fuzz/fuzz-$target" "$scratch" "$here/saved/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$here/saved/$target/" || status=1
  rm -rf "$scratch"
done
exit $status
