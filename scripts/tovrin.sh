#!/bin/sh
# Builds the simulated board and starts it in this terminal (options go to tovrin).
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tovrin
exec build/tovrin "$@"
