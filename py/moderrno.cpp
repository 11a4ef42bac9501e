// The `errno` module: symbolic error numbers and the errorcode table (number -> name).
#include "py/objexcept.h"
#include "py/runtime.h"

#define ZK_ERRNO_LIST(X)                                               \
    X(EPERM, 1) X(ENOENT, 2) X(EIO, 5) X(EBADF, 9) X(EAGAIN, 11)        \
    X(ENOMEM, 12) X(EACCES, 13) X(EEXIST, 17) X(ENODEV, 19)             \
    X(ENOTDIR, 20) X(EISDIR, 21) X(EINVAL, 22) X(EFBIG, 27)             \
    X(ENOSPC, 28) X(EROFS, 30) X(EPIPE, 32) X(ENOTEMPTY, 39)            \
    X(EOPNOTSUPP, 95) X(EADDRINUSE, 98) X(ECONNABORTED, 103)            \
    X(ECONNRESET, 104) X(ENOBUFS, 105) X(ENOTCONN, 107)                 \
    X(ETIMEDOUT, 110) X(ECONNREFUSED, 111) X(EHOSTUNREACH, 113)         \
    X(EALREADY, 114) X(EINPROGRESS, 115)

// The names spelled out for the interned-string generator:
// ZK_QSTR_EPERM ZK_QSTR_ENOENT ZK_QSTR_EIO ZK_QSTR_EBADF ZK_QSTR_EAGAIN ZK_QSTR_ENOMEM
// ZK_QSTR_EACCES ZK_QSTR_EEXIST ZK_QSTR_ENODEV ZK_QSTR_ENOTDIR ZK_QSTR_EISDIR ZK_QSTR_EINVAL
// ZK_QSTR_EFBIG ZK_QSTR_ENOSPC ZK_QSTR_EROFS ZK_QSTR_EPIPE ZK_QSTR_ENOTEMPTY ZK_QSTR_EOPNOTSUPP
// ZK_QSTR_EADDRINUSE ZK_QSTR_ECONNABORTED ZK_QSTR_ECONNRESET ZK_QSTR_ENOBUFS ZK_QSTR_ENOTCONN
// ZK_QSTR_ETIMEDOUT ZK_QSTR_ECONNREFUSED ZK_QSTR_EHOSTUNREACH ZK_QSTR_EALREADY ZK_QSTR_EINPROGRESS

#define ERRNO_CODE_ENTRY(name, num) {ZK_ROM_INT(num), ZK_ROM_QSTR(ZK_QSTR_##name)},
static const zk_rom_map_elem_t errorcode_table[] = {ZK_ERRNO_LIST(ERRNO_CODE_ENTRY)};
// int keys: the map must not be marked as holding only qstr keys
static const zk_obj_dict_t errorcode_dict = {{&zk_type_dict},
    {0, 1, 1, ZK_ARRAY_SIZE(errorcode_table), ZK_ARRAY_SIZE(errorcode_table), (zk_map_elem_t *)(zk_rom_map_elem_t *)errorcode_table}};

#define ERRNO_NAME_ENTRY(name, num) {ZK_ROM_QSTR(ZK_QSTR_##name), ZK_ROM_INT(num)},
static const zk_rom_map_elem_t errno_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_errno)},
    {ZK_ROM_QSTR(ZK_QSTR_errorcode), ZK_ROM_PTR(&errorcode_dict)},
    ZK_ERRNO_LIST(ERRNO_NAME_ENTRY)
};
static ZK_DEFINE_CONST_DICT(errno_module_globals, errno_module_globals_table);

extern const zk_obj_module_t zk_module_errno;
const zk_obj_module_t zk_module_errno = {
    {&zk_type_module},
    (zk_obj_dict_t *)&errno_module_globals,
};

ZK_REGISTER_MODULE(ZK_QSTR_errno, zk_module_errno);

qstr zk_errno_to_qstr(zk_int_t errno_val) {
    for (size_t i = 0; i < ZK_ARRAY_SIZE(errorcode_table); i++) {
        if (errorcode_table[i].key == ZK_OBJ_NEW_SMALL_INT(errno_val)) {
            return ZK_OBJ_QSTR_VALUE(errorcode_table[i].value);
        }
    }
    return ZK_QSTRnull;
}
