// Formatting: lays out a FAT12, FAT16 or FAT32 volume on the whole disk, in an existing MBR
// partition, or in a new single-partition table.
#include <string.h>

#include "diskio.h"
#include "fat_internal.h"
#include "ff.h"

namespace {

// Turns a disk or partition into an empty FAT volume. f_mkfs() first checks the disk and the
// options, then decides where the volume lies, then tries cluster sizes through compute() until
// the cluster count suits the FAT type; the resulting Layout sets what is written. The system area
// is zeroed before the FAT heads, boot sector and extra FAT32 sectors go in, and the partition
// table and final sync come last. One work buffer serves the reads and writes, so its contents
// last only until the next step refills it.
constexpr UINT SS = 512;

struct Layout {
    BYTE type;
    DWORD au;         // sectors per cluster
    DWORD rsvd;       // reserved sectors
    DWORD fsize;      // sectors per FAT
    DWORD root_sect;  // root directory sectors (FAT12/16)
    DWORD n_clst;
    DWORD tot;        // sectors of the volume
};

// FAT12 packs two entries into three bytes, and the + 1 rounds an odd count up: 5 entries take (15
// + 1) / 2 = 8 bytes.
QWORD fat_bytes(BYTE type, QWORD entries) {
    return type == FS_FAT12 ? (entries * 3 + 1) / 2 : type == FS_FAT16 ? entries * 2 : entries * 4;
}

DWORD fat_sectors(BYTE type, QWORD entries) { return DWORD((fat_bytes(type, entries) + SS - 1) / SS); }

// Sizes the FAT as small as it can be while still covering every cluster.
bool compute(BYTE type, DWORD au, DWORD sz_vol, DWORD nfat, DWORD n_root, Layout *l) {
    l->type = type;
    l->au = au;
    // FAT32 needs room for the boot sector, FSInfo and their backup copies, written as far as
    // sector 8; FAT12/16 reserve the boot sector alone.
    l->rsvd = type == FS_FAT32 ? 32 : 1;
    l->root_sect = type == FS_FAT32 ? 0 : n_root / (SS / 32);
    auto sys = [&](DWORD fsize) { return QWORD(l->rsvd) + QWORD(nfat) * fsize + l->root_sect; };
    // Starts too large by treating the whole volume as clusters, plus the two reserved entries,
    // then shrinks while the smaller FAT still covers the clusters it leaves room for. For FAT16
    // with 40000 sectors, 4 per cluster, one FAT and 512 root entries, the guess is 40 sectors.
    // That leaves 9981 clusters, which need 39; with 39 there are 9982, which still fit, so 39 is
    // kept.
    DWORD fsize = fat_sectors(type, QWORD(sz_vol / au) + 2);
    for (int k = 0; k < 16; k++) {
        if (sys(fsize) >= sz_vol) break;
        DWORD n = DWORD((sz_vol - sys(fsize)) / au);
        DWORD f2 = fat_sectors(type, QWORD(n) + 2);
        if (f2 >= fsize || f2 == 0) break;
        if (sys(f2) >= sz_vol) break;
        DWORD n2 = DWORD((sz_vol - sys(f2)) / au);
        if (fat_sectors(type, QWORD(n2) + 2) > f2) break;
        fsize = f2;
    }
    if (sys(fsize) + au > sz_vol) return false;
    l->fsize = fsize;
    l->n_clst = DWORD((sz_vol - sys(fsize)) / au);
    l->tot = sz_vol;
    return true;
}

FRESULT write_zeros(void *drv, BYTE *buf, UINT bufsect, LBA_t sect, DWORD n) {
    memset(buf, 0, QWORD(bufsect) * SS);
    while (n) {
        UINT c = n > bufsect ? bufsect : UINT(n);
        if (disk_write(drv, buf, sect, c) != RES_OK) return FR_DISK_ERR;
        sect += c;
        n -= c;
    }
    return FR_OK;
}

void chs(BYTE *p, LBA_t lba) {
    DWORD cyl = lba / (255 * 63), head = lba / 63 % 255, sec = lba % 63 + 1;
    if (cyl > 1023) {
        // The packed form has 10 bits for the cylinder, so later sectors all get the bytes FE FF
        // FF, and the LBA fields of the entry hold the true position. Sector 2048 fits and gives
        // head 32, sector 33, cylinder 0.
        cyl = 1023;
        head = 254;
        sec = 63;
    }
    p[0] = BYTE(head);
    p[1] = BYTE(sec | ((cyl >> 2) & 0xC0));
    p[2] = BYTE(cyl);
}

BYTE partition_type(const Layout &l) {
    if (l.type == FS_FAT32) return 0x0C;
    if (l.type == FS_FAT12 && l.tot < 0x10000) return 0x01;
    return l.tot < 0x10000 ? 0x04 : 0x06;
}

}  // namespace

FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, UINT len) {
    static constexpr MKFS_PARM defopt = {FM_ANY, 0, 0, 0, 0};
    if (!fs) return FR_INVALID_OBJECT;
    if (!opt) opt = &defopt;
    fs->fs_type = 0;  // the volume must be mounted again afterwards
    void *drv = fs->drv;

    DSTATUS st = disk_initialize(drv);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
    WORD ssz = 0;
    if (disk_ioctl(drv, GET_SECTOR_SIZE, &ssz) == RES_OK && ssz != SS) return FR_DISK_ERR;
    LBA_t sz_disk = 0;
    if (disk_ioctl(drv, GET_SECTOR_COUNT, &sz_disk) != RES_OK || sz_disk == 0) return FR_DISK_ERR;

    DWORD align = opt->align;
    if (align == 0) {
        DWORD bs = 0;
        // An erase block size that is missing, over 32768 or not a power of two is ignored, since
        // the rounding of b_vol below works only with powers of two.
        align = (disk_ioctl(drv, GET_BLOCK_SIZE, &bs) == RES_OK && bs && bs <= 32768 && !(bs & (bs - 1))) ? bs : 1;
    }
    if (align & (align - 1)) return FR_INVALID_PARAMETER;
    DWORD nfat = opt->n_fat ? opt->n_fat : 1;
    if (nfat > 2) return FR_INVALID_PARAMETER;
    BYTE fmt = opt->fmt;
    if (!(fmt & (FM_FAT | FM_FAT32))) return FR_INVALID_PARAMETER;
    DWORD au_fixed = 0;
    if (opt->au_size) {
        // A cluster must be a power of two of sectors, and its size has to fit one byte of the
        // boot sector. 1536 bytes is 3 sectors, and 3 & 2 is not zero, so it is refused.
        if (opt->au_size % SS || opt->au_size > 128 * SS || ((opt->au_size / SS) & (opt->au_size / SS - 1))) {
            return FR_INVALID_PARAMETER;
        }
        au_fixed = opt->au_size / SS;
    }

    BYTE *buf = (work && len >= SS) ? static_cast<BYTE *>(work) : fs->win;
    UINT bufsect = (work && len >= SS) ? len / SS : 1;

    // Where the volume goes.
    LBA_t b_vol, sz_vol;
    bool new_mbr = false;
    if (fs->part) {
        if (fs->part > 4) return FR_INVALID_DRIVE;
        if (disk_read(drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
        if (ld16(buf + 510) != 0xAA55) return FR_MKFS_ABORTED;
        const BYTE *pte = buf + 446 + (fs->part - 1) * 16;
        if (!pte[4]) return FR_MKFS_ABORTED;
        b_vol = ld32(pte + 8);
        sz_vol = ld32(pte + 12);
        // Sector 0 holds the table, so no volume may start there. Comparing with sz_disk - b_vol
        // avoids the overflow that b_vol + sz_vol could have.
        if (b_vol == 0 || b_vol >= sz_disk || sz_vol > sz_disk - b_vol) return FR_MKFS_ABORTED;
    } else if (fmt & FM_SFD) {
        b_vol = 0;
        sz_vol = sz_disk;
    } else {
        b_vol = sz_disk >= 0x100000 ? 2048 : 63;
        if (align > 1) b_vol = (b_vol + align - 1) & ~(align - 1);
        if (b_vol >= sz_disk) return FR_MKFS_ABORTED;
        sz_vol = sz_disk - b_vol;
        new_mbr = true;
    }
    if (sz_vol < 64) return FR_MKFS_ABORTED;

    // FAT type and cluster size.
    bool want32 = (fmt & FM_FAT32) && (!(fmt & FM_FAT) || sz_vol >= 0x100000);
    Layout l;
    if (want32) {
        DWORD au = au_fixed ? au_fixed : sz_vol <= 0x2000000 ? 8 : sz_vol <= 0x4000000 ? 16 : 32;
        // Moves the cluster size until the count fits FAT32. With 0x40000 sectors, one FAT and
        // FAT32 forced, 8 sectors per cluster gives about 32,700 clusters and 4 gives 65,400, both
        // below 65525, so 2 is used.
        for (;;) {
            if (!compute(FS_FAT32, au, sz_vol, nfat, 0, &l)) return FR_MKFS_ABORTED;
            if (l.n_clst > 0x0FFFFFF5) {
                if (au_fixed || au >= 128) return FR_MKFS_ABORTED;
                au *= 2;
                continue;
            }
            if (l.n_clst < 65525) {
                if (au_fixed || au == 1) return FR_MKFS_ABORTED;
                au /= 2;
                continue;
            }
            break;
        }
    } else {
        DWORD n_root = opt->n_root ? opt->n_root : (sz_vol < 8192 ? 128 : 512);
        n_root = (n_root + 15) & ~15u;
        if (n_root > 32768) return FR_INVALID_PARAMETER;
        DWORD au = au_fixed ? au_fixed : sz_vol <= 8192 ? 1 : 4;
        for (;;) {
            if (!compute(FS_FAT16, au, sz_vol, nfat, n_root, &l)) return FR_MKFS_ABORTED;
            if (l.n_clst >= 65525) {
                if (au_fixed || au >= 64) return FR_MKFS_ABORTED;  // too big for FAT12/16
                au *= 2;
                continue;
            }
            break;
        }
        // Readers tell FAT12 from FAT16 by the cluster count, so below 4085 the layout is redone
        // with FAT12 entries, whose smaller table can free room for more clusters.
        if (l.n_clst < 4085) {
            Layout l12;
            if (!compute(FS_FAT12, au, sz_vol, nfat, n_root, &l12)) return FR_MKFS_ABORTED;
            if (l12.n_clst >= 4085) {  // the smaller FAT12 table tips it over: give up the rest
                l12.n_clst = 4084;
                // The boot sector gets this reduced total, so the count a reader derives from it
                // stays at 4084. A new partition entry still spans all of sz_vol.
                l12.tot = l12.rsvd + nfat * l12.fsize + l12.root_sect + 4084 * au;
            }
            l = l12;
        }
    }

    // Zero the system area (and the FAT32 root directory cluster).
    DWORD sys = l.rsvd + nfat * l.fsize + l.root_sect;
    LBA_t database = b_vol + sys;
    FRESULT r = write_zeros(drv, buf, bufsect, b_vol, sys);
    if (r == FR_OK && l.type == FS_FAT32) r = write_zeros(drv, buf, bufsect, database, l.au);
    if (r != FR_OK) return r;

    // FAT heads: media descriptor, end-of-chain marker, and the FAT32 root directory.
    memset(buf, 0, SS);
    if (l.type == FS_FAT12) {
        buf[0] = 0xF8; buf[1] = 0xFF; buf[2] = 0xFF;
    } else if (l.type == FS_FAT16) {
        st16(buf, 0xFFF8); st16(buf + 2, 0xFFFF);
    } else {
        st32(buf, 0x0FFFFFF8); st32(buf + 4, 0x0FFFFFFF); st32(buf + 8, 0x0FFFFFFF);
    }
    for (DWORD i = 0; i < nfat; i++) {
        if (disk_write(drv, buf, b_vol + l.rsvd + i * l.fsize, 1) != RES_OK) return FR_DISK_ERR;
    }

    // Boot sector.
    DWORD volid = make_volid();
    memset(buf, 0, SS);
    buf[0] = 0xEB;
    // The jump skips the fields to reach the boot code at ext + 26: 0x58 + 2 is 90 for FAT32, and
    // 0x3C + 2 is 62 for the others.
    buf[1] = l.type == FS_FAT32 ? 0x58 : 0x3C;
    buf[2] = 0x90;
    memcpy(buf + 3, "MSWIN4.1", 8);
    st16(buf + 11, SS);
    buf[13] = BYTE(l.au);
    st16(buf + 14, WORD(l.rsvd));
    buf[16] = BYTE(nfat);
    st16(buf + 17, WORD(l.type == FS_FAT32 ? 0 : l.root_sect * (SS / 32)));
    if (l.tot < 0x10000) st16(buf + 19, WORD(l.tot));
    else st32(buf + 32, l.tot);
    buf[21] = 0xF8;
    st16(buf + 24, 63);
    st16(buf + 26, 255);
    st32(buf + 28, b_vol);
    UINT ext;
    if (l.type == FS_FAT32) {
        st32(buf + 36, l.fsize);
        st32(buf + 44, 2);   // root directory cluster
        st16(buf + 48, 1);   // FSInfo sector
        st16(buf + 50, 6);   // backup boot sector
        ext = 64;
    } else {
        st16(buf + 22, WORD(l.fsize));
        ext = 36;
    }
    buf[ext] = 0x80;
    buf[ext + 2] = 0x29;
    st32(buf + ext + 3, volid);
    memcpy(buf + ext + 7, "NO NAME    ", 11);
    memcpy(buf + ext + 18, l.type == FS_FAT12 ? "FAT12   " : l.type == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    buf[ext + 26] = 0xEB;  // boot code: spin
    buf[ext + 27] = 0xFE;
    st16(buf + 510, 0xAA55);
    if (disk_write(drv, buf, b_vol, 1) != RES_OK) return FR_DISK_ERR;
    if (l.type == FS_FAT32) {
        // buf still holds the boot sector, so the backup has to be written before the buffer is
        // cleared for FSInfo.
        if (disk_write(drv, buf, b_vol + 6, 1) != RES_OK) return FR_DISK_ERR;
        memset(buf, 0, SS);
        st32(buf, 0x41615252);
        st32(buf + 484, 0x61417272);
        // One cluster is already taken by the root directory, so it is not counted as free.
        st32(buf + 488, l.n_clst - 1);
        st32(buf + 492, 2);
        st32(buf + 508, 0xAA550000);
        if (disk_write(drv, buf, b_vol + 1, 1) != RES_OK) return FR_DISK_ERR;
        if (disk_write(drv, buf, b_vol + 7, 1) != RES_OK) return FR_DISK_ERR;
        memset(buf, 0, SS);
        st16(buf + 510, 0xAA55);
        if (disk_write(drv, buf, b_vol + 2, 1) != RES_OK) return FR_DISK_ERR;
        if (disk_write(drv, buf, b_vol + 8, 1) != RES_OK) return FR_DISK_ERR;
    }

    // Partition table.
    if (new_mbr || fs->part) {
        // The buffer was reused since the table was first read, so an existing table is read again
        // to keep its other entries as they are.
        if (new_mbr) {
            memset(buf, 0, SS);
        } else if (disk_read(drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        BYTE *pte = buf + 446 + (new_mbr ? 0 : (fs->part - 1) * 16);
        BYTE ptype = partition_type(l);
        if (new_mbr) {
            pte[0] = 0;
            chs(pte + 1, b_vol);
            pte[4] = ptype;
            chs(pte + 5, b_vol + sz_vol - 1);
            st32(pte + 8, b_vol);
            st32(pte + 12, sz_vol);
            st16(buf + 510, 0xAA55);
            if (disk_write(drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
        } else if (pte[4] != ptype) {
            pte[4] = ptype;
            if (disk_write(drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
        }
    }
    // Success is reported only after the disk has accepted the request to flush its pending
    // writes.
    if (disk_ioctl(drv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}
