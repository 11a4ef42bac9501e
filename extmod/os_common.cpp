#include "extmod/os_common.h"
#include "extmod/vfs.h"
#include "py/runtime.h"

#include <string.h>

const char *const zk_os_board_uname[5] = {"max32690", "max32690", "0.1.0", "0.1.0 on " __DATE__, "MAX32690 EvKit with max32690"};

zk_obj_t zk_os_uname_result(const char *const fields[5]) {
    zk_obj_t items[5];
    for (int i = 0; i < 5; i++) {
        items[i] = zk_obj_new_str(fields[i], strlen(fields[i]));
    }
    return zk_obj_new_tuple(5, items);
}

zk_obj_t zk_os_stat_result(bool dir, zk_obj_t size, zk_obj_t time) {
    zk_obj_t items[10] = {
        ZK_OBJ_NEW_SMALL_INT(dir ? ZK_S_IFDIR : ZK_S_IFREG), ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0),
        ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0),
        size, time, time, time,
    };
    return zk_obj_new_tuple(10, items);
}

const char *zk_os_path_str(zk_obj_t path) {
    size_t len;
    const char *str = zk_obj_str_get_data(path, &len);
    if (memchr(str, 0, len) != NULL) {
        zk_raise_ValueError(ZK_ERROR_TEXT("embedded null byte"));
    }
    return str;
}
