#!/usr/bin/env bash
# The model on 64-bit Arm: cross-builds the model and its tests with Debian's cross compiler and
# arm64 packages (installing what is missing), and runs them under QEMU's user-mode emulator:
# every test on a processor with SVE and SVE2 (-cpu max: the sve2, sve and neon kernels, the
# window's step on the program's own extended real), then the kernels' choice and a lattice's
# runs on one with NEON alone (-cpu cortex-a72). The tests compare every state, largest state
# and white count with the window's step, as on x86-64.
#     tests/arm/run-on-arm.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-arm}"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
packages=(g++-aarch64-linux-gnu qemu-user libhwy-dev:arm64 libmpfr-dev:arm64 libgmp-dev:arm64
          googletest)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"
cmake -S . -B "$build" -DORLENDA_MODEL_ONLY=ON -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DORLENDA_QEMU_CPU=max >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ORLENDA_EXPECT_KERNELS=sve2,sve,neon ctest --output-on-failure -j"$jobs")

# Without SVE: NEON alone, chosen by itself.
ORLENDA_EXPECT_KERNELS=neon qemu-aarch64 -cpu cortex-a72 "$build/tests/model/orlenda-model-tests" \
  --gtest_filter='VectorKernelsTest.*:Kernels/VectorLatticeTest.RowsOnSeveralThreadsGiveTheSameBits/*:Kernels/VectorLatticeTest.BlocksOfStepsGiveTheBitsOfSingleSteps/*'
