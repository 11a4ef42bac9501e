// The zlib module: decompress() of raw, zlib and gzip DEFLATE streams.
#include "py/runtime.h"
#include "lib/inflate/inflate.h"

static bool zlib_grow(zk_inflate_t *d, size_t min_extra) {
    // Grow by half the buffer (at least 256 bytes, or what one copy needs): fixed
    // 256-byte steps would copy the output over and over, quadratic in its size.
    // The buffer is shrunk to the output length at the end.
    size_t extra = d->dest_cap / 2 > 256 ? d->dest_cap / 2 : 256;
    if (extra < min_extra) {
        extra = min_extra;
    }
    size_t new_cap = d->dest_cap + extra;
    if (new_cap < d->dest_cap) {
        return false;
    }
    uint8_t *p = (uint8_t *)m_realloc_maybe(d->dest, new_cap, true);
    if (p == NULL) {
        return false;
    }
    d->dest = p;
    d->dest_cap = new_cap;
    return true;
}

static zk_obj_t zlib_decompress(size_t n_args, const zk_obj_t *args) {
    zk_buffer_info_t bufinfo;
    zk_get_buffer_raise(args[0], &bufinfo, ZK_BUFFER_READ);
    zk_int_t wbits = n_args > 1 ? zk_obj_get_int(args[1]) : 0;
    zk_inflate_t *d = (zk_inflate_t *)m_malloc0(sizeof(zk_inflate_t));
    d->src = (const uint8_t *)bufinfo.buf;
    d->src_end = d->src + bufinfo.len;
    d->dest_cap = (bufinfo.len + 15) & ~(size_t)15;
    if (d->dest_cap == 0) {
        d->dest_cap = 16;
    }
    d->dest = (uint8_t *)m_malloc_without_collect(d->dest_cap);
    d->grow = zlib_grow;
    zk_inflate_wrapper_t wrapper = wbits >= 16 ? ZK_INFLATE_GZIP : wbits >= 0 ? ZK_INFLATE_ZLIB : ZK_INFLATE_RAW;
    int st = zk_inflate(d, wrapper);
    uint8_t *out = d->dest;
    size_t out_len = d->dest_len;
    m_free(d);
    if (st < 0) {
        m_free(out);
        zk_raise_type_arg(&zk_type_ValueError, ZK_OBJ_NEW_SMALL_INT(st));
    }
    out = (uint8_t *)m_realloc_maybe(out, out_len == 0 ? 1 : out_len, false) ?: out;
    return zk_obj_new_bytearray_by_ref(out_len, out);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 2, zlib_decompress);

static const zk_rom_map_elem_t zlib_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_zlib)},
    {ZK_ROM_QSTR(ZK_QSTR_decompress), ZK_ROM_PTR(&zlib_decompress_obj)},
};
static ZK_DEFINE_CONST_DICT(zlib_globals, zlib_globals_table);

extern const zk_obj_module_t zk_module_zlib;
const zk_obj_module_t zk_module_zlib = {{&zk_type_module}, (zk_obj_dict_t *)&zlib_globals};
ZK_REGISTER_MODULE(ZK_QSTR_zlib, zk_module_zlib);
