#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests: the Release build with the
# end-to-end test of the real program, then the web page (WebAssembly: the model's tests under
# Node.js, the page in headless Chromium against this build's run), then the tests again built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then the program cross-built for 64-bit
# Arm under QEMU (its files compared with this build's byte for byte). Exits non-zero when
# anything fails.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" -LE long)

tools/build-web.sh build-web build
(cd build-web && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLENDA_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" -LE "e2e|long|slurm")

tests/arm/run-on-arm.sh build-arm build
