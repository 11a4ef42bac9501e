// Mass storage, bulk-only transport with the SCSI block commands a host uses. The firmware
// answers through the tud_msc_* callbacks; the stack handles the transport, the data
// phases, sense data and the bulk-only error cases.
#pragma once
#include "lib/usb/usbd.h"

// Sense keys and additional sense codes the stack itself reports.
enum : uint8_t {
    SCSI_SENSE_NONE = 0x00,
    SCSI_SENSE_NOT_READY = 0x02,
    SCSI_SENSE_MEDIUM_ERROR = 0x03,
    SCSI_SENSE_ILLEGAL_REQUEST = 0x05,
    SCSI_SENSE_UNIT_ATTENTION = 0x06,
    SCSI_SENSE_DATA_PROTECT = 0x07,
};
enum : uint8_t {
    SCSI_ASC_LUN_NOT_READY = 0x04,
    SCSI_ASC_UNRECOVERED_READ_ERROR = 0x11,
    SCSI_ASC_INVALID_COMMAND = 0x20,
    SCSI_ASC_LBA_OUT_OF_RANGE = 0x21,
    SCSI_ASC_INVALID_FIELD_IN_CDB = 0x24,
    SCSI_ASC_LUN_NOT_SUPPORTED = 0x25,
    SCSI_ASC_WRITE_PROTECTED = 0x27,
    SCSI_ASC_MEDIUM_NOT_PRESENT = 0x3A,
};

// SCSI operation codes.
enum : uint8_t {
    SCSI_CMD_TEST_UNIT_READY = 0x00,
    SCSI_CMD_REQUEST_SENSE = 0x03,
    SCSI_CMD_INQUIRY = 0x12,
    SCSI_CMD_MODE_SELECT_6 = 0x15,
    SCSI_CMD_MODE_SENSE_6 = 0x1A,
    SCSI_CMD_START_STOP_UNIT = 0x1B,
    SCSI_CMD_PREVENT_ALLOW_MEDIUM_REMOVAL = 0x1E,
    SCSI_CMD_READ_FORMAT_CAPACITIES = 0x23,
    SCSI_CMD_READ_CAPACITY_10 = 0x25,
    SCSI_CMD_READ_10 = 0x28,
    SCSI_CMD_WRITE_10 = 0x2A,
    SCSI_CMD_SYNCHRONIZE_CACHE_10 = 0x35,
    SCSI_CMD_MODE_SENSE_10 = 0x5A,
};

// Sets the sense data reported by the next REQUEST SENSE for that unit.
bool tud_msc_set_sense(uint8_t lun, uint8_t sense_key, uint8_t add_sense_code, uint8_t add_sense_qualifier);
bool tud_msc_ready(void);

// Callbacks.
uint8_t tud_msc_get_maxlun_cb(void);   // number of units, 1 or more
void tud_msc_inquiry_cb(uint8_t lun, uint8_t vendor_id[8], uint8_t product_id[16], uint8_t product_rev[4]);
bool tud_msc_test_unit_ready_cb(uint8_t lun);
// Leaves the count at 0 when there is no medium.
void tud_msc_capacity_cb(uint8_t lun, uint32_t *block_count, uint16_t *block_size);
bool tud_msc_is_writable_cb(uint8_t lun);
// Block lba (counting from the command's first block as the transfer goes on), byte offset
// into it, and a buffer holding whole blocks. Return the bytes handled, or -1 for failure.
int32_t tud_msc_read10_cb(uint8_t lun, uint32_t lba, uint32_t offset, void *buffer, uint32_t bufsize);
int32_t tud_msc_write10_cb(uint8_t lun, uint32_t lba, uint32_t offset, uint8_t *buffer, uint32_t bufsize);
// Called once per WRITE(10) that reached the firmware, also when it ended early.
void tud_msc_write10_complete_cb(uint8_t lun);
bool tud_msc_start_stop_cb(uint8_t lun, uint8_t power_condition, bool start, bool load_eject);
bool tud_msc_prevent_allow_medium_removal_cb(uint8_t lun, uint8_t prohibit_removal, uint8_t control);
bool tud_msc_sync_cache_cb(uint8_t lun);
// Any other command: return the length of the answer placed in buffer (data-in), 0 for no
// data, or -1 for failure (sense ILLEGAL REQUEST / invalid command unless set).
int32_t tud_msc_scsi_cb(uint8_t lun, const uint8_t scsi_cmd[16], void *buffer, uint16_t bufsize);

extern const usbd_class_driver_t usbd_msc_driver;
