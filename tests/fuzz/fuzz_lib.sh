#!/bin/sh
# Fuzzes one library target with libFuzzer and merges new coverage into its corpus:
#   tests/fuzz/fuzz_lib.sh TARGET [SECONDS] [BUILD_DIR]      TARGET: inflate json msgpack numbers re usb
# inflate and usb (the device stack with the unit tests' recording controller) are self-contained and runs under AddressSanitizer. The others call into the
# interpreter core, taken from a normal (GCC) build of zkcore in BUILD_DIR: clang
# instruments the module sources that hold no type records (json, the regex engine) and
# UBSan checks them; AddressSanitizer is left out because exceptions leave frames by a
# register-restoring jump it cannot follow. Needs clang with libFuzzer for i386.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
target=$1
secs=${2:-120}
build=${3:-$root/build}
work=${ZK_FUZZ_WORK:-/tmp/zk-fuzz-$target}
mkdir -p "$work/new"
flags="-std=c++20 -m32 -msse2 -mfpmath=sse -g -O1 -fno-exceptions -fno-rtti -I$root -I$build"
case "$target" in
    inflate)
        # shellcheck disable=SC2086
        clang++ $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
            "$root/lib/inflate/inflate.cpp" "$here/fuzz_inflate.cpp" -o "$work/fuzz"
        ;;
    usb)
        # The stack's one call into the port (its default buffer allocator) is not used here.
        printf '#include <stddef.h>\nvoid *port_malloc(size_t, bool) { return 0; }\n' > "$work/port_stub.cpp"
        # shellcheck disable=SC2086
        clang++ $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
            "$root"/lib/usb/*.cpp "$root/tests/unit/usb/mock_dcd.cpp" "$here/fuzz_usb.cpp" "$work/port_stub.cpp" \
            -o "$work/fuzz"
        ;;
    json|msgpack|numbers|re)
        make -C "$build" zkcore >/dev/null 2>&1 || echo "fuzz_lib.sh: zkcore did not build; using it as it is" >&2
        # A private copy, so that a rebuild in BUILD_DIR during the link does not interfere.
        cp "$build/libzkcore.a" "$work/libzkcore.a"
        case "$target" in
            json) src="$root/extmod/modjson.cpp" ;;
            re) src="$root/extmod/re_compile.cpp $root/extmod/re_exec.cpp" ;;
            *) src="" ;;   # the decoder's file holds a type record: only the harness is instrumented
        esac
        # shellcheck disable=SC2086
        clang++ $flags -fsanitize=fuzzer,undefined -fno-sanitize=alignment -fno-sanitize-recover=undefined \
            $src "$here/fuzz_$target.cpp" "$work/libzkcore.a" -lm -lpthread \
            -Wl,--allow-multiple-definition -o "$work/fuzz"
        ;;
    *)
        echo "unknown target $target" >&2
        exit 2
        ;;
esac
"$work/fuzz" -max_total_time="$secs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" "$work/new" "$here/$target/corpus" || exit 1
"$work/fuzz" -merge=1 "$here/$target/corpus" "$work/new" >/dev/null 2>&1
echo "$target corpus: $(ls "$here/$target/corpus" | wc -l) files"
