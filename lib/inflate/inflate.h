// DEFLATE decompressor (RFC 1951) with zlib (RFC 1950) and gzip (RFC 1952) wrappers.
// The output buffer is the back-reference window, so no separate dictionary is kept;
// the caller supplies a grow function for the output.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    ZK_INFLATE_OK = 0,
    ZK_INFLATE_DATA_ERROR = -3,      // malformed stream
    ZK_INFLATE_MEM_ERROR = -4,       // the output could not grow
    ZK_INFLATE_TRUNCATED = -5,       // input ended early
    ZK_INFLATE_HEADER_ERROR = -6,    // bad zlib/gzip header
    ZK_INFLATE_CHKSUM_ERROR = -9,    // checksum or length trailer mismatch
};

typedef enum {
    ZK_INFLATE_RAW,
    ZK_INFLATE_ZLIB,
    ZK_INFLATE_GZIP,
} zk_inflate_wrapper_t;

typedef struct _zk_inflate_huff_t {
    uint16_t count[16];     // codes of each length
    uint16_t symbol[288];   // symbols in canonical order
} zk_inflate_huff_t;

typedef struct _zk_inflate_t {
    const uint8_t *src;
    const uint8_t *src_end;
    uint32_t bitbuf;
    int bitcnt;
    uint8_t *dest;
    size_t dest_len;
    size_t dest_cap;
    // Grows the output to at least dest_len + min_extra bytes; returns false if it can't.
    bool (*grow)(struct _zk_inflate_t *d, size_t min_extra);
    void *ctx;
    zk_inflate_huff_t lit;
    zk_inflate_huff_t dist;
} zk_inflate_t;

// Decompresses d->src .. d->src_end into the output; returns ZK_INFLATE_OK or a negative status.
int zk_inflate(zk_inflate_t *d, zk_inflate_wrapper_t wrapper);

uint32_t zk_crc32(uint32_t crc, const uint8_t *data, size_t len);
uint32_t zk_adler32(uint32_t adler, const uint8_t *data, size_t len);
