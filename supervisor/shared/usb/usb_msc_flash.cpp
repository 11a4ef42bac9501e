// The drive as the host's removable disk: answers the mass-storage callbacks with the
// drive's block device, applies the write-protection and lock rules, keeps the FAT layer's
// one-sector window coherent with host writes, starts auto-reload after content writes,
// and handles eject and the one-time "medium changed" report after a remount.
#include "lib/usb/msc_device.h"
#include "lib/fat/diskio.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/usb/usb_msc.h"
#include <string.h>

extern bool storage_usb_is_enabled;

namespace {

bool ejected;
bool eject_once;
bool locked;
bool content_write[1];

fs_user_mount_t *drive(uint8_t lun) {
    return lun == 0 ? filesystem_tovra() : nullptr;
}

uint32_t block_count(fs_user_mount_t *vfs) {
    LBA_t n = 0;
    if (disk_ioctl(vfs, GET_SECTOR_COUNT, &n) != RES_OK) return 0;
    return (uint32_t)n;
}

void release_lock(fs_user_mount_t *vfs) {
    if (locked && vfs) blockdev_unlock(vfs);
    locked = false;
}

}  // namespace

void usb_msc_mount(void) {
    ejected = false;
    locked = false;
}

void usb_msc_umount(void) {
    release_lock(drive(0));
}

void usb_msc_remount(fs_user_mount_t *vfs) {
    if (vfs && vfs == drive(0)) {
        ejected = false;
        eject_once = true;
    }
}

uint8_t tud_msc_get_maxlun_cb(void) { return 1; }

void tud_msc_inquiry_cb(uint8_t lun, uint8_t vendor_id[8], uint8_t product_id[16], uint8_t product_rev[4]) {
    memcpy(vendor_id, "Analog D", 8);
    memcpy(product_id, "MAX32690 EvKit", 14);
    memcpy(product_rev, "1.0", 3);
}

bool tud_msc_test_unit_ready_cb(uint8_t lun) {
    if (!drive(lun)) return false;
    if (ejected || eject_once) {
        eject_once = false;
        tud_msc_set_sense(lun, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
        return false;
    }
    return storage_usb_is_enabled;
}

void tud_msc_capacity_cb(uint8_t lun, uint32_t *count, uint16_t *size) {
    fs_user_mount_t *vfs = drive(lun);
    *count = vfs ? block_count(vfs) : 0;
    *size = 512;
}

bool tud_msc_is_writable_cb(uint8_t lun) {
    fs_user_mount_t *vfs = drive(lun);
    if (!vfs || !filesystem_is_writable_by_usb(vfs)) return false;
    if (locked) return true;
    // The host side takes the volume's lock once; if Python holds it, the host reads only.
    if (blockdev_lock(vfs)) {
        locked = true;
        return true;
    }
    return false;
}

int32_t tud_msc_read10_cb(uint8_t lun, uint32_t lba, uint32_t offset, void *buffer, uint32_t bufsize) {
    fs_user_mount_t *vfs = drive(lun);
    if (!vfs || offset) return -1;
    uint32_t blocks = bufsize / 512;
    if ((uint64_t)lba + blocks > block_count(vfs)) return -1;
    if (disk_read(vfs, static_cast<BYTE *>(buffer), lba, blocks) != RES_OK) return -1;
    return (int32_t)(blocks * 512);
}

int32_t tud_msc_write10_cb(uint8_t lun, uint32_t lba, uint32_t offset, uint8_t *buffer, uint32_t bufsize) {
    fs_user_mount_t *vfs = drive(lun);
    if (!vfs || offset) return -1;
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);   // until the command completes
    uint32_t blocks = bufsize / 512;
    if ((uint64_t)lba + blocks > block_count(vfs)) return -1;
    disk_write(vfs, buffer, lba, blocks);
    FATFS *fs = &vfs->fatfs;
    // Python's one-sector FAT window must not go stale: any block of the write may be the
    // sector it holds (a host often writes the FAT and a directory in one command).
    if (fs->fs_type != 0 && fs->winsect != 0 && fs->winsect >= lba && fs->winsect < lba + blocks) {
        memcpy(fs->win, buffer + (fs->winsect - lba) * 512, 512);
    }
    // Writes that stay in the boot and reserved sectors do not change any content.
    if (blocks && (fs->fs_type == 0 || lba + blocks - 1 >= fs->fatbase)) content_write[lun] = true;
    return (int32_t)(blocks * 512);
}

void tud_msc_write10_complete_cb(uint8_t lun) {
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    if (lun == 0 && content_write[0]) {
        autoreload_trigger();
        content_write[0] = false;
    }
}

bool tud_msc_sync_cache_cb(uint8_t lun) {
    fs_user_mount_t *vfs = drive(lun);
    return vfs && disk_ioctl(vfs, CTRL_SYNC, nullptr) == RES_OK;
}

bool tud_msc_start_stop_cb(uint8_t lun, uint8_t power_condition, bool start, bool load_eject) {
    fs_user_mount_t *vfs = drive(lun);
    if (!vfs) return false;
    if (!load_eject) {
        if (start) return true;
        return disk_ioctl(vfs, CTRL_SYNC, nullptr) == RES_OK;
    }
    if (start) return !ejected;   // load
    if (disk_ioctl(vfs, CTRL_SYNC, nullptr) != RES_OK) return false;
    release_lock(vfs);
    ejected = true;
    return true;
}

bool tud_msc_prevent_allow_medium_removal_cb(uint8_t lun, uint8_t prohibit_removal, uint8_t control) {
    tud_msc_set_sense(lun, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND, 0);
    return false;
}

int32_t tud_msc_scsi_cb(uint8_t lun, const uint8_t scsi_cmd[16], void *buffer, uint16_t bufsize) {
    tud_msc_set_sense(lun, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND, 0);
    return -1;
}
