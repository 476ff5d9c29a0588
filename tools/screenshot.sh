#!/usr/bin/env bash
# Starts the program under Xvfb, lets it run until the chart shows its line, and saves the
# window as docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target orlenda-model -j"$(nproc)" >/dev/null
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  ./build/orlenda-model & pid=$!
  wid="$(timeout 10 xdotool search --sync --onlyvisible --name "^Orlenda Model$" | head -n 1)"
  sleep "${1:-4}"
  import -window "$wid" docs/screenshot.png
  kill "$pid"
' _ "${1:-4}"
echo "saved docs/screenshot.png"
