#!/usr/bin/env bash
# Ticks per second in a real window on an X server (Xvfb): the program's window against an idle
# window with the same 1 ms timer, side by side in one run, and the program's CPU time per step.
#   bench/timer-rate.sh [seconds]      (default 5; builds build/ first when needed)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target orlenda-timer-rate orlenda-bench -j"$(nproc)" >/dev/null

run() { xvfb-run -a -s "-screen 0 1280x1024x24" ./build/orlenda-timer-rate "$1" "$seconds" 2>/dev/null | tail -n 1; }
idle="$(run idle)"
model="$(run model)"
bare_ns="$(./build/orlenda-bench --benchmark_filter='^BM_BareStep$' --benchmark_format=csv 2>/dev/null \
  | awk -F, '/BM_BareStep/ { print $4 }')"

# Start-up: from the moment the program is started (the X server already up) to its first step.
startup="$(xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
  'echo "start_ns=$(date +%s%N)"; exec ./build/orlenda-timer-rate startup' 2>/dev/null)"
start_ns="$(sed -n 's/^start_ns=//p' <<<"$startup")"
first_ns="$(sed -n 's/.*first_tick_ns=//p' <<<"$startup")"

echo "$idle"
echo "$model"
field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1"; }
awk -v idle="$(field "$idle" rate)" -v model="$(field "$model" rate)" \
    -v cpu="$(field "$model" cpu_per_tick_ms)" -v bare="$bare_ns" \
    -v startup_ms="$(( (first_ns - start_ns) / 1000000 ))" 'BEGIN {
  printf "rate against the idle timer: %.1f %%\n", 100 * model / idle
  printf "CPU per step: %.3f ms; bare step (arithmetic and pixel writes): %.3f ms; ratio %.2f\n",
         cpu, bare / 1e6, cpu / (bare / 1e6)
  printf "start-up to the first step: %d ms\n", startup_ms
}'
