// DEFLATE decoding with canonical Huffman tables decoded bit by bit, plus the zlib and
// gzip header and trailer checks. Every read is bounds-checked: corrupt input returns a
// status, never reads or writes outside the buffers.
#include "lib/inflate/inflate.h"
#include <string.h>

namespace {

// Decodes a raw, zlib or gzip DEFLATE stream from d->src into a growable output buffer. zk_inflate
// checks the wrapper header, lets Decoder::run take the blocks one after another until the last,
// then compares the trailer with a checksum of the output. The block readers share the bit buffer,
// the output and the two Huffman tables in zk_inflate_t; a dynamic block first borrows the lit
// table to read its own code lengths. err stays set once a read has failed, so several reads can
// share one check. Matches copy from earlier output, which must therefore stay in dest.
constexpr int MAX_BITS = 15;

// Jumps out of the decoder on error by returning through the call chain.
struct Decoder {
    zk_inflate_t *d;
    int err = ZK_INFLATE_OK;

    // Takes need bits, lowest first, and loads a byte only while too few are buffered, so fewer
    // than 8 are left over. With an empty buffer and the byte 0xB5, need 3 returns 5 and keeps
    // 0x16 with bitcnt 5. On truncated input it returns 0, so callers must check err.
    int bits(int need) {
        uint32_t val = d->bitbuf;
        while (d->bitcnt < need) {
            if (d->src >= d->src_end) {
                err = ZK_INFLATE_TRUNCATED;
                return 0;
            }
            val |= (uint32_t)(*d->src++) << d->bitcnt;
            d->bitcnt += 8;
        }
        d->bitbuf = val >> need;
        d->bitcnt -= need;
        return (int)(val & ((1u << need) - 1));
    }

    bool put(uint8_t b) {
        if (d->dest_len >= d->dest_cap && !d->grow(d, 1)) {
            err = ZK_INFLATE_MEM_ERROR;
            return false;
        }
        d->dest[d->dest_len++] = b;
        return true;
    }

    // Walks the code lengths from 1 bit up; first is the lowest code of the current length and
    // index the number of shorter codes. With lengths 2, 1, 3, 3 for symbols 0 to 3, the bits 110
    // match nothing at lengths 1 and 2, then reach code 6 with first 6 and index 2, which selects
    // symbol[2], symbol 2.
    int decode(const zk_inflate_huff_t *h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= MAX_BITS; len++) {
            code |= bits(1);
            if (err) {
                return -1;
            }
            int count = h->count[len];
            if (code - count < first) {
                return h->symbol[index + (code - first)];
            }
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        err = ZK_INFLATE_DATA_ERROR;   // ran out of codes
        return -1;
    }

    // Builds a table from code lengths; incomplete codes are allowed only for
    // single-code distance trees, over-subscribed ones never.
    bool build(zk_inflate_huff_t *h, const uint8_t *length, int n) {
        memset(h->count, 0, sizeof(h->count));
        for (int s = 0; s < n; s++) {
            h->count[length[s]]++;
        }
        if (h->count[0] == n) {
            return true;   // no codes: only an error if used
        }
        // Codes still unassigned at this length, doubled for each further bit. Three codes of
        // length 1 give 2 - 3 = -1, an over-subscribed set.
        int left = 1;
        for (int len = 1; len <= MAX_BITS; len++) {
            left <<= 1;
            left -= h->count[len];
            if (left < 0) {
                return false;
            }
        }
        uint16_t offs[MAX_BITS + 1];
        // Each length gets its own stretch of symbol, shorter lengths first and symbols in rising
        // order within it, the order decode relies on. Lengths 2, 1, 3, 3 give offsets 0, 1, 2 and
        // the order 1, 0, 2, 3.
        offs[1] = 0;
        for (int len = 1; len < MAX_BITS; len++) {
            offs[len + 1] = offs[len] + h->count[len];
        }
        for (int s = 0; s < n; s++) {
            if (length[s] != 0) {
                h->symbol[offs[length[s]]++] = (uint16_t)s;
            }
        }
        return true;
    }

    bool stored() {
        // bits() buffers no more than the rest of one byte, so this drops padding and src already
        // stands at the length field.
        d->bitbuf = 0;
        d->bitcnt = 0;   // discard to a byte boundary
        if (d->src_end - d->src < 4) {
            err = ZK_INFLATE_TRUNCATED;
            return false;
        }
        unsigned len = d->src[0] | (d->src[1] << 8);
        unsigned nlen = d->src[2] | (d->src[3] << 8);
        d->src += 4;
        if (len != (~nlen & 0xffff)) {
            err = ZK_INFLATE_DATA_ERROR;
            return false;
        }
        if ((size_t)(d->src_end - d->src) < len) {
            err = ZK_INFLATE_TRUNCATED;
            return false;
        }
        if (d->dest_cap - d->dest_len < len && !d->grow(d, len)) {
            err = ZK_INFLATE_MEM_ERROR;
            return false;
        }
        if (len > 0) {   // an empty stored block may come before any output exists
            memcpy(d->dest + d->dest_len, d->src, len);
        }
        d->dest_len += len;
        d->src += len;
        return true;
    }

    bool codes() {
        static const uint16_t len_base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
            35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
            3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uint16_t dist_base[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
            257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int symbol = decode(&d->lit);
            if (err) {
                return false;
            }
            if (symbol < 256) {
                if (!put((uint8_t)symbol)) {
                    return false;
                }
            } else if (symbol == 256) {
                return true;
            } else {
                // Symbol 266 becomes 9, a base of 13 plus one extra bit, so 13 or 14. The fixed
                // table also has codes for 286 and 287, which have no base and are refused here.
                symbol -= 257;
                if (symbol >= 29) {
                    err = ZK_INFLATE_DATA_ERROR;
                    return false;
                }
                size_t len = len_base[symbol] + bits(len_extra[symbol]);
                int ds = decode(&d->dist);
                // Also catches a failed read of the length's extra bits: err is still set, so
                // decode stopped at its first bit.
                if (err) {
                    return false;
                }
                if (ds >= 30) {
                    err = ZK_INFLATE_DATA_ERROR;
                    return false;
                }
                size_t dist = dist_base[ds] + bits(dist_extra[ds]);
                if (err) {
                    return false;
                }
                if (dist > d->dest_len) {
                    err = ZK_INFLATE_DATA_ERROR;   // reference before the start of output
                    return false;
                }
                if (d->dest_cap - d->dest_len < len && !d->grow(d, len)) {
                    err = ZK_INFLATE_MEM_ERROR;
                    return false;
                }
                // Computed after grow, so a buffer that moved is followed. With dist 1 and len 5
                // the loop repeats the last byte five times.
                uint8_t *out = d->dest + d->dest_len;
                const uint8_t *from = out - dist;
                for (size_t i = 0; i < len; i++) {
                    out[i] = from[i];   // byte by byte: the copy may overlap itself
                }
                d->dest_len += len;
            }
        }
    }

    bool fixed() {
        uint8_t lengths[288];
        int s = 0;
        for (; s < 144; s++) lengths[s] = 8;
        for (; s < 256; s++) lengths[s] = 9;
        for (; s < 280; s++) lengths[s] = 7;
        for (; s < 288; s++) lengths[s] = 8;
        // Rebuilt for each fixed block, as a dynamic block overwrites the same tables. The result
        // needs no check: 24 codes of 7 bits, 152 of 8 and 112 of 9 fill the code space exactly.
        build(&d->lit, lengths, 288);
        for (s = 0; s < 30; s++) lengths[s] = 5;
        build(&d->dist, lengths, 30);
        return codes();
    }

    bool dynamic() {
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint8_t lengths[288 + 30];
        int nlen = bits(5) + 257;
        int ndist = bits(5) + 1;
        int ncode = bits(4) + 4;
        if (err) {
            return false;
        }
        // The fields can reach 288 and 32, but the base tables end at symbol 285 and distance 29.
        // The sum, at most 316, then fits in lengths.
        if (nlen > 286 || ndist > 30) {
            err = ZK_INFLATE_DATA_ERROR;
            return false;
        }
        int index;
        for (index = 0; index < ncode; index++) {
            lengths[order[index]] = (uint8_t)bits(3);
        }
        for (; index < 19; index++) {
            lengths[order[index]] = 0;
        }
        if (err) {
            return false;
        }
        // The code for the lengths sits in lit for now. build keeps its own copy, so lengths can
        // be refilled below and lit rebuilt afterwards.
        if (!build(&d->lit, lengths, 19)) {
            err = ZK_INFLATE_DATA_ERROR;
            return false;
        }
        index = 0;
        // Literal and distance lengths form one sequence, so a repeat may run across the boundary
        // at nlen.
        while (index < nlen + ndist) {
            int symbol = decode(&d->lit);
            if (err) {
                return false;
            }
            if (symbol < 16) {
                lengths[index++] = (uint8_t)symbol;
            } else {
                int len = 0;
                int rep;
                // 16 repeats the previous length 3 to 6 times; 17 and 18 write 3 to 10 and 11 to
                // 138 zeros.
                if (symbol == 16) {
                    if (index == 0) {
                        err = ZK_INFLATE_DATA_ERROR;
                        return false;
                    }
                    len = lengths[index - 1];
                    rep = 3 + bits(2);
                } else if (symbol == 17) {
                    rep = 3 + bits(3);
                } else {
                    rep = 11 + bits(7);
                }
                if (err) {
                    return false;
                }
                if (index + rep > nlen + ndist) {
                    err = ZK_INFLATE_DATA_ERROR;
                    return false;
                }
                while (rep--) {
                    lengths[index++] = (uint8_t)len;
                }
            }
        }
        if (lengths[256] == 0) {
            err = ZK_INFLATE_DATA_ERROR;   // no end-of-block code
            return false;
        }
        if (!build(&d->lit, lengths, nlen) || !build(&d->dist, lengths + nlen, ndist)) {
            err = ZK_INFLATE_DATA_ERROR;
            return false;
        }
        return codes();
    }

    int run() {
        int last;
        do {
            last = bits(1);
            int type = bits(2);
            if (err) {
                return err;
            }
            bool ok;
            if (type == 0) {
                ok = stored();
            } else if (type == 1) {
                ok = fixed();
            } else if (type == 2) {
                ok = dynamic();
            } else {
                err = ZK_INFLATE_DATA_ERROR;
                ok = false;
            }
            if (!ok) {
                return err ? err : ZK_INFLATE_DATA_ERROR;
            }
        } while (!last);
        // Give back whole unused bytes so the trailer can be read.
        while (d->bitcnt >= 8) {
            d->src--;
            d->bitcnt -= 8;
        }
        d->bitbuf = 0;
        d->bitcnt = 0;
        return ZK_INFLATE_OK;
    }
};

uint32_t read_be32(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
uint32_t read_le32(const uint8_t *p) {
    return ((uint32_t)p[3] << 24) | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

// Works on a local p, so d->src moves only after the whole header is accepted. The optional fields
// follow the fixed 10 bytes in the order tested here.
int parse_gzip_header(zk_inflate_t *d) {
    const uint8_t *p = d->src, *end = d->src_end;
    if (end - p < 10 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8) {
        return ZK_INFLATE_HEADER_ERROR;
    }
    uint8_t flg = p[3];
    if (flg & 0xe0) {
        return ZK_INFLATE_HEADER_ERROR;
    }
    p += 10;
    if (flg & 4) {   // FEXTRA
        if (end - p < 2) {
            return ZK_INFLATE_HEADER_ERROR;
        }
        size_t xlen = p[0] | (p[1] << 8);
        p += 2;
        if ((size_t)(end - p) < xlen) {
            return ZK_INFLATE_HEADER_ERROR;
        }
        p += xlen;
    }
    for (int f = 8; f <= 16; f <<= 1) {   // FNAME, FCOMMENT: NUL-terminated
        if (flg & f) {
            while (p < end && *p) {
                p++;
            }
            if (p >= end) {
                return ZK_INFLATE_HEADER_ERROR;
            }
            p++;
        }
    }
    if (flg & 2) {   // FHCRC
        if (end - p < 2) {
            return ZK_INFLATE_HEADER_ERROR;
        }
        p += 2;
    }
    d->src = p;
    return ZK_INFLATE_OK;
}

}  // namespace

namespace {
struct Crc32Table {
    uint32_t t[256];
    constexpr Crc32Table() : t() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
    }
};
constexpr Crc32Table crc_table;
}  // namespace

// The inversions at both ends cancel between calls, so data can be fed in pieces: start with 0 and
// pass the previous result back.
uint32_t zk_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    crc = ~crc;
    for (size_t i = 0; i < len; i++) {
        crc = crc_table.t[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    }
    return ~crc;
}

// a sums the bytes and b sums the successive values of a; the start value is 1. The single byte 97
// gives 98 in both, so 0x00620062.
uint32_t zk_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    uint32_t a = adler & 0xffff, b = adler >> 16;
    while (len > 0) {
        size_t n = len < 5552 ? len : 5552;   // keeps the sums below 2^32
        len -= n;
        while (n--) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

// dest_len is not reset here, so bytes already in dest serve as match history and count in the
// checksum. After success src stands just past the stream and its trailer.
int zk_inflate(zk_inflate_t *d, zk_inflate_wrapper_t wrapper) {
    d->bitbuf = 0;
    d->bitcnt = 0;
    if (wrapper == ZK_INFLATE_ZLIB) {
        if (d->src_end - d->src < 2) {
            return ZK_INFLATE_HEADER_ERROR;
        }
        uint8_t cmf = d->src[0], flg = d->src[1];
        // 0x78 0x9C passes: method 8, window code 7, no preset dictionary, and 0x789C is 30876 =
        // 31 * 996.
        if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20)) {
            return ZK_INFLATE_HEADER_ERROR;
        }
        d->src += 2;
    } else if (wrapper == ZK_INFLATE_GZIP) {
        int r = parse_gzip_header(d);
        if (r != ZK_INFLATE_OK) {
            return r;
        }
    }
    Decoder dec{d};
    int r = dec.run();
    if (r != ZK_INFLATE_OK) {
        return r;
    }
    if (wrapper == ZK_INFLATE_ZLIB) {
        if (d->src_end - d->src < 4) {
            return ZK_INFLATE_TRUNCATED;
        }
        if (read_be32(d->src) != zk_adler32(1, d->dest, d->dest_len)) {
            return ZK_INFLATE_CHKSUM_ERROR;
        }
        d->src += 4;
    } else if (wrapper == ZK_INFLATE_GZIP) {
        if (d->src_end - d->src < 8) {
            return ZK_INFLATE_TRUNCATED;
        }
        // The trailer holds the length modulo 2^32, hence the cast.
        if (read_le32(d->src) != zk_crc32(0, d->dest, d->dest_len) || read_le32(d->src + 4) != (uint32_t)d->dest_len) {
            return ZK_INFLATE_CHKSUM_ERROR;
        }
        d->src += 8;
    }
    return ZK_INFLATE_OK;
}
