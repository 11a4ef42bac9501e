// The aesio module: AES objects that encrypt and decrypt buffers in place.
#include "py/runtime.h"
#include "shared-module/aesio/aes.h"
#include "py/objtuple.h"

// Exposes AES to Python as a type that holds a key schedule context and a mode. The constructor
// and rekey both go through aesio_rekey, which validates the key and IV and then sets up the
// context. encrypt_into and decrypt_into share aesio_aes_process: it checks lengths against the
// current mode, copies the source into the destination and runs the cipher there. The mode can be
// changed later through the attribute, which leaves the context alone.
#define AES_MODE_ECB (1)
#define AES_MODE_CBC (2)
#define AES_MODE_CTR (6)

typedef struct _aesio_aes_obj_t {
    zk_obj_base_t base;
    aes_ctx_t ctx;
    int key_length;
    int mode;
    zk_obj_t counter;   // accepted and kept; no mode uses it
} aesio_aes_obj_t;

// Declared ahead of its definition because the constructor below needs its address.
extern const zk_obj_type_t aesio_aes_type;

static void aesio_check_key(const zk_buffer_info_t *key) {
    if (key->len != 16 && key->len != 24 && key->len != 32) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
}

// Returns the mode so that callers can check and assign in one statement; when it raises, the
// assignment never happens and the old mode stays.
static int aesio_check_mode(zk_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return (int)mode;
}

// The IV, if given, must be exactly one block; null means an all-zero block.
static const uint8_t *aesio_get_iv(zk_obj_t iv_obj) {
    if (iv_obj == ZK_OBJ_NULL || iv_obj == zk_const_none) {
        return NULL;
    }
    zk_buffer_info_t iv;
    zk_get_buffer_raise(iv_obj, &iv, ZK_BUFFER_READ);
    zk_arg_validate_length(iv.len, AES_BLOCKLEN, ZK_QSTR_IV);
    // Points into the caller's own buffer, so it is meant for immediate use and not for keeping.
    return (const uint8_t *)iv.buf;
}

// Every check runs before the first write to self, so a rejected key or IV leaves the previous key
// in force. The mode is not touched.
static void aesio_rekey(aesio_aes_obj_t *self, zk_obj_t key_obj, zk_obj_t iv_obj) {
    zk_buffer_info_t key;
    zk_get_buffer_raise(key_obj, &key, ZK_BUFFER_READ);
    aesio_check_key(&key);
    const uint8_t *iv = aesio_get_iv(iv_obj);
    self->key_length = (int)key.len;
    shared_module_aesio_init_ctx(&self->ctx, (const uint8_t *)key.buf, key.len, iv);
}

static zk_obj_t aesio_aes_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    // The order must match allowed_args, since these values index the parsed results.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const zk_arg_t allowed_args[] = {
        {ZK_QSTR_key, ZK_ARG_OBJ | ZK_ARG_REQUIRED, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_mode, ZK_ARG_INT, {.u_int = AES_MODE_ECB}},
        {ZK_QSTR_IV, ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_counter, ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_segment_size, ZK_ARG_INT, {.u_int = 8}},
    };
    zk_arg_val_t args[5];
    zk_arg_parse_all_kw_array(n_args, n_kw, all_args, 5, allowed_args, args);
    aesio_aes_obj_t *self = zk_obj_malloc(aesio_aes_obj_t, &aesio_aes_type);
    aesio_rekey(self, args[ARG_key].u_obj, args[ARG_IV].u_obj);
    // An unsupported mode raises after the key has been set up, but the new object has not been
    // returned yet, so nobody sees it half built.
    self->mode = aesio_check_mode(args[ARG_mode].u_int);
    self->counter = args[ARG_counter].u_obj;
    return ZK_OBJ_FROM_PTR(self);
}

static zk_obj_t aesio_aes_rekey(size_t n_args, const zk_obj_t *args) {
    aesio_aes_obj_t *self = ZK_OBJ_TO_PTR(args[0]);
    // args[0] is the object itself, so the IV is present only when n_args is 3.
    aesio_rekey(self, args[1], n_args > 2 ? args[2] : ZK_OBJ_NULL);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aesio_aes_rekey_obj, 2, 3, aesio_aes_rekey);

// Must run before the destination is written. For 24 bytes, ECB refuses because it wants exactly
// 16, CBC refuses because 24 % 16 is 8, and CTR accepts, having no block rule. An empty buffer
// passes in CBC and CTR but not in ECB.
static void aesio_check_lengths(aesio_aes_obj_t *self, size_t src_len, size_t dest_len) {
    if (src_len != dest_len) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    if (self->mode == AES_MODE_ECB && src_len != AES_BLOCKLEN) {
        zk_raise_ValueError(ZK_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    if (self->mode == AES_MODE_CBC && src_len % AES_BLOCKLEN != 0) {
        zk_raise_ValueError(ZK_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
}

static zk_obj_t aesio_aes_process(zk_obj_t self_in, zk_obj_t src_in, zk_obj_t dest_in, bool encrypt) {
    aesio_aes_obj_t *self = ZK_OBJ_TO_PTR(self_in);
    zk_buffer_info_t src, dest;
    zk_get_buffer_raise(src_in, &src, ZK_BUFFER_READ);
    zk_get_buffer_raise(dest_in, &dest, ZK_BUFFER_WRITE);
    aesio_check_lengths(self, src.len, dest.len);
    uint8_t *buf = (uint8_t *)dest.buf;
    // The ciphers work in place, so the data is moved to the destination first. memmove allows
    // source and destination to overlap or be the same buffer.
    memmove(buf, src.buf, src.len);
    switch (self->mode) {
        case AES_MODE_ECB:
            if (encrypt) {
                // No length is passed: the call handles a single block, which aesio_check_lengths
                // has guaranteed.
                shared_module_aesio_ecb_encrypt(&self->ctx, buf);
            } else {
                shared_module_aesio_ecb_decrypt(&self->ctx, buf);
            }
            break;
        case AES_MODE_CBC:
            if (encrypt) {
                shared_module_aesio_cbc_encrypt(&self->ctx, buf, dest.len);
            } else {
                shared_module_aesio_cbc_decrypt(&self->ctx, buf, dest.len);
            }
            break;
        // Only CTR can arrive here, as aesio_check_mode admits no fourth mode. CTR XORs the data
        // with a key stream, so one routine serves both directions.
        default:
            shared_module_aesio_ctr_xcrypt(&self->ctx, buf, dest.len);
            break;
    }
    return zk_const_none;
}

static zk_obj_t aesio_aes_encrypt_into(zk_obj_t self_in, zk_obj_t src, zk_obj_t dest) {
    return aesio_aes_process(self_in, src, dest, true);
}
static ZK_DEFINE_CONST_FUN_OBJ_3(aesio_aes_encrypt_into_obj, aesio_aes_encrypt_into);

static zk_obj_t aesio_aes_decrypt_into(zk_obj_t self_in, zk_obj_t src, zk_obj_t dest) {
    return aesio_aes_process(self_in, src, dest, false);
}
static ZK_DEFINE_CONST_FUN_OBJ_3(aesio_aes_decrypt_into_obj, aesio_aes_decrypt_into);

// dest carries both request and answer. A null dest[0] asks for a load and receives the value;
// ZK_OBJ_SENTINEL with a value in dest[1] asks for a store, and dest[0] is cleared to report it
// done. The new mode passes the same check as in the constructor.
static void aesio_aes_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    aesio_aes_obj_t *self = ZK_OBJ_TO_PTR(self_in);
    if (attr != ZK_QSTR_mode) {
        dest[1] = ZK_OBJ_SENTINEL;   // continue with the methods
        return;
    }
    if (dest[0] == ZK_OBJ_NULL) {
        dest[0] = ZK_OBJ_NEW_SMALL_INT(self->mode);
    } else if (dest[0] == ZK_OBJ_SENTINEL && dest[1] != ZK_OBJ_NULL) {
        self->mode = aesio_check_mode(zk_obj_get_int(dest[1]));
        dest[0] = ZK_OBJ_NULL;
    }
}

static const zk_rom_map_elem_t aesio_aes_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_rekey), ZK_ROM_PTR(&aesio_aes_rekey_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_encrypt_into), ZK_ROM_PTR(&aesio_aes_encrypt_into_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_decrypt_into), ZK_ROM_PTR(&aesio_aes_decrypt_into_obj)},
};
static ZK_DEFINE_CONST_DICT(aesio_aes_locals_dict, aesio_aes_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, ZK_QSTR_AES, ZK_TYPE_FLAG_NONE,
    make_new, aesio_aes_make_new,
    attr, aesio_aes_attr,
    locals_dict, &aesio_aes_locals_dict);

// Lists the lengths that aesio_check_key accepts; the two must be kept in step.
static ZK_DEFINE_CONST_TUPLE(aesio_key_size_obj, 3, ZK_ROM_INT(16), ZK_ROM_INT(24), ZK_ROM_INT(32));

static const zk_rom_map_elem_t aesio_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_aesio)},
    {ZK_ROM_QSTR(ZK_QSTR_AES), ZK_ROM_PTR(&aesio_aes_type)},
    {ZK_ROM_QSTR(ZK_QSTR_MODE_ECB), ZK_ROM_INT(AES_MODE_ECB)},
    {ZK_ROM_QSTR(ZK_QSTR_MODE_CBC), ZK_ROM_INT(AES_MODE_CBC)},
    {ZK_ROM_QSTR(ZK_QSTR_MODE_CTR), ZK_ROM_INT(AES_MODE_CTR)},
    {ZK_ROM_QSTR(ZK_QSTR_block_size), ZK_ROM_INT(AES_BLOCKLEN)},
    {ZK_ROM_QSTR(ZK_QSTR_key_size), ZK_ROM_PTR(&aesio_key_size_obj)},
};
static ZK_DEFINE_CONST_DICT(aesio_globals, aesio_globals_table);

// Gives the const object below external linkage, which C++ would otherwise make internal to this
// source.
extern const zk_obj_module_t zk_module_aesio;
const zk_obj_module_t zk_module_aesio = {{&zk_type_module}, (zk_obj_dict_t *)&aesio_globals};
ZK_REGISTER_MODULE(ZK_QSTR_aesio, zk_module_aesio);
