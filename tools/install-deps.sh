#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when any is missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev libgl-dev libgmp-dev libmpfr-dev libhwy-dev python3
  libopenmpi-dev openmpi-bin procps
  slurmctld slurmd slurm-client munge
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool xclip x11-utils imagemagick fonts-dejavu-core libx11-dev
  desktop-file-utils appstream dpkg-dev file
  strace python3-pandas
  python3-dev pybind11-dev python3-numpy python3-pytest python3-pytest-timeout python3-tqdm
  python3-matplotlib python3-distributed python3-dask
  python3-venv python3-setuptools python3-wheel
  jupyter-nbconvert python3-ipykernel python3-nbformat
  python3-sphinx python3-myst-parser python3-numpydoc furo man-db groff-base
  emscripten chromium chromium-driver python3-selenium
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
