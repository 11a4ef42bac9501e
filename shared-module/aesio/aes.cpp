// AES with the standard S-boxes and key expansion; byte-oriented, no lookup tables
// beyond the two S-boxes, so it stays small on the microcontroller.
#include "shared-module/aesio/aes.h"
#include <string.h>

namespace {

// Encrypts and decrypts 16-byte blocks in place and builds the CBC and CTR modes on top of that. A
// context is first initialised from a key, which expands it into one 16-byte round key per round
// plus one; the block functions then only read the context. CBC and CTR also use its iv field as
// running state, so successive calls continue the same stream and the order of calls matters. CTR
// needs only the encrypting direction, whereas CBC needs both.
constexpr uint8_t sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Derives the inverse table at compile time by swapping index and value: sbox[0] is 0x63, so
// t[0x63] is 0. Every slot gets filled because no value occurs twice in sbox.
struct InvSbox {
    uint8_t t[256];
    constexpr InvSbox() : t() {
        for (int i = 0; i < 256; i++) {
            t[sbox[i]] = (uint8_t)i;
        }
    }
};
constexpr InvSbox inv_sbox;

// Doubles a value in the AES field GF(2^8). When the top bit is shifted out, 0x1b is folded back
// in: 0x80 becomes 0x1b.
inline uint8_t xtime(uint8_t x) {
    return (uint8_t)((x << 1) ^ (((x >> 7) & 1) * 0x1b));
}

// Field multiplication by shift and add, where adding is XOR. For mul(0x80, 3), r takes 0x80, x
// doubles to 0x1b, and r ends as 0x9b.
inline uint8_t mul(uint8_t x, uint8_t y) {
    uint8_t r = 0;
    while (y) {
        if (y & 1) {
            r ^= x;
        }
        x = xtime(x);
        y >>= 1;
    }
    return r;
}

// XOR undoes itself, so encryption and decryption share this step.
void add_round_key(int round, uint8_t *state, const uint8_t *rk) {
    for (int i = 0; i < 16; i++) {
        state[i] ^= rk[round * 16 + i];
    }
}

void sub_bytes(uint8_t *s) {
    for (int i = 0; i < 16; i++) s[i] = sbox[s[i]];
}

void inv_sub_bytes(uint8_t *s) {
    for (int i = 0; i < 16; i++) s[i] = inv_sbox.t[s[i]];
}

// The state is column-major: byte r of column c is s[4c + r].
void shift_rows(uint8_t *s) {
    // Row r rotates left by r columns, for example t[1] = s[5]. The copy is needed because writing
    // into s directly would destroy bytes still to be read.
    uint8_t t[16];
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            t[4 * c + r] = s[4 * ((c + r) % 4) + r];
        }
    }
    memcpy(s, t, 16);
}

void inv_shift_rows(uint8_t *s) {
    uint8_t t[16];
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            // The same index pair as in shift_rows() with source and target swapped, so s[1] goes
            // back to t[5].
            t[4 * ((c + r) % 4) + r] = s[4 * c + r];
        }
    }
    memcpy(s, t, 16);
}

void mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        // The old column is saved because each output byte depends on all four inputs.
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        // Expands to 2*a0 ^ 3*a1 ^ a2 ^ a3 with a single doubling. The column db 13 53 45 gives
        // all = de and xtime(c8) = 8b, so the first byte becomes 8e.
        col[0] ^= all ^ xtime(a0 ^ a1);
        col[1] ^= all ^ xtime(a1 ^ a2);
        col[2] ^= all ^ xtime(a2 ^ a3);
        col[3] ^= all ^ xtime(a3 ^ a0);
    }
}

void inv_mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // The inverse matrix has larger coefficients, so it uses the general mul() and costs more
        // than the forward step.
        col[0] = mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9);
        col[1] = mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13);
        col[2] = mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11);
        col[3] = mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14);
    }
}

void key_expansion(uint8_t *rk, const uint8_t *key, int nk, int rounds) {
    static const uint8_t rcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
    memcpy(rk, key, 4 * nk);
    // Counted in 4-byte words: 44, 52 or 60 for 10, 12 or 14 rounds. Sixty words are 240 bytes,
    // exactly the size of round_key.
    int total = 4 * (rounds + 1);
    for (int i = nk; i < total; i++) {
        uint8_t t[4];
        memcpy(t, rk + 4 * (i - 1), 4);
        if (i % nk == 0) {
            // t[0] is overwritten first, yet its old value is needed for t[3] after the rotation.
            uint8_t u = t[0];
            // i starts at nk, so i / nk is at least 1 and rcon[0] is not read; a 16-byte key
            // reaches rcon[10] at i = 40.
            t[0] = (uint8_t)(sbox[t[1]] ^ rcon[i / nk]);
            t[1] = sbox[t[2]];
            t[2] = sbox[t[3]];
            t[3] = sbox[u];
        } else if (nk > 6 && i % nk == 4) {
            for (int k = 0; k < 4; k++) t[k] = sbox[t[k]];
        }
        for (int k = 0; k < 4; k++) {
            rk[4 * i + k] = rk[4 * (i - nk) + k] ^ t[k];
        }
    }
}

void xor_block(uint8_t *dst, const uint8_t *src) {
    for (int i = 0; i < AES_BLOCKLEN; i++) dst[i] ^= src[i];
}

}  // namespace

void shared_module_aesio_init_ctx(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    memset(ctx, 0, sizeof(*ctx));
    // key_len must be 16, 24 or 32 and is not checked here. Those lengths give nk 4, 6 or 8 and
    // 10, 12 or 14 rounds.
    int nk = (int)(key_len / 4);
    ctx->rounds = nk + 6;
    key_expansion(ctx->round_key, key, nk, ctx->rounds);
    // Without an iv the field keeps the zeros from memset; the ECB functions do not read it.
    if (iv != NULL) {
        memcpy(ctx->iv, iv, AES_BLOCKLEN);
    }
}

void shared_module_aesio_ecb_encrypt(const aes_ctx_t *ctx, uint8_t *s) {
    add_round_key(0, s, ctx->round_key);
    for (int round = 1; round < ctx->rounds; round++) {
        sub_bytes(s);
        shift_rows(s);
        mix_columns(s);
        add_round_key(round, s, ctx->round_key);
    }
    // The last round leaves out mix_columns(), which is why it stands outside the loop.
    sub_bytes(s);
    shift_rows(s);
    add_round_key(ctx->rounds, s, ctx->round_key);
}

void shared_module_aesio_ecb_decrypt(const aes_ctx_t *ctx, uint8_t *s) {
    add_round_key(ctx->rounds, s, ctx->round_key);
    for (int round = ctx->rounds - 1; round > 0; round--) {
        inv_shift_rows(s);
        inv_sub_bytes(s);
        // The round key goes in before inv_mix_columns(), the exact reverse of encryption.
        // Swapping the two would require transformed round keys.
        add_round_key(round, s, ctx->round_key);
        inv_mix_columns(s);
    }
    inv_shift_rows(s);
    inv_sub_bytes(s);
    add_round_key(0, s, ctx->round_key);
}

void shared_module_aesio_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    const uint8_t *prev = ctx->iv;
    // Works in whole blocks, so len must be a multiple of 16; a length of 20 would touch bytes 16
    // to 31.
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        xor_block(buf + i, prev);
        shared_module_aesio_ecb_encrypt(ctx, buf + i);
        // The ciphertext just written serves as the next chaining value, so no copy is needed.
        prev = buf + i;
    }
    if (len > 0) {
        // Saving the last ciphertext block lets the next call carry on the chain. With len 0 the
        // iv stays as it was.
        memcpy(ctx->iv, prev, AES_BLOCKLEN);
    }
}

void shared_module_aesio_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    uint8_t prev[AES_BLOCKLEN], cur[AES_BLOCKLEN];
    memcpy(prev, ctx->iv, AES_BLOCKLEN);
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        // Decrypting in place destroys the ciphertext, which the next block still needs for its
        // XOR, so it is saved first.
        memcpy(cur, buf + i, AES_BLOCKLEN);
        shared_module_aesio_ecb_decrypt(ctx, buf + i);
        xor_block(buf + i, prev);
        memcpy(prev, cur, AES_BLOCKLEN);
    }
    if (len > 0) {
        memcpy(ctx->iv, prev, AES_BLOCKLEN);
    }
}

// Encrypts and decrypts alike, and len may be any number of bytes. Unused keystream is discarded
// at the end of a call: 20 bytes consume two counter values and the next call starts with the
// third. Splitting a message therefore matches a single call only if each piece but the last is a
// multiple of 16 bytes.
void shared_module_aesio_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len) {
    uint8_t keystream[AES_BLOCKLEN];
    size_t used = AES_BLOCKLEN;   // a fresh counter block at the start of every call
    for (size_t i = 0; i < len; i++) {
        if (used == AES_BLOCKLEN) {
            memcpy(keystream, ctx->iv, AES_BLOCKLEN);
            shared_module_aesio_ecb_encrypt(ctx, keystream);
            for (int k = AES_BLOCKLEN - 1; k >= 0; k--) {   // 128-bit big-endian increment
                // The loop stops at the first byte that does not wrap to zero, so a counter ending
                // in 00 ff becomes 01 00.
                if (++ctx->iv[k] != 0) {
                    break;
                }
            }
            used = 0;
        }
        buf[i] ^= keystream[used++];
    }
}
