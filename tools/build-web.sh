#!/usr/bin/env bash
# Builds the web page into <build folder>/page (default build-web): GMP and MPFR for WebAssembly
# once (tools/build-wasm-libraries.sh, cached outside the clone), then the page's module.
#   tools/build-web.sh [build folder] [folder of the desktop build, for the page's tests]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-web}"
reference="${2:-build}"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
prefix="$(tools/build-wasm-libraries.sh)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/wasm32-emscripten.cmake" -DORLENDA_WASM_PREFIX="$prefix" \
  -DORLENDA_REFERENCE_BUILD="$(cd "$(dirname "$reference")" && pwd)/$(basename "$reference")" >/dev/null
cmake --build "$build" -j"$(nproc)"
