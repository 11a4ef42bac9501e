// Helpers shared by the FAT tests: format and mount a RamDisk, whole-file I/O, listings.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ramdisk.h"

// Pairs an in-memory disk with the filesystem object that uses it, and formats and mounts in one
// step. The drive pointer refers to this object's own disk, so a copy would still use the disk of
// the original.
struct Volume {
    RamDisk disk;
    FATFS fs{};
    explicit Volume(uint32_t sectors) : disk(sectors) { fs.drv = &disk; }
    FRESULT format(BYTE fmt, DWORD au = 0, BYTE nfat = 0, BYTE part = 0) {
        MKFS_PARM p{fmt, nfat, 0, 0, au};
        fs.part = part;
        std::vector<BYTE> work(16 * 512);
        // A failed format returns before mounting, so tests see the format's own error code.
        FRESULT r = f_mkfs(&fs, &p, work.data(), UINT(work.size()));
        if (r != FR_OK) return r;
        return f_mount(&fs);
    }
};

FRESULT write_file(FATFS *fs, const std::string &path, const std::string &data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS);
FRESULT read_file(FATFS *fs, const std::string &path, std::string *out);

struct Entry {
    std::string name, altname;
    DWORD size;
    BYTE attr;
};
FRESULT list_dir(FATFS *fs, const std::string &path, std::vector<Entry> *out);

std::string pattern(size_t n, unsigned seed);
