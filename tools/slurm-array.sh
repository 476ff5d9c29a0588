#!/bin/bash
#SBATCH --array=0-9
#SBATCH --cpus-per-task=8
# A study as an array of independent tasks (no MPI): task i makes runs RUNS·i … RUNS·i + RUNS − 1
# of the study, keeps a checkpoint (submit a task again with RESUME=1 to go on from it) and
# leaves its totals in part<i>.bin for `orlenda-experiment merge part*.bin`. Settings come from
# the environment sbatch passes on: RUNS (runs per task), SEED, PROGRAM, and STUDY_OPTIONS
# (--steps, --threshold, --size …, the same for every task).
set -euo pipefail
: "${RUNS:=10000}" "${SEED:=7}" "${PROGRAM:=orlenda-experiment}" "${STUDY_OPTIONS:=}"
task="$SLURM_ARRAY_TASK_ID"
resume=()
if [ -n "${RESUME:-}" ] && [ -f "ck$task.bin" ]; then
  resume=(--resume "ck$task.bin")
fi
# shellcheck disable=SC2086  # STUDY_OPTIONS is a list of options
exec "$PROGRAM" --seed "$SEED" --runs "$RUNS" --first-run $((task * RUNS)) \
  --threads "${SLURM_CPUS_PER_TASK:-1}" --checkpoint "ck$task.bin" "${resume[@]}" \
  --totals-out "part$task.bin" --out /dev/null --quiet $STUDY_OPTIONS
