#!/bin/sh
# Fuzzes lexer + parser + compiler with libFuzzer for the given seconds (default 180) and
# merges new coverage into tests/fuzz/compile/corpus.
# The core's type records need GCC, so the core comes from a normal (GCC) build of the
# zkcore library, and clang instruments only the front end and the target:
#   tests/fuzz/fuzz_compile.sh [SECONDS] [BUILD_DIR]
# AddressSanitizer is left out: exceptions leave frames by a register-restoring jump that
# it cannot follow, and the collected heap hides block overruns from it anyway.
# Needs clang (libFuzzer) and a configured, built zkcore in BUILD_DIR. Extra sources for
# the link may be given in ZK_FUZZ_EXTRA_SRC.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
secs=${1:-180}
build=${2:-$root/build}
work=${ZK_FUZZ_WORK:-/tmp/zk-compile-fuzz}
mkdir -p "$work/new"

if ! make -C "$build" zkcore >/dev/null 2>&1; then
    echo "fuzz.sh: zkcore did not build; using the library as it is" >&2
fi
front="$root/py/lexer.cpp $root/py/parse.cpp $root/py/reader.cpp"
# ZK_FUZZ_FRONT_ONLY=1 leaves the compiler out (lexer and parser only).
[ -n "${ZK_FUZZ_FRONT_ONLY:-}" ] || for f in compile.cpp scope.cpp emitbc.cpp emitglue.cpp; do
    # Compiler sources without type records can be instrumented too.
    if [ -f "$root/py/$f" ] && ! grep -q ZK_DEFINE_CONST_OBJ_TYPE "$root/py/$f"; then
        front="$front $root/py/$f"
    fi
done
# shellcheck disable=SC2086
clang++ -std=c++20 -m32 -msse2 -mfpmath=sse -g -O1 -fno-exceptions -fno-rtti \
    -fsanitize=fuzzer,undefined -fno-sanitize=alignment -fno-sanitize-recover=undefined \
    -DZK_FUZZ_ABORT_ON_ASSERT -I"$root" -I"$build" $front ${ZK_FUZZ_EXTRA_SRC:-} "$here/fuzz_compile.cpp" \
    "$build/libzkcore.a" -lm -Wl,--allow-multiple-definition -o "$work/fuzz_compile"

"$work/fuzz_compile" -max_total_time="$secs" -max_len=2048 -timeout=10 -rss_limit_mb=1024 \
    -dict="$here/python.dict" -artifact_prefix="$work/" "$work/new" "$here/compile/corpus" || exit 1
# Edge coverage only, so that the kept corpus stays small.
"$work/fuzz_compile" -merge=1 -use_counters=0 "$here/compile/corpus" "$work/new" >/dev/null 2>&1
echo "corpus: $(ls "$here/compile/corpus" | wc -l) files"
