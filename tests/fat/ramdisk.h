// In-memory disk behind the FAT module's disk hooks, for the FAT tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskio.h"
#include "ff.h"

struct RamDisk {
    std::vector<uint8_t> data;
    bool write_protect = false;
    bool not_ready = false;
    long writes_left = -1;     // >= 0: sector writes still allowed before writes start failing
    uint64_t sectors_read = 0, sectors_written = 0;
    bool out_of_range = false;  // set when an access went past the disk

    explicit RamDisk(uint32_t sectors = 0) : data(size_t(sectors) * 512, 0) {}
    uint32_t sectors() const { return uint32_t(data.size() / 512); }
    bool load(const std::string &path);
    bool save(const std::string &path) const;
};

// Synthesised single-partition table like the board's drive: partition 1 from block 1.
void write_mbr(RamDisk &d, uint32_t start, uint32_t count, uint8_t type = 0x06);

// Fixed time stamp of every write: 2024-05-06 12:34:56.
constexpr DWORD kFatTime = (DWORD(2024 - 1980) << 25) | (5u << 21) | (6u << 16) | (12u << 11) | (34u << 5) | (56u / 2);

// Runs a shell command, returning its exit status; output goes to *out when given.
int run_cmd(const std::string &cmd, std::string *out = nullptr);
bool have_tool(const char *name);
