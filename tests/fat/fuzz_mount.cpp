// Fuzz target: mounts an arbitrary image, walks every directory, reads every file (also
// through the fast-seek map), then writes, renames and deletes, and walks again. Any access
// outside the disk aborts. Input: byte 0 selects the disk (bits 0-1: 0 = the image itself,
// 1 = 4 MiB disk, 2 = 34 MiB disk, 3 = 257-block disk; the image is the start of it, the rest
// reads as zeros), bits 2-3 the partition number and bit 4 whether to write; the rest is the
// image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "diskio.h"
#include "ff.h"

namespace {

// Feeds one input to the FAT module as a disk and exercises its reading and writing operations.
// The first byte picks the disk size, the partition and whether to write; the remaining bytes back
// the low sectors. The disk hooks serve reads from that image and keep writes in a map, so the
// input stays unchanged. A walker collects the paths of files and directories, which the writing
// phase then uses as targets before a remount and a second walk. Most results are ignored, as
// damaged images may fail in many ways; the hooks abort on a range violation.
struct SparseDisk {
    const uint8_t *image = nullptr;
    size_t image_len = 0;
    uint32_t sectors = 0;
    bool wp = false;
    // Holds whole 512-byte sectors by number, so even a large disk costs memory only for what was
    // written.
    std::unordered_map<uint32_t, std::vector<uint8_t>> written;
};

SparseDisk *disk_of(void *drv) { return static_cast<SparseDisk *>(drv); }

// Written sectors take precedence over the image, and what neither covers is zero. With a 700-byte
// image, sector 1 gets 188 image bytes and 324 zeros.
void read_sector(SparseDisk *d, uint32_t s, uint8_t *out) {
    auto it = d->written.find(s);
    if (it != d->written.end()) {
        memcpy(out, it->second.data(), 512);
        return;
    }
    memset(out, 0, 512);
    size_t off = size_t(s) * 512;
    if (off < d->image_len) memcpy(out, d->image + off, std::min<size_t>(512, d->image_len - off));
}

}  // namespace

DSTATUS disk_status(void *drv) { return disk_of(drv)->wp ? STA_PROTECT : 0; }
DSTATUS disk_initialize(void *drv) { return disk_status(drv); }

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    SparseDisk *d = disk_of(drv);
    // The sum is taken in 64 bits, so a sector number near the 32-bit limit cannot wrap round and
    // pass the check.
    if (uint64_t(sector) + count > d->sectors) {
        fprintf(stderr, "read outside the disk: %u+%u of %u\n", unsigned(sector), count, d->sectors);
        // Aborting makes the fuzzer record the input as a crash; an error code would be absorbed
        // by the FAT module.
        abort();
    }
    for (UINT i = 0; i < count; i++) read_sector(d, sector + i, buff + size_t(i) * 512);
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    SparseDisk *d = disk_of(drv);
    if (uint64_t(sector) + count > d->sectors) {
        fprintf(stderr, "write outside the disk: %u+%u of %u\n", unsigned(sector), count, d->sectors);
        abort();
    }
    for (UINT i = 0; i < count; i++) d->written[sector + i].assign(buff + size_t(i) * 512, buff + size_t(i + 1) * 512);
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    SparseDisk *d = disk_of(drv);
    switch (cmd) {
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = d->sectors; return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = 512; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
    }
}

// A constant stamp, 2024-01-01 00:00 in FAT format (1980 + 44), keeps runs repeatable.
DWORD get_fattime(void) { return (44u << 25) | (1u << 21) | (1u << 16); }
DWORD make_volid(void) { return 0xF022F022; }

namespace {

struct Walker {
    FATFS *fs;
    std::vector<std::string> files, dirs;
    // Shared by the whole recursion, so looping or densely linked directories still end.
    int budget = 2000;  // entries visited per walk

    void read_file(const std::string &p) {
        FIL f;
        if (f_open(fs, &f, p.c_str(), FA_READ) != FR_OK) return;
        static uint8_t buf[4096];
        UINT br;
        // The cap keeps a forged file size or a looping chain from making one input slow.
        size_t total = 0;
        while (total < 200000 && f_read(&f, buf, sizeof buf, &br) == FR_OK && br) total += br;
        // Two entries are too few for the map of a file with data, so the call fails and leaves
        // the needed length in the first entry.
        DWORD probe[2] = {2, 0};
        f.cltbl = probe;
        FRESULT r = f_lseek(&f, CREATE_LINKMAP);
        // The needed length comes from the image, so maps above 512 entries are skipped.
        if (r == FR_NOT_ENOUGH_CORE && probe[0] <= 512) {
            std::vector<DWORD> map(probe[0]);
            map[0] = probe[0];
            f.cltbl = map.data();
            if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
                // Start, middle, last byte and a position past the end.
                for (FSIZE_t at : {FSIZE_t(0), f_size(&f) / 2, f_size(&f) - 1, f_size(&f) + 10}) {
                    if (f_lseek(&f, at) == FR_OK) f_read(&f, buf, 700, &br);
                }
            }
            // The map is freed at the end of this block, so the file must stop pointing to it
            // before the close.
            f.cltbl = nullptr;
        } else {
            f.cltbl = nullptr;
        }
        f_close(&f);
    }

    void walk(const std::string &path, int depth) {
        DIR d;
        if (f_opendir(fs, &d, path.c_str()) != FR_OK) return;
        FILINFO fi;
        // Names are gathered and the directory closed before descending, so no listing is in
        // progress while files are opened.
        std::vector<std::pair<std::string, bool>> kids;
        while (budget-- > 0 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
            kids.emplace_back(fi.fname, (fi.fattrib & AM_DIR) != 0);
        }
        f_closedir(&d);
        for (auto &[name, is_dir] : kids) {
            // The root is treated as empty here, which gives "/name" rather than "//name".
            std::string p = (path == "/" ? "" : path) + "/" + name;
            FILINFO st;
            f_stat(fs, p.c_str(), &st);
            if (is_dir) {
                dirs.push_back(p);
                // The root is depth 0, so directories down to depth 6 are listed; the working
                // directory is put back to the root before recursing.
                if (depth < 6 && f_chdir(fs, p.c_str()) == FR_OK) {
                    char cwd[256];
                    f_getcwd(fs, cwd, sizeof cwd);
                    f_chdir(fs, "/");
                    walk(p, depth + 1);
                }
            } else {
                files.push_back(p);
                read_file(p);
            }
        }
    }

    void walk_all() {
        budget = 2000;
        files.clear();
        dirs.clear();
        walk("/", 0);
        DWORD nfree;
        f_getfree(fs, &nfree);
        char label[34];
        DWORD vsn;
        f_getlabel(fs, label, &vsn);
    }
};

}  // namespace

// For a first byte of 0x15, the low bits give size 1 (8192 sectors), the next two give partition 1
// and bit 4 turns writing on.
int fat_fuzz_one(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    SparseDisk disk;
    disk.image = data + 1;
    disk.image_len = size - 1;
    static constexpr uint32_t kSizes[4] = {0, 8192, 69632, 257};
    uint32_t cls = data[0] & 3;
    // A partial last sector counts as a whole one, and an empty image still gets one sector.
    disk.sectors = cls ? kSizes[cls] : uint32_t((disk.image_len + 511) / 512);
    if (disk.sectors == 0) disk.sectors = 1;
    FATFS fs{};
    fs.drv = &disk;
    fs.part = BYTE((data[0] >> 2) & 3);
    if (f_mount(&fs) != FR_OK) return 0;
    Walker w{&fs, {}, {}};
    w.walk_all();
    if (data[0] & 0x10) {
        static const uint8_t payload[3000] = {1, 2, 3};
        FIL f;
        UINT bw;
        if (f_open(&fs, &f, "/fuzz new file.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
            f_write(&f, payload, sizeof payload, &bw);
            f_close(&f);
        }
        f_mkdir(&fs, "/fuzz dir");
        if (!w.files.empty()) {
            // The reference stays valid because the list does not change until the next walk.
            const std::string &p = w.files[w.files.size() / 2];
            if (f_open(&fs, &f, p.c_str(), FA_READ | FA_WRITE) == FR_OK) {
                f_lseek(&f, f_size(&f) / 2);
                f_write(&f, payload, 1000, &bw);
                // Seeking past the end and writing makes the module extend the chain; the later
                // truncation frees part of it again.
                f_lseek(&f, f_size(&f) + 700);
                f_write(&f, payload, 10, &bw);
                f_lseek(&f, f_size(&f) / 3);
                f_truncate(&f);
                f_close(&f);
            }
            // With a single file, the rename moves it and the unlink then looks for a path that is
            // gone, which is acceptable here.
            f_rename(&fs, w.files[0].c_str(), "/fuzz dir/moved file");
            f_unlink(&fs, w.files.back().c_str());
        }
        if (!w.dirs.empty()) {
            f_rename(&fs, w.dirs[0].c_str(), "/fuzz dir/moved dir");
            f_unlink(&fs, w.dirs.back().c_str());
            // The directory may have just been removed or moved, so this also tries creation below
            // a missing path.
            std::string deep = w.dirs.back() + "/made by fuzz";
            f_mkdir(&fs, deep.c_str());
        }
        f_setlabel(&fs, "FUZZ");
        // Remounting makes the second walk start from what was written to the disk.
        if (f_mount(&fs) == FR_OK) w.walk_all();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fat_fuzz_one(data, size); }
