// storage: mounting volumes, which side writes the internal drive, hiding and erasing it.
#pragma once
#include "py/obj.h"

// The internal drive is offered to the USB host (read when USB descriptors are built).
extern bool storage_usb_is_enabled;
// Before each boot.py: the drive is offered again.
void storage_usb_set_defaults(void);

void common_hal_storage_mount(zk_obj_t vfs_obj, const char *mount_path, bool readonly);
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(zk_obj_t vfs_obj);
void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection);
zk_obj_t common_hal_storage_getmount(const char *mount_path);
ZK_NORETURN void common_hal_storage_erase_filesystem(bool extended);
bool common_hal_storage_disable_usb_drive(void);
bool common_hal_storage_enable_usb_drive(void);
void common_hal_storage_unsafe_disable_usb_drive(void);
