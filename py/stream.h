// The native stream protocol (read, write, control) shared by files, serial ports,
// UARTs and in-memory files, and the Python methods written once against it.
#pragma once
#include "py/obj.h"

#define ZK_STREAM_ERROR ((zk_uint_t)-1)

// Control requests.
#define ZK_STREAM_FLUSH (1)
#define ZK_STREAM_SEEK (2)
#define ZK_STREAM_POLL (3)
#define ZK_STREAM_CLOSE (4)
#define ZK_STREAM_TIMEOUT (5)
#define ZK_STREAM_GET_OPTS (6)
#define ZK_STREAM_SET_OPTS (7)
#define ZK_STREAM_GET_DATA_OPTS (8)
#define ZK_STREAM_SET_DATA_OPTS (9)
#define ZK_STREAM_GET_FILENO (10)
#define ZK_STREAM_GET_BUFFER_SIZE (11)

#define ZK_STREAM_POLL_RD (0x0001)
#define ZK_STREAM_POLL_WR (0x0004)
#define ZK_STREAM_POLL_ERR (0x0008)
#define ZK_STREAM_POLL_HUP (0x0010)
#define ZK_STREAM_POLL_NVAL (0x0020)

// Operations requested from zk_get_stream_raise.
#define ZK_STREAM_OP_READ (1)
#define ZK_STREAM_OP_WRITE (2)
#define ZK_STREAM_OP_IOCTL (4)

// Flags of zk_stream_rw.
#define ZK_STREAM_RW_READ (0)
#define ZK_STREAM_RW_WRITE (2)
#define ZK_STREAM_RW_ONCE (1)

#define ZK_EAGAIN (11)

// The argument of ZK_STREAM_SEEK; the resulting position comes back in offset.
struct zk_stream_seek_t {
    zk_int_t offset;
    int whence;
};

typedef struct _zk_stream_p_t {
    uint16_t name;   // qstr: the protocol identifier
    zk_uint_t (*read)(zk_obj_t obj, void *buf, zk_uint_t size, int *errcode);
    zk_uint_t (*write)(zk_obj_t obj, const void *buf, zk_uint_t size, int *errcode);
    zk_uint_t (*ioctl)(zk_obj_t obj, zk_uint_t request, uintptr_t arg, int *errcode);
    uint8_t is_text : 1;
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
} zk_stream_p_t;

// The protocol record of obj, or null.
const zk_stream_p_t *zk_get_stream(zk_const_obj_t obj);
// The protocol record; OSError "stream operation not supported" if absent or lacking ops.
const zk_stream_p_t *zk_get_stream_raise(zk_obj_t obj, int ops);

zk_uint_t zk_stream_rw(zk_obj_t stream, void *buf, zk_uint_t size, int *errcode, byte flags);
#define zk_stream_write_exactly(stream, buf, size, err) zk_stream_rw(stream, (byte *)(buf), size, err, ZK_STREAM_RW_WRITE)
#define zk_stream_read_exactly(stream, buf, size, err) zk_stream_rw(stream, buf, size, err, ZK_STREAM_RW_READ)
// Python-level write result: the count, None on EAGAIN, else OSError.
zk_obj_t zk_stream_write(zk_obj_t self_in, const void *buf, size_t len, byte flags);
// Printer sink writing through the stream in `data`.
void zk_stream_write_adaptor(void *self, const char *buf, size_t len);
zk_obj_t zk_stream_close(zk_obj_t stream);
zk_int_t zk_stream_seek(zk_obj_t stream, zk_int_t offset, int whence, int *errcode);

// Line iteration of a stream type (ZK_TYPE_FLAG_ITER_IS_STREAM).
zk_obj_t zk_stream_unbuffered_iter(zk_obj_t self);

// Generic methods for stream types' locals dicts.
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_read_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_read1_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_readinto_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_unbuffered_readline_obj);
ZK_DECLARE_CONST_FUN_OBJ_1(zk_stream_unbuffered_readlines_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_write_obj);
ZK_DECLARE_CONST_FUN_OBJ_2(zk_stream_write1_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_seek_obj);
ZK_DECLARE_CONST_FUN_OBJ_1(zk_stream_tell_obj);
ZK_DECLARE_CONST_FUN_OBJ_1(zk_stream_flush_obj);
ZK_DECLARE_CONST_FUN_OBJ_1(zk_stream_close_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream___exit___obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(zk_stream_ioctl_obj);

extern const zk_obj_module_t zk_module_io;

// The methods every file-like stream type offers, as entries of its locals dict table.
#define ZK_STREAM_FILE_LOCALS_TABLE_ENTRIES \
    {ZK_ROM_QSTR(ZK_QSTR_read), ZK_ROM_PTR(&zk_stream_read_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR_readinto), ZK_ROM_PTR(&zk_stream_readinto_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR_readline), ZK_ROM_PTR(&zk_stream_unbuffered_readline_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR_readlines), ZK_ROM_PTR(&zk_stream_unbuffered_readlines_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR_write), ZK_ROM_PTR(&zk_stream_write_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR_seek), ZK_ROM_PTR(&zk_stream_seek_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR_tell), ZK_ROM_PTR(&zk_stream_tell_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR_flush), ZK_ROM_PTR(&zk_stream_flush_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR_close), ZK_ROM_PTR(&zk_stream_close_obj)}, \
    {ZK_ROM_QSTR(ZK_QSTR___exit__), ZK_ROM_PTR(&zk_stream___exit___obj)}
