// The AES block cipher (FIPS-197) and the ECB, CBC and CTR modes (SP 800-38A).
#pragma once
#include <stddef.h>
#include <stdint.h>

#define AES_BLOCKLEN (16)

typedef struct _aes_ctx_t {
    uint8_t round_key[240];   // expanded key, up to 15 round keys
    uint8_t iv[AES_BLOCKLEN];
    int rounds;               // 10, 12 or 14
} aes_ctx_t;

void shared_module_aesio_init_ctx(aes_ctx_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);
void shared_module_aesio_ecb_encrypt(const aes_ctx_t *ctx, uint8_t *block);
void shared_module_aesio_ecb_decrypt(const aes_ctx_t *ctx, uint8_t *block);
void shared_module_aesio_cbc_encrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
void shared_module_aesio_cbc_decrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
void shared_module_aesio_ctr_xcrypt(aes_ctx_t *ctx, uint8_t *buf, size_t len);
