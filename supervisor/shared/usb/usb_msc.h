// The mass-storage bridge's supervisor side.
#pragma once
#include "extmod/vfs_fat.h"

void usb_msc_mount(void);     // the host configured the device
void usb_msc_umount(void);    // the host deconfigured it (or the cable went)
// storage.remount changed the protection: the host is told the medium changed.
void usb_msc_remount(fs_user_mount_t *vfs);
