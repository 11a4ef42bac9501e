#!/bin/sh
# Fuzzes the FAT module with libFuzzer: builds the target with clang, seeds the corpus from
# mkfs.fat/mtools images when it is empty, runs for the given seconds (default 120) and
# merges new coverage into tests/fat/corpus. Needs clang, dosfstools and mtools.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
secs=${1:-120}
work=${FAT_FUZZ_WORK:-/tmp/fat-fuzz}
mkdir -p "$work/new" "$work/seeds"

clang++ -std=c++20 -m32 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/lib/fat" "$root/lib/fat/ff.cpp" "$root/lib/fat/fat_mkfs.cpp" "$root/lib/fat/fat_unicode.cpp" \
    "$here/fuzz_mount.cpp" -o "$work/fat_fuzz"

# seed FILE SELECTOR: prefix the image with the selector byte, drop trailing zero bytes.
seed() {
    python3 - "$1" "$2" "$work/seeds/$(basename "$1").$2" <<'PY'
import sys
img = open(sys.argv[1], 'rb').read().rstrip(b'\0')
open(sys.argv[3], 'wb').write(bytes([int(sys.argv[2])]) + img)
PY
}

populate() {  # populate IMAGE_SPEC
    export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
    printf 'print("hi")\n' > "$work/a.txt"
    head -c 3000 /dev/urandom > "$work/b.bin"
    mmd -i "$1" ::/lib "::/lib/Sub Dir"
    mcopy -i "$1" "$work/a.txt" ::/code.py
    mcopy -i "$1" "$work/b.bin" "::/lib/A Long File Name.bin"
    mcopy -i "$1" "$work/a.txt" "::/lib/Sub Dir/ünïcode.txt"
    mlabel -i "$1" ::SEEDVOL
}

if [ -z "$(ls -A "$here/corpus" 2>/dev/null)" ]; then
    rm -f "$work"/*.img
    mkfs.fat -C "$work/small.img" 64 >/dev/null && populate "$work/small.img"
    seed "$work/small.img" 0; seed "$work/small.img" 16
    mkfs.fat -C -F 16 -s 1 "$work/f16.img" 4096 >/dev/null && populate "$work/f16.img"
    seed "$work/f16.img" 1; seed "$work/f16.img" 17
    mkfs.fat -C -F 32 -s 1 -f 1 "$work/f32.img" 34816 >/dev/null && populate "$work/f32.img"
    seed "$work/f32.img" 2; seed "$work/f32.img" 18
    # the board's drive: a partition table in block 0, FAT12 in blocks 1..256
    python3 -c "
import struct
mbr = bytearray(512); mbr[446:462] = bytes([0,255,255,255,6,255,255,255]) + struct.pack('<II', 1, 256)
mbr[510:512] = b'\x55\xaa'; open('$work/board.img','wb').write(mbr + bytes(256*512))"
    mkfs.fat --offset=1 -F 12 "$work/board.img" 128 >/dev/null && populate "$work/board.img@@512"
    seed "$work/board.img" 7; seed "$work/board.img" 23
    cp "$work"/seeds/* "$here/corpus/"
fi

"$work/fat_fuzz" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=400000 \
    -print_final_stats=1 "$work/new" "$here/corpus" || exit 1
# Keep the checked-in corpus small: only inputs that add coverage.
mkdir -p "$work/merged" && rm -f "$work/merged"/*
"$work/fat_fuzz" -merge=1 "$work/merged" "$here/corpus" "$work/new" >/dev/null 2>&1
rm -f "$here/corpus"/* && cp "$work/merged"/* "$here/corpus/"
echo "corpus: $(ls "$here/corpus" | wc -l) inputs"
