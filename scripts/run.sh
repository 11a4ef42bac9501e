#!/bin/sh
# Builds the interpreter and starts it (a REPL, or the script given as argument).
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target zarnik
exec build/zarnik "$@"
