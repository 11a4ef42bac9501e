// Mass storage, bulk-only transport: command block wrapper, data phase and status wrapper,
// with the thirteen host/device disagreement cases resolved by stalling the data pipe and
// reporting a residue or a phase error, and a reset recovery after an invalid wrapper.
#include "lib/usb/msc_device.h"
#include <string.h>

namespace {

// Runs one storage command at a time through a cycle of transfer completions. arm_cbw waits for a
// command, command_received decodes it, the data phase runs through read_next, write_next or a
// prepared answer, and complete and send_csw report the result, after which arm_cbw starts over.
// The single msc object holds the whole state, and its buffer serves commands and data in turn. A
// halted pipe suspends the cycle, and msc_control resumes it when the host clears the halt. Sense
// data set by a failing step waits there for the host's next REQUEST SENSE.
constexpr uint32_t CBW_SIGNATURE = 0x43425355;
constexpr uint32_t CSW_SIGNATURE = 0x53425355;
constexpr uint8_t MSC_REQ_RESET = 0xFF;
constexpr uint8_t MSC_REQ_GET_MAX_LUN = 0xFE;
constexpr uint8_t CSW_PASSED = 0, CSW_FAILED = 1, CSW_PHASE_ERROR = 2;

// Mirrors the bytes on the wire. The wrapper's own numbers are little-endian and are used as they
// lie; numbers inside cdb are big-endian and go through be16 or be32.
struct __attribute__((packed)) cbw_t {
    uint32_t signature, tag, data_length;
    uint8_t flags, lun, cb_length;
    uint8_t cdb[16];
};
static_assert(sizeof(cbw_t) == 31, "command block wrapper");

struct __attribute__((packed)) csw_t {
    uint32_t signature, tag, residue;
    uint8_t status;
};
static_assert(sizeof(csw_t) == 13, "command status wrapper");

enum stage_t : uint8_t {
    STAGE_CMD,          // waiting for a command block wrapper
    STAGE_DATA,         // READ(10)/WRITE(10) blocks or a buffered answer moving
    STAGE_STATUS,       // status wrapper due (sent once the IN pipe is free of its halt)
    // The status transfer was accepted; its completion arms the next command.
    STAGE_STATUS_SENT,
    STAGE_NEED_RESET,   // invalid wrapper: both pipes halt until a bulk-only reset
};

// Tells msc_xfer which handler a completion in STAGE_DATA belongs to.
enum data_kind_t : uint8_t { DATA_NONE, DATA_BUFFER, DATA_READ, DATA_WRITE };

// buf has to stay the last member: msc_reset clears everything in front of it and keeps the
// allocation.
struct msc_t {
    bool open;
    uint8_t rhport, itf_num, ep_in, ep_out;
    stage_t stage;
    data_kind_t kind;
    // Set before the first write callback, so the firmware is told about the end of a write even
    // if that write failed.
    bool write_started;
    cbw_t cbw;
    csw_t csw;
    uint32_t host_len;      // dCBWDataTransferLength
    uint32_t dev_len;       // what the device means to move
    uint32_t done;          // bytes moved so far
    uint32_t chunk;         // bytes in the transfer now pending
    uint32_t lba;
    // Set by check_capacity, which must succeed before the read and write steps divide by it.
    uint16_t block_size;
    uint8_t sense_key, sense_asc, sense_ascq;
    uint8_t *buf;           // USBD_MSC_BUFSIZE bytes from the stack's allocator
};

msc_t msc;

// The casts matter: a first byte of 0x80 or more shifted by 24 would not fit in an int.
inline uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
inline uint16_t be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
inline void put_be32(uint8_t *p, uint32_t v) { p[0] = (uint8_t)(v >> 24); p[1] = (uint8_t)(v >> 16); p[2] = (uint8_t)(v >> 8); p[3] = (uint8_t)v; }

void set_sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    msc.sense_key = key; msc.sense_asc = asc; msc.sense_ascq = ascq;
}

// Clears the flag before calling out, so the firmware gets one completion call per write command
// however many paths lead here.
void finish_write() {
    if (msc.write_started) {
        msc.write_started = false;
        tud_msc_write10_complete_cb(msc.cbw.lun);
    }
}

void arm_cbw() {
    // Set before the halt test, because msc_control uses STAGE_CMD to recognise that clearing the
    // OUT pipe should call this function again.
    msc.stage = STAGE_CMD;
    msc.kind = DATA_NONE;
    if (usbd_edpt_stalled(msc.rhport, msc.ep_out)) return;   // armed when the host clears it
    uint16_t mps = usbd_edpt_packet_size(msc.rhport, msc.ep_out);
    usbd_edpt_xfer(msc.rhport, msc.ep_out, msc.buf, mps < USBD_MSC_BUFSIZE ? mps : USBD_MSC_BUFSIZE);
}

// Callers fill in status and residue first. If the pipe is halted the stage remains STAGE_STATUS,
// and that makes msc_control call this again.
void send_csw() {
    msc.stage = STAGE_STATUS;
    if (usbd_edpt_stalled(msc.rhport, msc.ep_in)) return;    // sent when the host clears it
    msc.csw.signature = CSW_SIGNATURE;
    msc.csw.tag = msc.cbw.tag;
    if (usbd_edpt_xfer(msc.rhport, msc.ep_in, reinterpret_cast<uint8_t *>(&msc.csw), sizeof(msc.csw)))
        msc.stage = STAGE_STATUS_SENT;
}

// Ends the command. Whatever the host still expects of the data phase is refused by
// halting its pipe; the residue says how much did not move.
void complete(uint8_t status) {
    finish_write();
    msc.csw.status = status;
    // If the host announced 4096 bytes and 512 moved, the residue is 3584. It never goes below
    // zero.
    msc.csw.residue = msc.host_len > msc.done ? msc.host_len - msc.done : 0;
    if (msc.csw.residue) {
        // A short packet already told the host that the data ended; otherwise halt.
        uint16_t mps = usbd_edpt_packet_size(msc.rhport, msc.ep_in);
        // A 36-byte answer to a 255-byte request ends in a short packet at a packet size of 64, so
        // no halt is needed. A read that stops after 512 bytes ends on a packet boundary, and
        // without the halt the host would keep waiting for data.
        if (!(msc.cbw.flags & 0x80)) usbd_edpt_stall(msc.rhport, msc.ep_out);
        else if (msc.done == 0 || (mps && msc.done % mps == 0)) usbd_edpt_stall(msc.rhport, msc.ep_in);
    }
    send_csw();
}

// Stores the sense first, so it is in place when the host sees the failed status and asks for the
// reason.
void fail(uint8_t key, uint8_t asc, uint8_t ascq = 0) {
    set_sense(key, asc, ascq);
    complete(CSW_FAILED);
}

void phase_error() {
    // Host and device disagree about the data phase: halt the pipe the host wants to use.
    if (msc.host_len) {
        // The direction is the one the host announced, since that is the pipe it is waiting on.
        if (msc.cbw.flags & 0x80) usbd_edpt_stall(msc.rhport, msc.ep_in);
        else usbd_edpt_stall(msc.rhport, msc.ep_out);
    }
    finish_write();
    msc.csw.status = CSW_PHASE_ERROR;
    // The data phase is refused as a whole, so the full announced length counts as not moved.
    msc.csw.residue = msc.host_len;
    send_csw();
}

// Next piece of a READ(10): fetch blocks from the firmware and send them.
void read_next() {
    // Entered once to start the command and again after each chunk, when msc_xfer has already
    // advanced done.
    uint32_t left = msc.dev_len - msc.done;
    if (left == 0) {
        complete(CSW_PASSED);
        return;
    }
    uint32_t n = left < USBD_MSC_BUFSIZE ? left : USBD_MSC_BUFSIZE;
    // With lba 100, 8192 bytes done and 512-byte blocks this gives 116. The offset passed is
    // always 0, so the callback must return whole blocks for the next address to be exact.
    uint32_t lba = msc.lba + msc.done / msc.block_size;
    int32_t got = tud_msc_read10_cb(msc.cbw.lun, lba, 0, msc.buf, n);
    // Zero counts as a failure too: there is no retry later.
    if (got <= 0 || (uint32_t)got > n) {
        // A reason the callback gave through tud_msc_set_sense wins; the general one only fills
        // the gap. The same pattern is used for the other commands.
        if (msc.sense_key == SCSI_SENSE_NONE) set_sense(SCSI_SENSE_MEDIUM_ERROR, SCSI_ASC_UNRECOVERED_READ_ERROR, 0);
        complete(CSW_FAILED);
        return;
    }
    msc.chunk = (uint32_t)got;
    if (!usbd_edpt_xfer(msc.rhport, msc.ep_in, msc.buf, (uint16_t)got)) complete(CSW_FAILED);
}

void write_next() {
    uint32_t left = msc.dev_len - msc.done;
    if (left == 0) {
        complete(CSW_PASSED);
        return;
    }
    // The chunk size is remembered so that write_received can tell a short data phase from a full
    // one.
    msc.chunk = left < USBD_MSC_BUFSIZE ? left : USBD_MSC_BUFSIZE;
    if (!usbd_edpt_xfer(msc.rhport, msc.ep_out, msc.buf, (uint16_t)msc.chunk)) complete(CSW_FAILED);
}

void write_received(uint32_t len) {
    // Only whole blocks reach the firmware: 700 bytes with 512-byte blocks pass on 512.
    uint32_t whole = len - len % msc.block_size;
    if (whole) {
        uint32_t lba = msc.lba + msc.done / msc.block_size;
        msc.write_started = true;
        int32_t put = tud_msc_write10_cb(msc.cbw.lun, lba, 0, msc.buf, whole);
        if (put < 0 || (uint32_t)put != whole) {
            // Bytes the firmware did accept before failing count as moved and reduce the residue.
            if (put > 0) msc.done += (uint32_t)put;
            if (msc.sense_key == SCSI_SENSE_NONE) set_sense(SCSI_SENSE_MEDIUM_ERROR, 0x0C, 0);   // write error
            complete(CSW_FAILED);
            return;
        }
    }
    msc.done += len;
    if (len < msc.chunk) {
        // The host ended the data phase early with a short packet.
        complete(CSW_FAILED);
        return;
    }
    write_next();
}

// Checks medium and range, and stores block_size as a side effect. On false the sense is already
// set. Commands that just need the medium pass 0, 0.
bool check_capacity(uint32_t lba, uint32_t blocks, uint32_t *count_out) {
    uint32_t count = 0;
    uint16_t size = 0;
    tud_msc_capacity_cb(msc.cbw.lun, &count, &size);
    if (count == 0 || size == 0) {
        if (msc.sense_key == SCSI_SENSE_NONE) set_sense(SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
        return false;
    }
    msc.block_size = size;
    // Added in 64 bits, because 0xFFFFFFFF + 1 would wrap to 0 and pass. A sum equal to count is
    // valid, as the last block is then included.
    if ((uint64_t)lba + blocks > count) {
        set_sense(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_LBA_OUT_OF_RANGE, 0);
        return false;
    }
    if (count_out) *count_out = count;
    return true;
}

void start_block_command(bool is_write) {
    const uint8_t *cdb = msc.cbw.cdb;
    uint32_t lba = be32(cdb + 2);
    uint16_t blocks = be16(cdb + 7);
    bool host_in = (msc.cbw.flags & 0x80) != 0;
    // Capacity first so the byte count the device means to move is known.
    uint32_t count = 0;
    uint16_t size = 0;
    tud_msc_capacity_cb(msc.cbw.lun, &count, &size);
    // The fallback of 512 gives a length to compare with the host's even when no block size is
    // reported.
    uint32_t dev_len = (uint32_t)blocks * (size ? size : 512);
    // host_in == is_write means opposite directions. For 8 blocks of 512 bytes, a host length of
    // 2048 is a phase error, while 8192 is allowed and leaves a residue of 4096.
    if (dev_len && (msc.host_len == 0 || host_in == is_write || msc.host_len < dev_len)) {
        phase_error();
        return;
    }
    // Asks for the capacity again, this time setting the sense and block_size.
    if (!check_capacity(lba, blocks, nullptr)) {
        complete(CSW_FAILED);
        return;
    }
    if (is_write && !tud_msc_is_writable_cb(msc.cbw.lun)) {
        fail(SCSI_SENSE_DATA_PROTECT, SCSI_ASC_WRITE_PROTECTED);
        return;
    }
    msc.lba = lba;
    msc.dev_len = dev_len;
    msc.done = 0;
    // Stage and kind are set before the first step because that step may finish the command at
    // once, for example with 0 blocks, and move the stage on.
    msc.stage = STAGE_DATA;
    msc.kind = is_write ? DATA_WRITE : DATA_READ;
    if (is_write) write_next();
    else read_next();
}

// Answers built in the buffer; returns the answer's length, or -1 when the command failed
// (sense already set).
int32_t buffered_command(uint8_t lun, const uint8_t *cdb) {
    uint8_t *b = msc.buf;
    switch (cdb[0]) {
        case SCSI_CMD_TEST_UNIT_READY:
            if (tud_msc_test_unit_ready_cb(lun)) return 0;
            if (msc.sense_key == SCSI_SENSE_NONE) set_sense(SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
            return -1;
        case SCSI_CMD_REQUEST_SENSE: {
            memset(b, 0, 18);
            b[0] = 0x70;
            b[2] = msc.sense_key;
            // Counts the bytes after this one: 8 + 10 gives the 18 bytes of the answer.
            b[7] = 10;
            b[12] = msc.sense_asc;
            b[13] = msc.sense_ascq;
            // Cleared after being copied, so a reason is delivered once.
            set_sense(0, 0, 0);
            uint8_t alloc = cdb[4];
            return alloc < 18 ? alloc : 18;
        }
        case SCSI_CMD_INQUIRY: {
            if (cdb[1] & 1) {   // vital product data pages are not offered
                set_sense(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB, 0);
                return -1;
            }
            memset(b, 0, 36);
            b[1] = 0x80;   // removable
            b[2] = 0x04;   // SPC-2
            b[3] = 0x02;
            // Again the bytes that follow: 5 + 31 = 36.
            b[4] = 31;
            // Text fields are padded with spaces, so the callback may write shorter strings. The
            // fields are 8, 16 and 4 bytes long.
            memset(b + 8, ' ', 28);
            tud_msc_inquiry_cb(lun, b + 8, b + 16, b + 32);
            uint16_t alloc = be16(cdb + 3);
            return alloc < 36 ? alloc : 36;
        }
        case SCSI_CMD_READ_CAPACITY_10: {
            uint32_t count = 0;
            if (!check_capacity(0, 0, &count)) return -1;
            // The answer is the last block's address, not the count: 2048 blocks give 2047.
            // check_capacity has ruled out a count of 0.
            put_be32(b, count - 1);
            put_be32(b + 4, msc.block_size);
            return 8;
        }
        case SCSI_CMD_READ_FORMAT_CAPACITIES: {
            uint32_t count = 0;
            if (!check_capacity(0, 0, &count)) return -1;
            memset(b, 0, 12);
            // Length of the single 8-byte entry after the 4-byte header, 12 bytes in total.
            b[3] = 8;
            put_be32(b + 4, count);
            b[8] = 2;   // formatted medium
            b[9] = (uint8_t)(msc.block_size >> 16);
            b[10] = (uint8_t)(msc.block_size >> 8);
            b[11] = (uint8_t)msc.block_size;
            uint16_t alloc = be16(cdb + 7);
            return alloc < 12 ? alloc : 12;
        }
        case SCSI_CMD_MODE_SENSE_6: {
            bool wp = !tud_msc_is_writable_cb(lun);
            // The length byte leaves itself out, hence 3 for a 4-byte header. The longer form
            // below has a 2-byte length and so reports 6 of 8, with the write-protect bit in byte
            // 3.
            b[0] = 3; b[1] = 0; b[2] = wp ? 0x80 : 0; b[3] = 0;
            return cdb[4] < 4 ? cdb[4] : 4;
        }
        case SCSI_CMD_MODE_SENSE_10: {
            bool wp = !tud_msc_is_writable_cb(lun);
            memset(b, 0, 8);
            b[1] = 6;
            b[3] = wp ? 0x80 : 0;
            uint16_t alloc = be16(cdb + 7);
            return alloc < 8 ? alloc : 8;
        }
        case SCSI_CMD_START_STOP_UNIT:
            // Byte 4 holds the power condition in its upper half, start in bit 0 and load/eject in
            // bit 1, so 0x02 asks for an eject.
            if (tud_msc_start_stop_cb(lun, (uint8_t)(cdb[4] >> 4), cdb[4] & 1, (cdb[4] & 2) != 0)) return 0;
            if (msc.sense_key == SCSI_SENSE_NONE) set_sense(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB, 0);
            return -1;
        case SCSI_CMD_PREVENT_ALLOW_MEDIUM_REMOVAL:
            if (tud_msc_prevent_allow_medium_removal_cb(lun, cdb[4] & 3, cdb[5])) return 0;
            if (msc.sense_key == SCSI_SENSE_NONE) set_sense(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND, 0);
            return -1;
        case SCSI_CMD_SYNCHRONIZE_CACHE_10:
            if (tud_msc_sync_cache_cb(lun)) return 0;
            if (msc.sense_key == SCSI_SENSE_NONE) set_sense(SCSI_SENSE_MEDIUM_ERROR, 0x0C, 0);
            return -1;
        default: {
            uint8_t cdb16[16];
            memcpy(cdb16, cdb, 16);
            // Other commands go to the firmware, which returns the answer's length, 0 for success
            // without data, or a negative number to refuse.
            int32_t r = tud_msc_scsi_cb(lun, cdb16, b, USBD_MSC_BUFSIZE);
            if (r < 0) {
                if (msc.sense_key == SCSI_SENSE_NONE) set_sense(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND, 0);
                return -1;
            }
            return r > (int32_t)USBD_MSC_BUFSIZE ? (int32_t)USBD_MSC_BUFSIZE : r;
        }
    }
}

void command_received(uint32_t len) {
    // Copied out because the data phase reuses msc.buf, while tag, flags and length are needed
    // until the status is sent.
    memcpy(&msc.cbw, msc.buf, sizeof(cbw_t));
    if (len != sizeof(cbw_t) || msc.cbw.signature != CBW_SIGNATURE || msc.cbw.cb_length == 0 ||
        msc.cbw.cb_length > 16) {
        // Not a valid wrapper: halt both pipes until the host performs a reset recovery.
        msc.stage = STAGE_NEED_RESET;
        usbd_edpt_stall(msc.rhport, msc.ep_in);
        usbd_edpt_stall(msc.rhport, msc.ep_out);
        return;
    }
    // These must be set before any path that ends the command, since complete computes the residue
    // from them.
    msc.host_len = msc.cbw.data_length;
    msc.done = 0;
    msc.dev_len = 0;
    msc.kind = DATA_NONE;
    msc.stage = STAGE_DATA;
    uint8_t op = msc.cbw.cdb[0];
    // REQUEST SENSE has to find the reason left by the previous command; other commands start with
    // a clean one.
    if (op != SCSI_CMD_REQUEST_SENSE) set_sense(0, 0, 0);
    // The callback returns the number of units, so the valid numbers run from 0 to one below it.
    if (msc.cbw.lun >= tud_msc_get_maxlun_cb()) {
        if (op == SCSI_CMD_REQUEST_SENSE || op == SCSI_CMD_INQUIRY) {
            // Still answered so a host can learn the unit is not there.
            set_sense(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_LUN_NOT_SUPPORTED, 0);
        } else {
            fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_LUN_NOT_SUPPORTED);
            return;
        }
    }
    if (op == SCSI_CMD_READ_10 || op == SCSI_CMD_WRITE_10) {
        start_block_command(op == SCSI_CMD_WRITE_10);
        return;
    }
    int32_t r = buffered_command(msc.cbw.lun, msc.cbw.cdb);
    if (r < 0) {
        complete(CSW_FAILED);
        return;
    }
    if (r == 0) {
        complete(CSW_PASSED);
        return;
    }
    bool host_in = (msc.cbw.flags & 0x80) != 0;
    if (!host_in || msc.host_len == 0) {   // the device has data the host does not expect
        phase_error();
        return;
    }
    bool too_much = (uint32_t)r > msc.host_len;
    // If the answer has 36 bytes and the host asked for 20, 20 are sent and a phase error follows.
    if (too_much) r = (int32_t)msc.host_len;
    msc.dev_len = (uint32_t)r;
    msc.chunk = (uint32_t)r;
    msc.kind = DATA_BUFFER;
    // The status is parked here until the data has gone out; msc_xfer then hands it to complete.
    if (too_much) msc.csw.status = CSW_PHASE_ERROR;
    else msc.csw.status = CSW_PASSED;
    if (!usbd_edpt_xfer(msc.rhport, msc.ep_in, msc.buf, (uint16_t)r)) complete(CSW_FAILED);
}

void msc_init(void) {
    // Reuses a buffer from an earlier call, so a repeated init does not allocate again.
    uint8_t *buf = msc.buf ? msc.buf : static_cast<uint8_t *>(usbd_buffer_alloc(USBD_MSC_BUFSIZE));
    if (buf == nullptr) return;
    memset(&msc, 0, sizeof(msc));
    msc.buf = buf;
}

void msc_reset(uint8_t rhport) {
    // Must run before the memset, which would erase the flag and the unit number it reads.
    finish_write();
    memset(&msc, 0, offsetof(msc_t, buf));
}

uint16_t msc_open(uint8_t rhport, const usb_desc_interface_t *itf, uint16_t max_len) {
    if (itf->bInterfaceClass != USB_CLASS_MSC || itf->bInterfaceSubClass != 6 || itf->bInterfaceProtocol != 0x50)
        return 0;
    // There is one state object, so a second storage interface is not taken.
    if (msc.open) return 0;
    const uint8_t *start = reinterpret_cast<const uint8_t *>(itf);
    uint16_t used = 0;
    msc.ep_in = msc.ep_out = 0;
    if (!usbd_open_edpt_pair(rhport, usb_desc_next(start), (uint16_t)(max_len - itf->bLength), 2, USB_XFER_BULK,
                             &msc.ep_out, &msc.ep_in, &used) || !msc.ep_in || !msc.ep_out)
        return 0;
    msc.open = true;
    msc.rhport = rhport;
    msc.itf_num = itf->bInterfaceNumber;
    // Needs rhport and ep_out, so it comes after both are set.
    arm_cbw();
    return (uint16_t)(itf->bLength + used);
}

bool msc_control(uint8_t rhport, uint8_t stage, const usb_setup_t *req) {
    if (usb_setup_type(req) == USB_REQ_TYPE_STANDARD) {
        // The host cleared a halt on one of our pipes.
        if (req->bRequest != USB_REQ_CLEAR_FEATURE || usb_setup_recipient(req) != USB_REQ_RCPT_ENDPOINT) return false;
        uint8_t ep = (uint8_t)req->wIndex;
        if (msc.stage == STAGE_NEED_RESET) {
            // Clearing the halt alone does not end this stage: the pipe is halted again until a
            // bulk-only reset arrives.
            usbd_edpt_stall(rhport, ep);
        } else if (ep == msc.ep_in && msc.stage == STAGE_STATUS) {
            // The status had been held back by the halt and can go out now.
            send_csw();
        } else if (ep == msc.ep_out && msc.stage == STAGE_CMD) {
            arm_cbw();
        }
        return true;
    }
    if (usb_setup_type(req) != USB_REQ_TYPE_CLASS || usb_setup_recipient(req) != USB_REQ_RCPT_INTERFACE ||
        (uint8_t)req->wIndex != msc.itf_num)
        return false;
    switch (req->bRequest) {
        case MSC_REQ_RESET:
            if (stage == USBD_STAGE_SETUP) {
                if (usb_setup_is_in(req) || req->wValue || req->wLength) return false;
                return usbd_control_status(rhport, req);
            }
            if (stage == USBD_STAGE_ACK) {
                // Ready for the next wrapper; the host clears the halts itself.
                finish_write();
                msc.stage = STAGE_CMD;
                msc.kind = DATA_NONE;
                // A transfer already pending on the OUT pipe is left alone. If the pipe is still
                // halted, arm_cbw only sets the stage, and clearing the halt arms it.
                if (!usbd_edpt_busy(rhport, msc.ep_out)) arm_cbw();
            }
            return true;
        case MSC_REQ_GET_MAX_LUN:
            if (stage == USBD_STAGE_SETUP) {
                if (!usb_setup_is_in(req) || req->wValue || req->wLength == 0) return false;
                uint8_t *b = usbd_control_buffer();
                uint8_t n = tud_msc_get_maxlun_cb();
                // The host expects the highest unit number, not the count: 1 unit gives 0.
                b[0] = n ? (uint8_t)(n - 1) : 0;
                return usbd_control_xfer(rhport, req, b, 1);
            }
            return true;
        default:
            return false;
    }
}

bool msc_xfer(uint8_t rhport, uint8_t ep_addr, usb_xfer_result_t result, uint32_t len) {
    if (!msc.open || (ep_addr != msc.ep_in && ep_addr != msc.ep_out)) return false;
    // A failed transfer is claimed but does not advance the command.
    if (result != USB_XFER_SUCCESS) return true;
    switch (msc.stage) {
        case STAGE_CMD:
            if (ep_addr == msc.ep_out) command_received(len);
            break;
        case STAGE_DATA:
            if (msc.kind == DATA_BUFFER && ep_addr == msc.ep_in) {
                msc.done = len;
                // Passed on by value because complete writes to the same status field.
                uint8_t status = msc.csw.status;
                complete(status);
            } else if (msc.kind == DATA_READ && ep_addr == msc.ep_in) {
                // Advanced before the next step, which derives both the remaining length and the
                // block address from it.
                msc.done += len;
                read_next();
            } else if (msc.kind == DATA_WRITE && ep_addr == msc.ep_out) {
                write_received(len);
            }
            break;
        case STAGE_STATUS_SENT:
            // The host has its status, so the next command may come in.
            if (ep_addr == msc.ep_in) arm_cbw();
            break;
        default:
            break;
    }
    return true;
}

}  // namespace

const usbd_class_driver_t usbd_msc_driver = {
    "msc", msc_init, msc_reset, msc_open, msc_control, msc_xfer,
};

// One sense record serves all units, so lun has no effect. Called from within a callback, it
// replaces the general reason the command would otherwise report.
bool tud_msc_set_sense(uint8_t lun, uint8_t sense_key, uint8_t add_sense_code, uint8_t add_sense_qualifier) {
    set_sense(sense_key, add_sense_code, add_sense_qualifier);
    return true;
}

bool tud_msc_ready(void) { return msc.open && tud_mounted(); }

__attribute__((weak)) uint8_t tud_msc_get_maxlun_cb(void) { return 1; }
__attribute__((weak)) void tud_msc_inquiry_cb(uint8_t, uint8_t *, uint8_t *, uint8_t *) {}
__attribute__((weak)) bool tud_msc_test_unit_ready_cb(uint8_t) { return false; }
// A count of 0 makes check_capacity report that no medium is present, so reads and writes fail
// cleanly until the firmware provides its own version.
__attribute__((weak)) void tud_msc_capacity_cb(uint8_t, uint32_t *count, uint16_t *size) { *count = 0; *size = 512; }
// Read-only by default: WRITE(10) is refused as write-protected, and MODE SENSE sets the matching
// bit.
__attribute__((weak)) bool tud_msc_is_writable_cb(uint8_t) { return false; }
__attribute__((weak)) int32_t tud_msc_read10_cb(uint8_t, uint32_t, uint32_t, void *, uint32_t) { return -1; }
__attribute__((weak)) int32_t tud_msc_write10_cb(uint8_t, uint32_t, uint32_t, uint8_t *, uint32_t) { return -1; }
__attribute__((weak)) void tud_msc_write10_complete_cb(uint8_t) {}
__attribute__((weak)) bool tud_msc_start_stop_cb(uint8_t, uint8_t, bool, bool) { return true; }
__attribute__((weak)) bool tud_msc_prevent_allow_medium_removal_cb(uint8_t, uint8_t, uint8_t) { return false; }
__attribute__((weak)) bool tud_msc_sync_cache_cb(uint8_t) { return true; }
// Refuses by default, which the host sees as an invalid command.
__attribute__((weak)) int32_t tud_msc_scsi_cb(uint8_t, const uint8_t *, void *, uint16_t) { return -1; }
