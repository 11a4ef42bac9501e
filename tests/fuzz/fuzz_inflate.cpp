// Fuzz target: arbitrary bytes through the DEFLATE decompressor with each wrapper. The
// decoder must end with a status, never read or write out of bounds; its output is capped.
#include "lib/inflate/inflate.h"
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

const size_t OUT_LIMIT = 4 * 1024 * 1024;

bool grow(zk_inflate_t *d, size_t min_extra) {
    size_t need = d->dest_len + min_extra;
    if (need > OUT_LIMIT) {
        return false;
    }
    size_t cap = d->dest_cap * 2 > need ? d->dest_cap * 2 : need;
    if (cap > OUT_LIMIT) {
        cap = OUT_LIMIT;
    }
    uint8_t *p = (uint8_t *)realloc(d->dest, cap);
    if (p == nullptr) {
        return false;
    }
    d->dest = p;
    d->dest_cap = cap;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const zk_inflate_wrapper_t wrappers[] = {ZK_INFLATE_RAW, ZK_INFLATE_ZLIB, ZK_INFLATE_GZIP};
    for (zk_inflate_wrapper_t w : wrappers) {
        zk_inflate_t d;
        memset(&d, 0, sizeof(d));
        d.src = data;
        d.src_end = data + size;
        d.grow = grow;
        int st = zk_inflate(&d, w);
        if (st > 0 || d.dest_len > d.dest_cap) {
            abort();
        }
        free(d.dest);
    }
    return 0;
}
