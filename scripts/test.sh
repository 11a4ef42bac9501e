#!/bin/sh
# Builds everything and runs every test: the x86 tree, then the Cortex-M4F images with
# the Python tests on the emulated board.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null
cmake --build build-arm -j"$(nproc)"
ctest --test-dir build-arm --output-on-failure -j"$(nproc)"
