#!/usr/bin/env bash
# orlenda-experiment under a real Slurm, on a one-machine cluster of its own: the array script
# (three tasks, then the merge) and an MPI job started by srun --mpi=pmix give the bytes of one
# plain command; plain srun -n 2 (independent copies) is refused with no file. Stops every
# daemon it started. Usage: slurm_test.sh PATH-TO-orlenda-experiment SOURCE-FOLDER
set -euo pipefail
program="$(realpath "$1")"
source_folder="$(realpath "$2")"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: slurmd must run as root to start jobs"
  exit 77
fi
work="$(mktemp -d)"
cluster="$work/cluster"
cleanup() {
  "$source_folder/tests/slurm/one-machine-cluster.sh" stop "$cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT
SLURM_CONF="$("$source_folder/tests/slurm/one-machine-cluster.sh" start "$cluster")"
export SLURM_CONF
export OMPI_MCA_btl_vader_single_copy_mechanism=none
cd "$work"
study=(--size 24x17,9x7 --threshold 3,4.5 --steps 60 --seed 11 --quiet)
"$program" "${study[@]}" --runs 9 --out plain.csv --passage-out plain-passage.csv

failed=0
check() {  # what, file made, file expected
  if cmp -s "$2" "$3"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}

# The array script: three tasks of three runs, then the merge.
RUNS=3 SEED=11 PROGRAM="$program" STUDY_OPTIONS="--size 24x17,9x7 --threshold 3,4.5 --steps 60" \
  timeout 300 sbatch --wait --quiet --array=0-2 --cpus-per-task=1 --output=task%a.out \
  "$source_folder/tools/slurm-array.sh"
"$program" merge part0.bin part1.bin part2.bin --out merged.csv --passage-out merged-passage.csv
check "array of three tasks, merged" merged.csv plain.csv
check "array of three tasks, merged passage times" merged-passage.csv plain-passage.csv

# One MPI job of two processes.
timeout 120 srun -n 2 --mpi=pmix "$program" "${study[@]}" --runs 9 --threads 1 \
  --out mpi.csv --passage-out mpi-passage.csv
check "srun -n 2 --mpi=pmix" mpi.csv plain.csv
check "srun -n 2 --mpi=pmix, passage times" mpi-passage.csv plain-passage.csv

# Two independent copies: refused, nothing written.
set +e
timeout 120 srun -n 2 "$program" "${study[@]}" --runs 9 --out copies.csv 2>copies.err
code=$?
set -e
if [ "$code" -ne 0 ] && [ ! -e copies.csv ] && grep -q "srun --mpi=pmix" copies.err; then
  echo "ok: srun -n 2 without PMIx refused"
else
  echo "FAILED: srun -n 2 without PMIx (exit $code)"; cat copies.err; failed=1
fi
exit "$failed"
