// VfsFat: a FAT volume over any block device, as a Python object with the volume
// operations (open, ilistdir, stat, mkdir, ...) that the mount table calls.
#include "extmod/vfs_fat.h"
#include "extmod/os_common.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

#include <errno.h>
#include <string.h>

// Indexed by the FRESULT value, so the order must follow the FAT module's enum. Entries are one
// byte each, which lets sizeof stand for their number in the bounds check below.
static const uint8_t fresult_to_errno_table[20] = {
    0,        // FR_OK
    EIO,      // FR_DISK_ERR
    EIO,      // FR_INT_ERR
    EBUSY,    // FR_NOT_READY
    ENOENT,   // FR_NO_FILE
    ENOENT,   // FR_NO_PATH
    EINVAL,   // FR_INVALID_NAME
    EACCES,   // FR_DENIED
    EEXIST,   // FR_EXIST
    EINVAL,   // FR_INVALID_OBJECT
    EROFS,    // FR_WRITE_PROTECTED
    ENODEV,   // FR_INVALID_DRIVE
    ENODEV,   // FR_NOT_ENABLED
    ENODEV,   // FR_NO_FILESYSTEM
    EIO,      // FR_MKFS_ABORTED
    EIO,      // FR_TIMEOUT
    EIO,      // FR_LOCKED
    ENOMEM,   // FR_NOT_ENOUGH_CORE
    EMFILE,   // FR_TOO_MANY_OPEN_FILES
    EINVAL,   // FR_INVALID_PARAMETER
};

// The cast to unsigned makes a negative value huge, so one comparison catches both ends; a code
// outside the table, such as 20, becomes EIO.
int fresult_to_errno(FRESULT res) {
    return (unsigned)res < sizeof(fresult_to_errno_table) ? fresult_to_errno_table[res] : EIO;
}

ZK_NORETURN void zk_vfs_fat_raise(FRESULT res) {
    zk_raise_OSError(fresult_to_errno(res));
}

static fs_user_mount_t *fat_of(zk_obj_t o) {
    return (fs_user_mount_t *)ZK_OBJ_TO_PTR(o);
}

// Tests only the protection flags. A device without writeblocks passes here and is stopped later,
// when protect_status reports STA_PROTECT to the FAT module.
static void check_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        zk_raise_OSError(EROFS);
    }
}

// Records in the flags whether the device holds a FAT volume, so that mount() can later tell a
// blank device from a usable one. Other errors leave the flag as it was.
FRESULT zk_vfs_fat_mount_fs(fs_user_mount_t *vfs) {
    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= ZK_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else if (res == FR_OK) {
        vfs->blockdev.flags &= ~ZK_BLOCKDEV_FLAG_NO_FILESYSTEM;
    }
    return res;
}

// Builds the volume from one block device and mounts its FAT at once. FR_NO_FILESYSTEM is let
// through, because mkfs and mount() need an object for a blank device before they can format it;
// any other failure raises.
static zk_obj_t fat_vfs_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vfs = zk_obj_malloc(fs_user_mount_t, type);
    memset(&vfs->blockdev, 0, sizeof(vfs->blockdev));
    memset(&vfs->fatfs, 0, sizeof(vfs->fatfs));
    // Must come before zk_vfs_blockdev_init, which ORs in the ioctl bit; the other way round would
    // lose it.
    vfs->blockdev.flags = ZK_BLOCKDEV_FLAG_FREE_OBJ;
    vfs->blockdev.block_size = 512;
    zk_vfs_blockdev_init(&vfs->blockdev, args[0]);
    // The FAT module hands drv back to the disk hooks, which cast it to fs_user_mount_t, so it
    // must be set before the mount below.
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    FRESULT res = zk_vfs_fat_mount_fs(vfs);
    if (res != FR_OK && res != FR_NO_FILESYSTEM) {
        zk_vfs_fat_raise(res);
    }
    return ZK_OBJ_FROM_PTR(vfs);
}

// Formats the whole device as one FAT volume (no partition table).
static FRESULT fat_format(fs_user_mount_t *vfs) {
    // f_mkfs needs a work area of at least one sector of the largest supported size; this one sits
    // on the stack.
    uint8_t work[FF_MAX_SS];
    MKFS_PARM opt = {FM_FAT | FM_SFD, 0, 0, 0, 0};
    FRESULT res = f_mkfs(&vfs->fatfs, &opt, work, sizeof(work));
    if (res == FR_MKFS_ABORTED) {
        // Too big for FAT12/16.
        opt.fmt = FM_FAT32 | FM_SFD;
        res = f_mkfs(&vfs->fatfs, &opt, work, sizeof(work));
    }
    return res;
}

// Uses the constructor to get a volume object for the device, then formats it whatever it held
// before. The object is only a means here: the caller gets None and builds a volume of its own.
static zk_obj_t fat_vfs_mkfs(zk_obj_t bdev_in) {
    zk_obj_t fs = fat_vfs_make_new(&zk_fat_vfs_type, 1, 0, &bdev_in);
    fs_user_mount_t *vfs = fat_of(fs);
    FRESULT res = fat_format(vfs);
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(fat_vfs_mkfs_fun_obj, fat_vfs_mkfs);
static const zk_rom_obj_static_class_method_t fat_vfs_mkfs_obj = {{&zk_type_staticmethod}, ZK_ROM_PTR(&fat_vfs_mkfs_fun_obj)};

static zk_obj_t fat_vfs_open(zk_obj_t self_in, zk_obj_t path, zk_obj_t mode) {
    return zk_vfs_fat_file_open(self_in, path, mode);
}
static ZK_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, fat_vfs_open);

// ---- ilistdir ----------------------------------------------------------------------

typedef struct _fat_ilistdir_it_t {
    zk_obj_base_t base;
    bool is_str;
    bool open;
    DIR dir;
} fat_ilistdir_it_t;

static void ilistdir_close(fat_ilistdir_it_t *self) {
    if (self->open) {
        self->open = false;
        f_closedir(&self->dir);
    }
}

// Yields (name, type, 0, size) for an entry; the 0 stands where an inode number would be, which
// FAT does not have. Once the walk has ended or failed, open is false and further calls stop
// without touching the closed DIR.
static zk_obj_t ilistdir_iternext(zk_obj_t self_in) {
    fat_ilistdir_it_t *self = (fat_ilistdir_it_t *)ZK_OBJ_TO_PTR(self_in);
    if (!self->open) {
        return ZK_OBJ_STOP_ITERATION;
    }
    FILINFO fno;
    FRESULT res = f_readdir(&self->dir, &fno);
    if (res != FR_OK) {
        ilistdir_close(self);
        zk_vfs_fat_raise(res);
    }
    // f_readdir signals the end of the directory with an empty name, not with an error code.
    if (fno.fname[0] == 0) {
        ilistdir_close(self);
        return ZK_OBJ_STOP_ITERATION;
    }
    size_t len = strlen(fno.fname);
    zk_obj_t items[4] = {
        self->is_str ? zk_obj_new_str(fno.fname, len) : zk_obj_new_bytes((const byte *)fno.fname, len),
        ZK_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? ZK_S_IFDIR : ZK_S_IFREG),
        ZK_OBJ_NEW_SMALL_INT(0),
        zk_obj_new_int_from_uint(fno.fsize),
    };
    return zk_obj_new_tuple(4, items);
}

static zk_obj_t ilistdir_del(zk_obj_t self_in) {
    ilistdir_close((fat_ilistdir_it_t *)ZK_OBJ_TO_PTR(self_in));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_del);

static const zk_rom_map_elem_t ilistdir_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___del__), ZK_ROM_PTR(&ilistdir_del_obj)},
};
static ZK_DEFINE_CONST_DICT(ilistdir_locals, ilistdir_locals_table);

static ZK_DEFINE_CONST_OBJ_TYPE(fat_ilistdir_type, ZK_QSTR_iterator, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, ilistdir_iternext,
    locals_dict, &ilistdir_locals);

static zk_obj_t fat_vfs_ilistdir(size_t n_args, const zk_obj_t *args) {
    fs_user_mount_t *vfs = fat_of(args[0]);
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        // The type of the path picks the type of the names: a bytes path yields bytes, a str path
        // or none at all yields str.
        if (zk_obj_get_type(args[1]) == &zk_type_bytes) {
            is_str = false;
        }
        path = zk_os_path_str(args[1]);
    }
    fat_ilistdir_it_t *it = zk_obj_malloc_with_finaliser(fat_ilistdir_it_t, &fat_ilistdir_type);
    it->is_str = is_str;
    // Stays false until f_opendir succeeds, so the finaliser of an iterator whose opening raised
    // does not close a DIR that was never opened.
    it->open = false;
    FRESULT res = f_opendir(&vfs->fatfs, &it->dir, path);
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    it->open = true;
    return ZK_OBJ_FROM_PTR(it);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

// ---- entries -----------------------------------------------------------------------

static zk_obj_t fat_vfs_mkdir(zk_obj_t self_in, zk_obj_t path_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    check_writable(vfs);
    FRESULT res = f_mkdir(&vfs->fatfs, zk_os_path_str(path_in));
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(fat_vfs_mkdir_obj, fat_vfs_mkdir);

// remove refuses directories, rmdir refuses files.
static zk_obj_t fat_vfs_remove_internal(zk_obj_t self_in, zk_obj_t path_in, bool want_dir) {
    fs_user_mount_t *vfs = fat_of(self_in);
    check_writable(vfs);
    const char *path = zk_os_path_str(path_in);
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, path, &fno);
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    if (is_dir != want_dir) {
        zk_raise_OSError(want_dir ? ENOTDIR : EISDIR);
    }
    res = f_unlink(&vfs->fatfs, path);
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_const_none;
}

static zk_obj_t fat_vfs_remove(zk_obj_t self_in, zk_obj_t path_in) {
    return fat_vfs_remove_internal(self_in, path_in, false);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(fat_vfs_remove_obj, fat_vfs_remove);

static zk_obj_t fat_vfs_rmdir(zk_obj_t self_in, zk_obj_t path_in) {
    return fat_vfs_remove_internal(self_in, path_in, true);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(fat_vfs_rmdir_obj, fat_vfs_rmdir);

static zk_obj_t fat_vfs_rename(zk_obj_t self_in, zk_obj_t old_in, zk_obj_t new_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    check_writable(vfs);
    const char *old_path = zk_os_path_str(old_in);
    const char *new_path = zk_os_path_str(new_in);
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    // f_rename refuses a target that exists, so the target is unlinked and the rename tried again.
    // An error from the unlink skips the second rename and is raised below.
    if (res == FR_EXIST) {
        // Replace an existing file, never a directory.
        FILINFO fno;
        if (f_stat(&vfs->fatfs, new_path, &fno) == FR_OK && (fno.fattrib & AM_DIR)) {
            zk_raise_OSError(EISDIR);
        }
        res = f_unlink(&vfs->fatfs, new_path);
        if (res == FR_OK) {
            res = f_rename(&vfs->fatfs, old_path, new_path);
        }
    }
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

static zk_obj_t fat_vfs_chdir(zk_obj_t self_in, zk_obj_t path_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    FRESULT res = f_chdir(&vfs->fatfs, zk_os_path_str(path_in));
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(fat_vfs_chdir_obj, fat_vfs_chdir);

static zk_obj_t fat_vfs_getcwd(zk_obj_t self_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    char buf[96];
    // A path that does not fit the buffer with its terminator fails with FR_NOT_ENOUGH_CORE, which
    // reaches Python as ENOMEM.
    FRESULT res = f_getcwd(&vfs->fatfs, buf, sizeof(buf));
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_obj_new_str(buf, strlen(buf));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

// A stamp from the disk may hold month 0 or 13-15 (tools that leave dates zero): those
// carry over as in mktime rather than index past the month table.
static long long fat_time_to_seconds(WORD fdate, WORD ftime) {
    return timeutils_mktime(1980 + (fdate >> 9), (fdate >> 5) & 0xF, fdate & 0x1F,
        ftime >> 11, (ftime >> 5) & 0x3F, 2 * (ftime & 0x1F));
}

static zk_obj_t fat_vfs_stat(zk_obj_t self_in, zk_obj_t path_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    const char *path = zk_os_path_str(path_in);
    FILINFO fno;
    if (path[0] == 0 || (path[0] == '/' && path[1] == 0)) {
        // The root directory has no entry of its own.
        fno.fsize = 0;
        fno.fdate = 0x2821;   // 2000-01-01
        fno.ftime = 0;
        fno.fattrib = AM_DIR;
    } else {
        FRESULT res = f_stat(&vfs->fatfs, path, &fno);
        if (res != FR_OK) {
            // Raising an OSError takes heap memory, so while no allocation is possible the failure
            // comes back as None, and a caller in that state must test for it.
            if (!gc_alloc_possible()) {
                return zk_const_none;
            }
            zk_vfs_fat_raise(res);
        }
    }
    return zk_os_stat_result((fno.fattrib & AM_DIR) != 0, zk_obj_new_int_from_uint(fno.fsize),
        zk_obj_new_int_from_ll(fat_time_to_seconds(fno.fdate, fno.ftime)));
}
static ZK_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

static zk_obj_t fat_vfs_statvfs(zk_obj_t self_in, zk_obj_t path_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    DWORD nclst;
    FRESULT res = f_getfree(&vfs->fatfs, &nclst);
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    zk_obj_t bsize = zk_obj_new_int_from_uint((zk_uint_t)vfs->fatfs.csize * 512);
    // Ten items in statvfs order. n_fatent includes the two reserved entries at the start of the
    // FAT, hence the minus 2: 4002 entries mean 4000 data clusters. Free and available are the
    // same count, the file counts and flags are 0, and 255 is the longest name.
    zk_obj_t items[10] = {
        bsize, bsize,
        zk_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2),
        zk_obj_new_int_from_uint(nclst), zk_obj_new_int_from_uint(nclst),
        ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0), ZK_OBJ_NEW_SMALL_INT(0),
        ZK_OBJ_NEW_SMALL_INT(255),
    };
    return zk_obj_new_tuple(10, items);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

// mount(readonly, mkfs): a volume read-only for Python is the one the USB host writes.
static zk_obj_t fat_vfs_mount(zk_obj_t self_in, zk_obj_t readonly, zk_obj_t mkfs) {
    fs_user_mount_t *vfs = fat_of(self_in);
    // This bit has an effect only together with ZK_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, as
    // the two filesystem_is_writable functions show.
    if (zk_obj_is_true(readonly)) {
        vfs->blockdev.flags |= ZK_BLOCKDEV_FLAG_USB_WRITABLE;
    } else {
        vfs->blockdev.flags &= ~ZK_BLOCKDEV_FLAG_USB_WRITABLE;
    }
    // The flag was left by zk_vfs_fat_mount_fs in the constructor. A blank device is formatted
    // only when mkfs is true and gives ENODEV otherwise; one that already holds a volume is not
    // reformatted, whatever mkfs says. Clearing the flag keeps a second mount() from formatting
    // again.
    if (vfs->blockdev.flags & ZK_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!zk_obj_is_true(mkfs)) {
            zk_raise_OSError(ENODEV);
        }
        FRESULT res = fat_format(vfs);
        if (res != FR_OK) {
            zk_vfs_fat_raise(res);
        }
        vfs->blockdev.flags &= ~ZK_BLOCKDEV_FLAG_NO_FILESYSTEM;
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

// Leaves the flags and the FATFS state untouched, so unmounting takes nothing away from the volume
// object itself.
static zk_obj_t fat_vfs_umount(zk_obj_t self_in) {
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

static zk_obj_t fat_vfs_set_times(zk_obj_t self_in, zk_obj_t path_in, zk_obj_t times_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    check_writable(vfs);
    if (!zk_obj_is_type(times_in, &zk_type_tuple)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q, not %q"), ZK_QSTR_times, ZK_QSTR_tuple,
            zk_obj_get_type_qstr(times_in));
    }
    size_t n;
    zk_obj_t *items;
    zk_obj_tuple_get(times_in, &n, &items);
    if (n != 2 || !zk_obj_is_int(items[0]) || !zk_obj_is_int(items[1])) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be a tuple of two integers"), ZK_QSTR_times);
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(zk_obj_get_int(items[0]), &tm);
    FILINFO fno;
    // FAT dates begin at 1980, so an earlier moment is clamped to 1980-01-01 00:00:00; otherwise
    // the year offset would be negative and spill over the other fields.
    if (tm.tm_year < 1980) {
        tm.tm_year = 1980;
        tm.tm_mon = 1;
        tm.tm_mday = 1;
        tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    }
    // The reverse of fat_time_to_seconds. Seconds are stored halved, so an odd one is rounded
    // down: 12:34:57 is packed as 12, 34, 28 and reads back as 12:34:56.
    fno.fdate = (WORD)(((tm.tm_year - 1980) << 9) | (tm.tm_mon << 5) | tm.tm_mday);
    fno.ftime = (WORD)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    FRESULT res = f_settime(&vfs->fatfs, zk_os_path_str(path_in), &fno);
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_3(fat_vfs_set_times_obj, fat_vfs_set_times);

// Works from the flags on each access, so the effect of a later mount() shows up at once.
static zk_obj_t fat_vfs_readonly(zk_obj_t self_in) {
    return ZK_OBJ_NEW_BOOL(!filesystem_is_writable_by_python(fat_of(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(fat_vfs_readonly_get_obj, fat_vfs_readonly);
static const zk_obj_property_t fat_vfs_readonly_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&fat_vfs_readonly_get_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

static zk_obj_t fat_vfs_getlabel(zk_obj_t self_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    char label[34];
    DWORD vsn;
    // f_getlabel gives an empty string for a volume that has no label.
    FRESULT res = f_getlabel(&vfs->fatfs, label, &vsn);
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_obj_new_str(label, strlen(label));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getlabel_obj, fat_vfs_getlabel);

static zk_obj_t fat_vfs_setlabel(zk_obj_t self_in, zk_obj_t label_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    check_writable(vfs);
    FRESULT res = f_setlabel(&vfs->fatfs, zk_obj_str_get_str(label_in));
    // check_writable has already covered the flags, so this is reached, for instance, when the
    // device itself has no writeblocks.
    if (res == FR_WRITE_PROTECTED) {
        zk_raise_msg(&zk_type_OSError, ZK_ERROR_TEXT("Read-only filesystem"));
    }
    if (res != FR_OK) {
        zk_vfs_fat_raise(res);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(fat_vfs_setlabel_obj, fat_vfs_setlabel);
static const zk_obj_property_t fat_vfs_label_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&fat_vfs_getlabel_obj), ZK_ROM_PTR(&fat_vfs_setlabel_obj), ZK_ROM_NONE},
};

static const zk_rom_map_elem_t fat_vfs_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_mkfs), ZK_ROM_PTR(&fat_vfs_mkfs_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_open), ZK_ROM_PTR(&fat_vfs_open_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ilistdir), ZK_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mkdir), ZK_ROM_PTR(&fat_vfs_mkdir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rmdir), ZK_ROM_PTR(&fat_vfs_rmdir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_chdir), ZK_ROM_PTR(&fat_vfs_chdir_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_getcwd), ZK_ROM_PTR(&fat_vfs_getcwd_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_remove), ZK_ROM_PTR(&fat_vfs_remove_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_rename), ZK_ROM_PTR(&fat_vfs_rename_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_stat), ZK_ROM_PTR(&fat_vfs_stat_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_statvfs), ZK_ROM_PTR(&fat_vfs_statvfs_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mount), ZK_ROM_PTR(&fat_vfs_mount_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_umount), ZK_ROM_PTR(&fat_vfs_umount_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_utime), ZK_ROM_PTR(&fat_vfs_set_times_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readonly), ZK_ROM_PTR(&fat_vfs_readonly_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_label), ZK_ROM_PTR(&fat_vfs_label_obj)},
};
static ZK_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_dict_table);

// The accessor flag goes with the readonly and label properties in the table, whose lookup has to
// run a getter or setter instead of returning the property object.
ZK_DEFINE_CONST_OBJ_TYPE(zk_fat_vfs_type, ZK_QSTR_VfsFat, ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, fat_vfs_make_new,
    locals_dict, &fat_vfs_locals_dict);
