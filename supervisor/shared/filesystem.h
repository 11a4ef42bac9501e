// The supervisor's own volume: the internal drive TOVRA, mounted at "/", created with the
// default files when it holds no filesystem; and who may write which volume.
#pragma once
#include "extmod/vfs_fat.h"

bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present(void);
// The internal volume, or none when the drive is not present.
fs_user_mount_t *filesystem_tovra(void);
void filesystem_flush(void);

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
// filesystem_is_writable_by_python and filesystem_is_writable_by_usb: extmod/vfs_fat.h.

// The FAT volume serving path (the internal one for the root of the tree), or none;
// *path_out is the remainder within it.
fs_user_mount_t *filesystem_for_path(const char *path_in, const char **path_out);
// Takes the volume for exclusive use (sets LOCKED) unless somebody holds it already.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// Time stamps for new and changed entries: a fixed value when non-zero (for tests and
// reproducible images), otherwise the wall clock.
extern uint32_t filesystem_fattime_override;
