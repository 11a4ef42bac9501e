// The board's os module: file operations over the mount table, with paths made absolute
// against the interpreter's current directory.
#pragma once
#include "py/obj.h"

// The absolute form of path (heap text, or path itself when it is absolute already).
const char *common_hal_os_path_abspath(const char *path);
void common_hal_os_chdir(const char *path);
zk_obj_t common_hal_os_getcwd(void);
zk_obj_t common_hal_os_getenv(const char *key, zk_obj_t default_val);
zk_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
zk_obj_t common_hal_os_stat(const char *path);
zk_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_set_times(const char *path, zk_obj_t times);
void common_hal_os_sync(void);
bool common_hal_os_urandom(uint8_t *buffer, uint32_t length);
