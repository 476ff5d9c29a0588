#!/usr/bin/env bash
# The program on 64-bit Arm: cross-builds the model, the window, orlenda-experiment and their
# tests with Debian's cross compiler and arm64 packages (installing what is missing), and runs
# them under QEMU's user-mode emulator (the model's longest tests with a quarter of their random
# cases: ORLENDA_WORK_SHARE): every test on a processor with SVE and SVE2 (-cpu max:
# the sve2, sve and neon kernels, the window's step on the program's own extended real, the
# number texts, totals files and statistics), then the kernels' choice and a lattice's runs on
# one with NEON alone (-cpu cortex-a72); then studies made on both processors, whose files must
# be the same byte for byte (same-files-as-x86.sh, with the x86-64 build's program).
#     tests/arm/run-on-arm.sh [Arm build directory] [x86-64 build directory]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-arm}"
x86_build="${2:-build}"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
packages=(g++-aarch64-linux-gnu qemu-user libhwy-dev:arm64 libmpfr-dev:arm64 libgmp-dev:arm64
          googletest qt6-base-dev:arm64 qt6-svg-dev:arm64)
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
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DORLENDA_QEMU_CPU=max >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ORLENDA_EXPECT_KERNELS=sve2,sve,neon QT_QPA_PLATFORM=offscreen ORLENDA_WORK_SHARE=4 \
   ctest --output-on-failure -j"$jobs")

# Without SVE: NEON alone, chosen by itself.
ORLENDA_EXPECT_KERNELS=neon qemu-aarch64 -cpu cortex-a72 "$build/tests/model/orlenda-model-tests" \
  --gtest_filter='VectorKernelsTest.*:Kernels/VectorLatticeTest.RowsOnSeveralThreadsGiveTheSameBits/*:Kernels/VectorLatticeTest.BlocksOfStepsGiveTheBitsOfSingleSteps/*'

tests/arm/same-files-as-x86.sh "$x86_build" "$build"
