#!/bin/sh
# Fuzzes the .zkb loader (and runs what it accepts) with libFuzzer for the given seconds (default 180) and merges new
# coverage into tests/zkb/corpus (replayed by the zkb_fuzz_corpus ctest).
#   tests/zkb/fuzz.sh [SECONDS] [BUILD_DIR]
# As for the compiler fuzzer, the core comes from the normal (GCC) build of zkcore and clang
# instruments only the loader, the readers and the target. Seeds: the .zkb images of the
# language test programs, made with BUILD_DIR's zkb-cross.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
secs=${1:-180}
build=${2:-$root/build}
work=${ZK_FUZZ_WORK:-/tmp/zk-zkb-fuzz}
mkdir -p "$work/new" "$work/seeds" "$here/corpus"

make -C "$build" zkcore zkb-cross >/dev/null
for f in "$root"/tests/py/*/*.py; do
    n=$(basename "$f" .py)
    "$build/zkb-cross" "$f" -o "$work/seeds/$n.zkb" -s "$n.py" >/dev/null 2>&1 || true
done
clang++ -std=c++20 -m32 -msse2 -mfpmath=sse -g -O1 -fno-exceptions -fno-rtti \
    -fsanitize=fuzzer,undefined -fno-sanitize=alignment -fno-sanitize-recover=undefined \
    -I"$root" -I"$build" "$root/py/persistentcode.cpp" "$root/py/bcverify.cpp" "$root/py/reader.cpp" "$here/fuzz_zkb.cpp" \
    "$build/libzkcore.a" -lm -Wl,--allow-multiple-definition -o "$work/fuzz_zkb"

"$work/fuzz_zkb" -max_total_time="$secs" -max_len=4096 -timeout=10 -rss_limit_mb=1024 -close_fd_mask=1 \
    -artifact_prefix="$work/" "$work/new" "$here/corpus" "$work/seeds" || exit 1
# Edge coverage only, so that the kept corpus stays small.
"$work/fuzz_zkb" -merge=1 -use_counters=0 "$here/corpus" "$work/new" "$work/seeds" >/dev/null 2>&1
echo "corpus: $(ls "$here/corpus" | wc -l) files"
