// The settings file on the internal volume, read straight through the FAT layer (not
// through Python file objects, so lookups work before any interpreter exists).
#include "supervisor/shared/settings_file.h"

#if __has_include("supervisor/shared/filesystem.h")
#include "supervisor/shared/filesystem.h"
#include "extmod/vfs_fat.h"

bool settings_file_open(settings_file_t *file) {
    fs_user_mount_t *vfs = filesystem_tovra();
    file->failed = false;
    if (vfs == nullptr) {
        return false;
    }
    return f_open(&vfs->fatfs, &file->fp, "/settings.toml", FA_READ) == FR_OK;
}
int settings_file_read_byte(settings_file_t *file) {
    if (file->failed) {
        return -1;
    }
    BYTE b;
    UINT n = 0;
    if (f_read(&file->fp, &b, 1, &n) != FR_OK) {
        file->failed = true;
        return 0;   // a failed read reads as a 0 byte, which ends the scan
    }
    return n == 1 ? b : -1;
}

void settings_file_close(settings_file_t *file) {
    f_close(&file->fp);
}
#else
// Until the board has its volume there is no settings file.
bool settings_file_open(settings_file_t *file) {
    file->failed = false;
    return false;
}
int settings_file_read_byte(settings_file_t *file) {
    return -1;
}

void settings_file_close(settings_file_t *file) {
}
#endif
