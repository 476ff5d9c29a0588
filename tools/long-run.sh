#!/usr/bin/env bash
# The long run: the window (offscreen) for 100,000 steps or the number given, built with
# AddressSanitizer and UndefinedBehaviorSanitizer, leak detection on, resident memory sampled.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLENDA_SANITIZE=ON >/dev/null
cmake --build build-asan --target orlenda-long-run -j"$(nproc)" >/dev/null
# A small quarantine: freed blocks held back for use-after-free checks would otherwise swell
# the resident set for reasons of the checker's own.
ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=4 ./build-asan/tests/orlenda-long-run "${1:-100000}"
