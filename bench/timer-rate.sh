#!/usr/bin/env bash
# Ticks per second in a real window on an X server (Xvfb): the program's window against an idle
# window with the same 1 ms timer, side by side, and the program's CPU time per step against the
# bare step (the arithmetic and pixel writes alone, from orlenda-bench).
#   bench/timer-rate.sh [seconds] [rounds]   (default 5 s, 3 rounds; builds build/ when needed)
# The two windows take turns, round after round, so that a machine whose speed wanders affects
# both alike; the figures are the medians of the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
rounds="${2:-3}"
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target orlenda-timer-rate orlenda-bench -j"$(nproc)" >/dev/null

run() { xvfb-run -a -s "-screen 0 1280x1024x24" ./build/orlenda-timer-rate "$1" "$seconds" 2>/dev/null | tail -n 1; }
field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratios=() cpus=()
for ((round = 1; round <= rounds; ++round)); do
  idle="$(run idle)"
  model="$(run model)"
  echo "round $round: $idle"
  echo "round $round: $model"
  ratios+=("$(awk -v m="$(field "$model" rate)" -v i="$(field "$idle" rate)" 'BEGIN { print 100 * m / i }')")
  cpus+=("$(field "$model" cpu_per_tick_ms)")
done

bench="$(./build/orlenda-bench --benchmark_filter='^BM_BareStep' --benchmark_repetitions=3 \
  --benchmark_format=csv 2>/dev/null)"
bare_ms() { awk -F, -v name="$1" '$1 ~ name "_median\"?$" { print $4 / 1e6 }' <<<"$bench"; }
warm="$(bare_ms 'BM_BareStep')"
paced="$(bare_ms 'BM_BareStepAtTimerPace[^,]*')"

# Start-up: from the moment the program is started (the X server already up) to its first step.
startup="$(xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
  'echo "start_ns=$(date +%s%N)"; exec ./build/orlenda-timer-rate startup' 2>/dev/null)"
start_ns="$(sed -n 's/^start_ns=//p' <<<"$startup")"
first_ns="$(sed -n 's/.*first_tick_ns=//p' <<<"$startup")"

awk -v rate="$(printf '%s\n' "${ratios[@]}" | median)" \
    -v cpu="$(printf '%s\n' "${cpus[@]}" | median)" -v warm="$warm" -v paced="$paced" \
    -v startup_ms="$(( (first_ns - start_ns) / 1000000 ))" 'BEGIN {
  printf "rate against the idle timer: %.1f %%\n", rate
  printf "CPU per step in the window: %.3f ms\n", cpu
  printf "bare step, caches warm: %.3f ms; the window costs %.2f x that\n", warm, cpu / warm
  printf "bare step at the timer pace (asleep 1 ms between steps): %.3f ms; the window costs %.2f x that\n",
         paced, cpu / paced
  printf "start-up to the first step: %d ms\n", startup_ms
}'
