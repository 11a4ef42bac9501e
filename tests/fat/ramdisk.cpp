// Disk hooks over RamDisk; drv is the RamDisk pointer.
#include "ramdisk.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

// Backs the FAT module's disk hooks with a byte vector and adds helpers for image files, partition
// tables and shell tools. Reads and writes are checked against the vector's size and counted,
// while the flags of the disk object let a test simulate protection, absence or failing writes.
// Loading and saving exchange the same bytes with a file, so external tools can work on them.
bool RamDisk::load(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // Rounds up to whole sectors, filling with zeros: 700 bytes become 1024.
    data.resize((data.size() + 511) / 512 * 512);
    return true;
}

bool RamDisk::save(const std::string &path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return bool(f);
}

// Clears sector 0 and writes one entry at offset 446, so the disk needs at least one sector.
// Numbers are little-endian: a count of 256 is stored as 00 01 00 00.
void write_mbr(RamDisk &d, uint32_t start, uint32_t count, uint8_t type) {
    uint8_t *b = d.data.data();
    std::memset(b, 0, 512);
    uint8_t *p = b + 446;
    p[0] = 0;
    p[1] = p[2] = p[3] = 0xFF;
    p[4] = type;
    p[5] = p[6] = p[7] = 0xFF;
    for (int i = 0; i < 4; i++) p[8 + i] = uint8_t(start >> (8 * i));
    for (int i = 0; i < 4; i++) p[12 + i] = uint8_t(count >> (8 * i));
    b[510] = 0x55;
    b[511] = 0xAA;
}

static RamDisk *disk(void *drv) { return static_cast<RamDisk *>(drv); }

DSTATUS disk_status(void *drv) {
    RamDisk *d = disk(drv);
    // Both flags can be reported together.
    return DSTATUS((d->not_ready ? STA_NOINIT : 0) | (d->write_protect ? STA_PROTECT : 0));
}

DSTATUS disk_initialize(void *drv) { return disk_status(drv); }

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    RamDisk *d = disk(drv);
    if (uint64_t(sector) + count > d->sectors()) {
        // The flag stays set, so a test can notice the access even if the FAT module hides the
        // error.
        d->out_of_range = true;
        return RES_PARERR;
    }
    std::memcpy(buff, d->data.data() + size_t(sector) * 512, size_t(count) * 512);
    d->sectors_read += count;
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    RamDisk *d = disk(drv);
    if (d->write_protect) return RES_WRPRT;
    if (uint64_t(sector) + count > d->sectors()) {
        d->out_of_range = true;
        return RES_PARERR;
    }
    for (UINT i = 0; i < count; i++) {
        // Checked before each sector, so a request can be stored in part: with 3 writes left, a
        // request for 5 sectors stores 3 and fails. A negative value means no limit.
        if (d->writes_left == 0) return RES_ERROR;
        if (d->writes_left > 0) d->writes_left--;
        std::memcpy(d->data.data() + size_t(sector + i) * 512, buff + size_t(i) * 512, 512);
        d->sectors_written++;
    }
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    RamDisk *d = disk(drv);
    switch (cmd) {
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = d->sectors(); return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = 512; return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
    default: return RES_PARERR;
    }
}

DWORD get_fattime(void) { return kFatTime; }
DWORD make_volid(void) { return 0x1234ABCD; }

// Returns -1 when the shell cannot be started or the command did not exit normally. Error output
// is merged into the text.
int run_cmd(const std::string &cmd, std::string *out) {
    // fsck.fat and mkfs.fat live in sbin, which a CI user's PATH may lack.
    std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\"; " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::string text;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // The output is read to its end first, so the command does not block on a full pipe while
    // being waited for.
    int st = pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool have_tool(const char *name) {
    std::string c = std::string("command -v ") + name + " >/dev/null";
    // Going through the same helper means the search covers the extended path too.
    return run_cmd(c) == 0;
}
