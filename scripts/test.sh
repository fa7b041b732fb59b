#!/usr/bin/env bash
# Installs what the build needs from Debian, builds the system with gcc
# (the default preset), builds the asan preset and runs every test (the fuzz
# corpora are replayed as label fuzz), then the tsan build of the threaded
# suites. CI runs exactly this.
set -euo pipefail
cd "$(dirname "$0")/.."

# Build: compilers (clang with its sanitizer runtimes for the asan and tsan
# builds: their test files compile in about half gcc's time), GoogleTest and
# the libraries the system links.
# Tests: pixman for reference drawings, fonts for the text engines, the
# shell tools the installer runs on the simulated board, ImageMagick and
# pngcheck for image fixtures, Google Benchmark for the benchmarks, gtkwave's
# converters for the performance recorder's waveform dump, cmp for the
# recording store's round trips, sox for test tones, edid-decode for the
# published display timings, libavutil's FIFO for the ring benchmark, ffmpeg
# for AC-3 test streams, GNU time for the install benchmark's peak memory.
packages=(
  cmake g++ clang libclang-rt-dev make pkg-config libgtest-dev libgmock-dev
  libtinyxml-dev libtar-dev zlib1g-dev libfreetype-dev libotf-dev
  libpixman-1-dev fonts-dejavu-core fonts-wqy-microhei fonts-terminus-otb
  xz-utils tar util-linux coreutils bzip2 squashfs-tools mtd-utils
  libpng-dev fonts-tlwg-loma-ttf fonts-lohit-deva libharfbuzz-bin
  wget python3 python3-pyftpdlib
  imagemagick pngcheck libbenchmark-dev gtkwave diffutils sox
  edid-decode libavutil-dev ffmpeg time udftools libdvdread-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The gcc build of the system's libraries and programs (the sanitizer builds
# compile every test): the default preset without debug information, which
# a warning check does not need. Warnings are errors in every preset.
cmake --preset default-system
cmake --build --preset default-system -j"$(nproc)"

# Line tables only (-g1): sanitizer reports keep their file and line, and
# the build costs a sixth less than with full debug information. Test files
# compiled 32 to a unit: the test executables build in two thirds of the
# time of eight to a unit.
build_options=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DOMBRELT_UNITY_BATCH=32)

cmake --preset asan "${build_options[@]}"
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)"

# ThreadSanitizer over the suites that start threads (OMBRELT_TSAN_SUITES in
# tests/CMakeLists.txt): a build of only those suites, run as label tsan.
cmake --preset tsan "${build_options[@]}"
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan -j"$(nproc)"
