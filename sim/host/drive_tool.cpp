// The drive subcommands and the folder mirror: a mass-storage client (bulk-only transport,
// READ(10) / WRITE(10)) over the built-in USB host, and the outside world's FAT module
// (host_fat.cpp) on top of it, so the drive is read and written exactly as a computer does.
#include "sim/host/drive_tool.h"
#include "sim/host/usb_host.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <map>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hostfat {
#include "lib/fat/diskio.h"
}
using namespace hostfat;

namespace {

// One millisecond in the unit of the USB host's time arguments, so 20 * MS is 20 ms.
constexpr uint64_t MS = 1000000ull;
constexpr uint32_t CHUNK_BLOCKS = 32;   // 16 KiB per READ(10) / WRITE(10)

// A bulk-only transport client for one drive. open() must succeed before anything else, since it
// fills in the address, the endpoints, blocks and write_protected that the FAT hooks further down
// rely on. Every SCSI command goes through command().
class msc_client {
public:
    explicit msc_client(usb_host &h) : h_(h) {}

    // Enumerates the board, finds its drive and waits until the unit is ready.
    bool open(std::string *err) {
        // Held for the whole of open(). command() takes the same mutex again on this thread, which
        // works only because it is recursive.
        std::lock_guard<std::recursive_mutex> g(h_.mu);
        usb_device_info info;
        if (!h_.enumerate(&info, err, 60000 * MS)) return false;
        // Interface class 8 is mass storage, subclass 6 the SCSI transparent command set.
        const usb_interface_info *itf = info.find(8, 6);
        if (!itf) {
            *err = "the board shows no drive over USB (storage.disable_usb_drive() in boot.py?)";
            return false;
        }
        // Bit 7 of an endpoint address gives the direction: 0x81 lands in ep_in_, 0x01 in ep_out_.
        for (const auto &e : itf->endpoints) (e.address & 0x80 ? ep_in_ : ep_out_) = e.address;
        addr_ = info.address;
        uint8_t status = 0;
        std::vector<uint8_t> d;
        for (int i = 0;; i++) {
            // Six zero bytes are TEST UNIT READY. Each refusal is followed by a sense request and
            // a 20 ms wait; the 202nd refusal in a row gives up, after about 4 s of waiting.
            const uint8_t tur[6] = {0, 0, 0, 0, 0, 0};
            if (!command(tur, 6, true, nullptr, 0, &status, err)) return false;
            if (status == 0) break;
            sense(&d);   // clears a one-time report (the medium changed)
            if (i > 200) {
                *err = "the drive did not become ready";
                return false;
            }
            h_.pass(20 * MS);
        }
        const uint8_t cap[10] = {0x25};
        if (!command(cap, 10, true, &d, 8, &status, err)) return false;
        if (status != 0 || d.size() < 8) {
            *err = "READ CAPACITY failed";
            return false;
        }
        // READ CAPACITY(10) answers big-endian with the number of the last block, not the count,
        // hence the + 1: 00 00 07 FF is block 2047, so 2048 blocks.
        blocks = (uint32_t)(d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3]) + 1;
        uint32_t size = (uint32_t)(d[4] << 24 | d[5] << 16 | d[6] << 8 | d[7]);
        // read(), write() and disk_ioctl() all have 512 built in, so any other block size has to
        // stop here.
        if (size != 512) {
            *err = "the drive's blocks are " + std::to_string(size) + " bytes, not 512";
            return false;
        }
        // MODE SENSE(6) for all pages; bit 7 of header byte 2 is the write-protect flag. The
        // answer is optional: without it the drive counts as writable and open() still succeeds.
        const uint8_t ms[6] = {0x1A, 0, 0x3F, 0, 192, 0};
        if (command(ms, 6, true, &d, 192, &status, err) && status == 0 && d.size() >= 3)
            write_protected = (d[2] & 0x80) != 0;
        return true;
    }

    // Splits the request into pieces of at most CHUNK_BLOCKS: 40 blocks from block 100 become 32
    // at 100 and 8 at 132. A count of 0 sends nothing and succeeds.
    bool read(uint32_t lba, uint32_t count, uint8_t *buf) {
        while (count) {
            uint32_t n = std::min(count, CHUNK_BLOCKS);
            // SCSI fields are big-endian, unlike those of the wrapper around them: the block
            // number fills bytes 2 to 5, the block count bytes 7 and 8.
            uint8_t cdb[10] = {0x28, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba,
                               0, (uint8_t)(n >> 8), (uint8_t)n, 0};
            std::vector<uint8_t> d;
            uint8_t status;
            // A short answer counts as a failure even with a good status, because the caller's
            // buffer would be only partly filled.
            if (!command(cdb, 10, true, &d, n * 512, &status, &error) || status != 0 || d.size() != n * 512) {
                // When the transport itself broke, command() has already put its own, more exact
                // reason into error, and that one is kept.
                if (error.empty()) error = "READ(10) of block " + std::to_string(lba) + " failed";
                return false;
            }
            memcpy(buf, d.data(), d.size());
            buf += d.size();
            lba += n;
            count -= n;
        }
        return true;
    }

    // Splits like read(). When a later piece fails, the earlier ones have already been sent to the
    // drive.
    bool write(uint32_t lba, uint32_t count, const uint8_t *buf) {
        while (count) {
            uint32_t n = std::min(count, CHUNK_BLOCKS);
            uint8_t cdb[10] = {0x2A, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba,
                               0, (uint8_t)(n >> 8), (uint8_t)n, 0};
            // command() takes a vector for both directions, so the outgoing blocks are copied into
            // one.
            std::vector<uint8_t> d(buf, buf + n * 512);
            uint8_t status;
            if (!command(cdb, 10, false, &d, n * 512, &status, &error) || status != 0) {
                if (error.empty()) error = "WRITE(10) of block " + std::to_string(lba) + " failed";
                return false;
            }
            buf += n * 512;
            lba += n;
            count -= n;
        }
        return true;
    }

    bool sync() {
        // SYNCHRONIZE CACHE(10) with block and count left at zero, which means the whole medium.
        // There is no data phase, hence the null data and zero length.
        const uint8_t cdb[10] = {0x35};
        uint8_t status;
        return command(cdb, 10, true, nullptr, 0, &status, &error) && status == 0;
    }

    uint32_t blocks = 0;
    bool write_protected = false;
    std::string error;   // why the last read or write failed

private:
    void sense(std::vector<uint8_t> *d) {
        const uint8_t rs[6] = {0x03, 0, 0, 0, 18, 0};
        uint8_t status;
        // A separate error string, so that a failed sense request does not overwrite the caller's
        // message. The result is ignored; the next TEST UNIT READY decides.
        std::string e;
        command(rs, 6, true, d, 18, &status, &e);
    }

    void clear_halt(uint8_t ep) {
        std::vector<uint8_t> none;
        // CLEAR_FEATURE(ENDPOINT_HALT) addressed to the endpoint. A stalled bulk endpoint carries
        // nothing more until this is done.
        h_.control(addr_, {0x02, 1, 0, ep, 0}, &none, 500 * MS);
    }

    // One command: the wrapper, the data phase (either way), the status.
    bool command(const uint8_t *cdb, uint8_t len, bool in, std::vector<uint8_t> *data, uint32_t length,
                 uint8_t *status, std::string *err) {
        // Wrapper, data and status belong together on the same pipes, so the lock spans all three.
        // True means only that the exchange was completed; whether the drive accepted the command
        // is in *status, 0 for success.
        std::lock_guard<std::recursive_mutex> g(h_.mu);
        // The 31-byte command block wrapper: signature, tag, data length, direction flag, unit 0,
        // command length, then the command padded with zeros. The numbers are little-endian on the
        // wire and memcpy writes them in the host's byte order.
        std::vector<uint8_t> w(31, 0);
        uint32_t tag = ++tag_;
        const uint32_t sig = 0x43425355;
        memcpy(&w[0], &sig, 4);
        memcpy(&w[4], &tag, 4);
        memcpy(&w[8], &length, 4);
        w[12] = in ? 0x80 : 0;
        w[14] = len;
        memcpy(&w[15], cdb, len);
        const uint64_t t = 10000 * MS;
        int r = h_.transfer_out(addr_, ep_out_, w, t);
        if (r != USB_OK) {
            *err = std::string("sending a command to the drive: ") + usb_status_name(r);
            return false;
        }
        // A zero length skips the data phase, and data may then be null. For an outgoing command
        // data must hold exactly length bytes.
        if (length) {
            if (in) {
                std::vector<uint8_t> got;
                r = h_.transfer_in(addr_, ep_in_, length, &got, t);
                // A stall here is the drive's way of ending the data phase early, not a transport
                // failure. The status still has to be fetched, so the halt is cleared and the
                // command goes on, perhaps with little or no data.
                if (r == USB_STALLED) clear_halt(ep_in_);
                else if (r != USB_OK) {
                    *err = std::string("reading from the drive: ") + usb_status_name(r);
                    return false;
                }
                if (data) *data = got;
            } else {
                r = h_.transfer_out(addr_, ep_out_, *data, t);
                if (r == USB_STALLED) clear_halt(ep_out_);
                else if (r != USB_OK) {
                    *err = std::string("writing to the drive: ") + usb_status_name(r);
                    return false;
                }
            }
        }
        std::vector<uint8_t> csw;
        r = h_.transfer_in(addr_, ep_in_, 13, &csw, t);
        // The transport allows the status itself to be stalled once: clear the halt and ask a
        // second time.
        if (r == USB_STALLED) {
            clear_halt(ep_in_);
            r = h_.transfer_in(addr_, ep_in_, 13, &csw, t);
        }
        uint32_t got_sig = 0, got_tag = 0;
        if (r == USB_OK && csw.size() == 13) {
            memcpy(&got_sig, &csw[0], 4);
            memcpy(&got_tag, &csw[4], 4);
        }
        // The status wrapper must be 13 bytes, carry its own signature and repeat this command's
        // tag. The tag check keeps a leftover status of an earlier command from being taken for
        // this one's.
        if (r != USB_OK || csw.size() != 13 || got_sig != 0x53425355 || got_tag != tag) {
            *err = "the drive's status was missing or malformed";
            return false;
        }
        *status = csw[12];
        return true;
    }

    usb_host &h_;
    // Starting values only; open() replaces them with what enumeration reported.
    uint8_t addr_ = 1, ep_in_ = 0x81, ep_out_ = 0x01;
    uint32_t tag_ = 0;
};

// FR_DENIED has two meanings in its text because write_drive() also returns it when the drive runs
// full.
const char *fat_error(FRESULT r) {
    switch (r) {
        case FR_NO_FILE: return "no such file";
        case FR_NO_PATH: return "no such folder";
        case FR_INVALID_NAME: return "not a valid name on the drive";
        case FR_DENIED: return "refused (the drive is full, or that is a folder)";
        case FR_EXIST: return "already exists";
        case FR_WRITE_PROTECTED: return "the drive is read-only for USB (Python has it writable)";
        case FR_NO_FILESYSTEM: return "the drive holds no FAT filesystem";
        case FR_DISK_ERR: return "a USB transfer to the drive failed";
        default: return "the drive refused it";
    }
}

// Makes a path absolute: "lib/x.py" becomes "/lib/x.py" and an empty path becomes "/".
std::string drive_path(const std::string &p) { return p.empty() || p[0] != '/' ? "/" + p : p; }

// "/lib/x.py" gives "x.py"; a path ending in a slash gives an empty name.
std::string base_name(const std::string &p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

bool read_local(const std::string &path, std::string *out, std::string *err) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        *err = path + ": " + strerror(errno);
        return false;
    }
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // It has to be asked before fclose.
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) *err = path + ": read error";
    return ok;
}

// The drive's copy of a file, or false when there is none.
bool read_drive(FATFS *fs, const std::string &path, std::string *out, FRESULT *res) {
    FIL f;
    *res = f_open(fs, &f, path.c_str(), FA_READ);
    if (*res != FR_OK) return false;
    out->clear();
    char buf[4096];
    UINT n = 0;
    while ((*res = f_read(&f, buf, sizeof buf, &n)) == FR_OK && n > 0) out->append(buf, n);
    f_close(&f);
    // When reading breaks off, out holds the part read so far and *res the reason, so out counts
    // only if this returns true.
    return *res == FR_OK;
}

// Writes a whole file onto the drive; a file that does not fit is removed again, so the
// drive never keeps half of it.
FRESULT write_drive(FATFS *fs, const std::string &path, const std::string &data) {
    FIL f;
    // FA_CREATE_ALWAYS empties an existing file first, so no tail of a longer old version remains.
    FRESULT r = f_open(fs, &f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (r != FR_OK) return r;
    UINT n = 0;
    size_t off = 0;
    // Pieces of at most 16384 bytes: 20000 bytes go as 16384 and 3616. Empty data skips the loop
    // and leaves an empty file.
    while (r == FR_OK && off < data.size()) {
        UINT want = (UINT)std::min<size_t>(16384, data.size() - off);
        r = f_write(&f, data.data() + off, want, &n);
        if (r == FR_OK && n < want) r = FR_DENIED;   // the drive is full
        off += n;
    }
    // Closing writes out what is still buffered and the directory entry, so its result counts too,
    // but an earlier error takes precedence. It also has to come before the unlink.
    FRESULT c = f_close(&f);
    if (r == FR_OK) r = c;
    if (r != FR_OK) f_unlink(fs, path.c_str());
    return r;
}

// One session with the drive: mounted over the client, synchronised at the end.
struct drive_session {
    // fs.drv points at this member, so a session must stay where it was built and not be copied.
    msc_client msc;
    FATFS fs{};
    explicit drive_session(usb_host &h) : msc(h) {}
    bool open(std::string *err) {
        if (!msc.open(err)) return false;
        // Set before mounting, because f_mount already reaches the drive through the disk hooks,
        // which cast this pointer back to msc_client.
        fs.drv = &msc;
        FRESULT r = f_mount(&fs);
        if (r != FR_OK) {
            *err = std::string("mounting the drive: ") + fat_error(r);
            return false;
        }
        return true;
    }
    void close() {
        // Unmount first, then flush the drive, so that anything the FAT module still writes is
        // covered by the sync.
        f_umount(&fs);
        msc.sync();
    }
};

}  // namespace

// ---- the FAT module's disk hooks, over the mass-storage client ----
namespace hostfat {
// The hooks receive the drv pointer that drive_session::open() stored. The drive is already up by
// then, so initialising it only reports the protection flag.
DSTATUS disk_status(void *drv) { return ((msc_client *)drv)->write_protected ? STA_PROTECT : 0; }
DSTATUS disk_initialize(void *drv) { return disk_status(drv); }
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    return ((msc_client *)drv)->read(sector, count, buff) ? RES_OK : RES_ERROR;
}
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    msc_client *m = (msc_client *)drv;
    if (m->write_protected) return RES_WRPRT;
    return m->write(sector, count, buff) ? RES_OK : RES_ERROR;
}
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    msc_client *m = (msc_client *)drv;
    switch (cmd) {
        case CTRL_SYNC: return m->sync() ? RES_OK : RES_ERROR;
        case GET_SECTOR_COUNT: *(LBA_t *)buff = m->blocks; return RES_OK;
        case GET_SECTOR_SIZE: *(WORD *)buff = 512; return RES_OK;
        // An erase block of one sector, meaning no particular alignment is asked for.
        case GET_BLOCK_SIZE: *(DWORD *)buff = 1; return RES_OK;
        // Accepted without sending anything to the drive.
        case CTRL_TRIM: return RES_OK;
        default: return RES_PARERR;
    }
}
DWORD get_fattime(void) {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    // Packs local time the FAT way: years since 1980 (tm_year counts from 1900, hence - 80), month
    // from 1, day, hour, minute, and seconds halved. 2024-03-05 10:20:30 is stored as 44, 3, 5,
    // 10, 20, 15.
    return (DWORD)(tm.tm_year - 80) << 25 | (DWORD)(tm.tm_mon + 1) << 21 | (DWORD)tm.tm_mday << 16
        | (DWORD)tm.tm_hour << 11 | (DWORD)tm.tm_min << 5 | (DWORD)(tm.tm_sec / 2);
}
DWORD make_volid(void) { return (DWORD)time(nullptr); }
}  // namespace hostfat

bool drive_is_command(const std::string &w) { return w == "ls" || w == "get" || w == "put" || w == "rm"; }

// Returns 0 on success, 1 when something failed and 2 for wrong usage. Arguments and the local
// file of put are checked before the board is powered, so a mistake there costs no start-up.
int drive_command(host_board &board, const std::string &cmd, const std::vector<std::string> &args) {
    auto usage = [&](const char *form) {
        fprintf(stderr, "tovrin: usage: tovrin [options] %s\n", form);
        return 2;
    };
    if (cmd == "ls" && args.size() > 1) return usage("ls [PATH]");
    if (cmd == "get" && (args.empty() || args.size() > 2)) return usage("get DRIVE_PATH [LOCAL_PATH]");
    if (cmd == "put" && (args.empty() || args.size() > 2)) return usage("put LOCAL_PATH [DRIVE_PATH]");
    if (cmd == "rm" && args.size() != 1) return usage("rm DRIVE_PATH");
    std::string data, err;
    if (cmd == "put" && !read_local(args[0], &data, &err)) {
        fprintf(stderr, "tovrin: %s\n", err.c_str());
        return 1;
    }
    if (!board.power_on(&err)) {
        fprintf(stderr, "tovrin: %s\n", err.c_str());
        return 1;
    }
    usb_host &h = usb_host_of(board);
    drive_session s(h);
    int status = 0;
    // Records the failure instead of returning, so that control still reaches the closing, the
    // settling time and the power-off at the end.
    auto fail = [&](const std::string &what) {
        fprintf(stderr, "tovrin: %s\n", what.c_str());
        status = 1;
    };
    if (!s.open(&err)) {
        fail(err);
    } else if (cmd == "ls") {
        std::string path = drive_path(args.empty() ? "/" : args[0]);
        // Qualified because dirent.h declares a DIR as well; list_folder() uses ::DIR for that
        // one.
        hostfat::DIR d;
        FRESULT r = f_opendir(&s.fs, &d, path.c_str());
        if (r != FR_OK) {
            fail(path + ": " + fat_error(r));
        } else {
            FILINFO fi;
            // An empty name marks the end of the directory.
            while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
                if (fi.fattrib & AM_DIR) printf("%10s  %s/\n", "", fi.fname);
                else printf("%10lu  %s\n", (unsigned long)fi.fsize, fi.fname);
            }
            f_closedir(&d);
        }
    } else if (cmd == "get") {
        std::string src = drive_path(args[0]);
        std::string dst = args.size() > 1 ? args[1] : base_name(src);
        struct stat st;
        // A local folder as target takes the file under its drive name: get /lib/x.py out writes
        // out/x.py when out is a folder.
        if (stat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) dst += "/" + base_name(src);
        FRESULT r;
        if (!read_drive(&s.fs, src, &data, &r)) {
            fail(src + ": " + fat_error(r));
        } else {
            // Written beside the target and renamed, so a failure leaves what was there.
            std::string tmp = dst + ".tovrin-part";
            FILE *f = fopen(tmp.c_str(), "wb");
            bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
            // Buffered data may reach the disk only in fclose, so a full disk can first show up
            // here.
            if (f && fclose(f) != 0) ok = false;
            if (!ok || rename(tmp.c_str(), dst.c_str()) != 0) {
                unlink(tmp.c_str());
                fail(dst + ": " + strerror(errno));
            }
        }
    } else if (cmd == "put") {
        std::string dst = drive_path(args.size() > 1 ? args[1] : base_name(args[0]));
        FILINFO fi;
        // A trailing slash or an existing folder means "into this folder": put a/x.py /lib becomes
        // /lib/x.py if /lib is a folder, and put a/x.py / becomes /x.py.
        if (dst.back() == '/' || (dst != "/" && f_stat(&s.fs, dst.c_str(), &fi) == FR_OK && (fi.fattrib & AM_DIR)))
            dst += (dst.back() == '/' ? "" : "/") + base_name(args[0]);
        if (s.msc.write_protected) {
            fail(std::string(dst) + ": " + fat_error(FR_WRITE_PROTECTED));
        } else {
            FRESULT r = write_drive(&s.fs, dst, data);
            if (r != FR_OK) fail(dst + ": " + fat_error(r));
        }
    } else if (cmd == "rm") {
        std::string path = drive_path(args[0]);
        // Checked here so that a protected drive gets the read-only message without an attempt to
        // delete.
        FRESULT r = s.msc.write_protected ? FR_WRITE_PROTECTED : f_unlink(&s.fs, path.c_str());
        if (r != FR_OK) fail(path + ": " + fat_error(r));
    }
    s.close();
    // Let the board finish with what it was handed before the power goes.
    h.pass(1000 * MS);
    board.power_off(&err);
    return status;
}

// ---- the folder mirror ----
namespace {

// Set by the thread that stops the mirror and read by the mirror thread, hence atomic.
std::atomic<bool> mirror_stop{false};
std::thread mirror_thread;

// Collects time and size of the regular files below root. Keys start with a slash and are relative
// to root, so root + key is the local file and the key alone is its path on the drive. A folder
// that cannot be opened adds nothing.
void list_folder(const std::string &root, const std::string &rel, std::map<std::string, std::pair<time_t, off_t>> *out) {
    ::DIR *d = opendir((root + rel).c_str());
    if (!d) return;
    while (struct dirent *e = readdir(d)) {
        // The test for a leading dot also drops "." and "..", without which the recursion would
        // not end.
        std::string name = e->d_name;
        // Hidden files and editors' scratch files stay on the computer.
        if (name[0] == '.' || name.back() == '~' || name.find(".swp") != std::string::npos) continue;
        std::string r = rel + "/" + name;
        struct stat st;
        if (stat((root + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) list_folder(root, r, out);
        else if (S_ISREG(st.st_mode)) (*out)[r] = {st.st_mtime, st.st_size};
    }
    closedir(d);
}

// Folders of a path on the drive, made where missing.
void make_folders(FATFS *fs, const std::string &path) {
    // Starting at 1 skips the leading slash: /lib/a/x.py makes /lib, then /lib/a, and leaves the
    // file name alone. Results are ignored since an existing folder is the normal case; a real
    // failure shows in the write that follows.
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        f_mkdir(fs, path.substr(0, p).c_str());
}

// The mirror thread: compares the folder with its last known state about twice a second and opens
// a drive session only when something changed and the board is powered. It copies one way and does
// not delete from the drive.
void mirror_run(host_board *board, std::string folder) {
    usb_host &h = usb_host_of(*board);
    // The state last dealt with. With changes waiting it advances only after a session was opened,
    // so an unpowered board or a failed open leaves them for the next round.
    std::map<std::string, std::pair<time_t, off_t>> seen;
    bool first = true;
    while (!mirror_stop) {
        std::map<std::string, std::pair<time_t, off_t>> now;
        list_folder(folder, "", &now);
        std::vector<std::string> changed;
        for (const auto &kv : now)
            if (first || seen.count(kv.first) == 0 || seen[kv.first] != kv.second) changed.push_back(kv.first);
        if (!changed.empty() && board->powered()) {
            drive_session s(h);
            std::string err;
            if (!s.open(&err)) {
                fprintf(stderr, "\r\ntovrin: mirror: %s\r\n", err.c_str());
            } else {
                for (const std::string &rel : changed) {
                    std::string data, old;
                    if (!read_local(folder + rel, &data, &err)) continue;
                    FRESULT r;
                    // A new time stamp alone does not cause a write; the contents are compared
                    // with the drive's copy first.
                    if (read_drive(&s.fs, rel, &old, &r) && old == data) continue;   // already there
                    make_folders(&s.fs, rel);
                    r = write_drive(&s.fs, rel, data);
                    if (r != FR_OK) fprintf(stderr, "\r\ntovrin: mirror: %s: %s\r\n", rel.c_str(), fat_error(r));
                }
                s.close();
                seen = now;
                first = false;
            }
        } else if (changed.empty()) {
            // Forgets files that have disappeared, so one that comes back with its old time and
            // size counts as changed again.
            seen = now;
        }
        // The half second is slept in 100 ms slices so that a stop request is noticed quickly.
        for (int i = 0; i < 5 && !mirror_stop; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

bool drive_mirror_start(host_board &board, const std::string &folder, std::string *error) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "--mirror: '" + folder + "' is not a folder";
        return false;
    }
    // Cleared before the thread starts, because an earlier stop left it set and the loop would end
    // at once.
    mirror_stop = false;
    // The thread keeps a pointer to board, so the board must outlive it. Call drive_mirror_stop()
    // before starting again: assigning to a thread that is still joinable terminates the program.
    mirror_thread = std::thread(mirror_run, &board, folder);
    return true;
}

void drive_mirror_stop() {
    mirror_stop = true;
    // Waits for a session in progress to finish. If no mirror was started the thread is not
    // joinable and nothing happens.
    if (mirror_thread.joinable()) mirror_thread.join();
}
