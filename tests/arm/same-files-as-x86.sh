#!/usr/bin/env bash
# orlenda-experiment built for 64-bit Arm writes the same files, byte for byte, as on x86-64:
# studies of several seeds, sizes and thresholds (statistics, every run's largest magnitudes and
# white counts, passage times, clusters, totals files, the picture) made on x86-64 with the x87
# kernel, and under QEMU on Arm with each kernel (the program's own extended real, sve2, sve and
# neon with SVE there; neon where there is none); and totals files made on one merge on the
# other.
#     tests/arm/same-files-as-x86.sh X86-BUILD ARM-BUILD
set -euo pipefail
x86="$1/orlenda-experiment"
arm="$2/orlenda-experiment"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

first="--steps 200 --size 45x45,20x31 --threshold 1.5,4.5 --seed 7 --clusters --passage-fractions 0.25,1"
studies=(
  "--runs 5 $first"
  "--runs 3 --steps 150 --size 135x135 --threshold 3:6:0.5 --seed 12345"
  # No cell turns white: the magnitudes grow for all 999 steps.
  "--runs 4 --steps 999 --size 6x5,1x1 --threshold 1e9 --seed 99"
)
settings=("max x87" "max sve2" "max sve" "max neon" "cortex-a72 neon")
files=(stats.csv runs.csv passage.csv totals.bin plot.svg)

failed=0
study_into() {  # folder, then the program and its study
  local folder="$1"
  shift
  mkdir -p "$folder"
  "$@" --quiet --threads 2 --out "$folder/stats.csv" --runs-out "$folder/runs.csv" \
       --passage-out "$folder/passage.csv" --totals-out "$folder/totals.bin" --plot "$folder/plot.svg"
}
same() {  # reference folder, folder, what
  for file in "${files[@]}"; do
    if [ -e "$1/$file" ] && ! cmp "$1/$file" "$2/$file"; then
      echo "FAILED: $3: $file differs from x86-64's"
      failed=1
    fi
  done
}

for i in "${!studies[@]}"; do
  read -ra study <<<"${studies[$i]}"
  reference="$work/x86-$i"
  ORLENDA_KERNEL=x87 study_into "$reference" "$x86" "${study[@]}"
  for setting in "${settings[@]}"; do
    read -r cpu kernel <<<"$setting"
    taken="$(ORLENDA_KERNEL=$kernel qemu-aarch64 -cpu "$cpu" "$arm" --version | sed -n 's/^kernel: //p')"
    if [ "$taken" != "$kernel" ]; then
      echo "FAILED: -cpu $cpu ORLENDA_KERNEL=$kernel took the $taken kernel"
      failed=1
    fi
    ORLENDA_KERNEL=$kernel study_into "$work/arm-$i-$cpu-$kernel" qemu-aarch64 -cpu "$cpu" "$arm" "${study[@]}"
    same "$reference" "$work/arm-$i-$cpu-$kernel" "study $i on Arm (-cpu $cpu, $kernel kernel)"
  done
done

# The first study in two ranges of runs, one made on each; each merges both.
read -ra study <<<"$first"
ORLENDA_KERNEL=x87 "$x86" "${study[@]}" --runs 2 --quiet --out /dev/null --totals-out "$work/first.bin"
qemu-aarch64 -cpu max "$arm" "${study[@]}" --runs 3 --first-run 2 --quiet --out /dev/null \
  --totals-out "$work/second.bin"
"$x86" merge "$work/first.bin" "$work/second.bin" --out "$work/merged-x86.csv" --quiet
qemu-aarch64 -cpu max "$arm" merge "$work/first.bin" "$work/second.bin" --out "$work/merged-arm.csv" --quiet
for merged in merged-x86.csv merged-arm.csv; do
  if ! cmp "$work/x86-0/stats.csv" "$work/$merged"; then
    echo "FAILED: the study merged from x86-64's and Arm's runs ($merged) differs from the whole study"
    failed=1
  fi
done

[ "$failed" -eq 0 ] && echo "orlenda-experiment on Arm: every file the same as on x86-64"
exit "$failed"
