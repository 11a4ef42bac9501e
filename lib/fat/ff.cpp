// FAT12/16/32 volumes: mounting, the FAT, directories, names, files and the path
// operations. Every sector goes through the volume's one window; every disk access is
// checked against the volume's bounds, and every chain walk is bounded, so a corrupt or
// hostile volume yields an error code instead of a hang or a stray write.
#include "ff.h"

#include <string.h>

#include "diskio.h"
#include "fat_internal.h"
#include "fat_unicode.h"

// The long-name buffer lives on the stack of each call and is unhooked by NameBuf's
// destructor before the call returns; GCC cannot see that.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

// ---------------------------------------------------------------------------------------
// Low-level access

namespace {

// mount_volume gives each successful mount the next value and skips 0 on wrap-around. Files and
// directories copy it when they are opened, so validate can tell an object of an earlier mount
// from a current one.
WORD g_mount_id;  // mount generation counter (zero-initialised static storage)

// Counted in bytes: 65536 entries of 32 bytes. dir_sdi refuses offsets from here on and dir_next
// ends the walk here, which also stops a directory whose cluster chain loops.
constexpr DWORD MAX_DIR = 0x200000;   // a directory holds at most 65536 entries
constexpr BYTE DDEM = 0xE5;           // deleted entry marker
// create_name swaps 0xE5 for this value when a converted short name starts with it, and
// sfn_to_utf8 swaps it back. Without the swap a live entry would read as deleted.
constexpr BYTE RDDEM = 0x05;          // 0xE5 as the first byte of a live name

// Name status flags in fn[NSFLAG]
constexpr int NSFLAG = 11;
constexpr BYTE NS_LOSS = 0x01;    // the short name is a lossy conversion: needs a numeric tail
constexpr BYTE NS_LFN = 0x02;     // needs a long-name entry
constexpr BYTE NS_LAST = 0x04;    // last segment of the path
constexpr BYTE NS_BODY = 0x08;    // body is lower case
constexpr BYTE NS_EXT = 0x10;     // extension is lower case
constexpr BYTE NS_DOT = 0x20;     // "." or ".."
// Set by dir_register while it probes numeric tails. It replaces the whole flag byte, so NS_LOSS
// is off during the probe and dir_find does compare the short names.
constexpr BYTE NS_NOLFN = 0x40;   // match short names only
constexpr BYTE NS_NONAME = 0x80;  // the path named its origin directory

constexpr BYTE FA_SEEKEND = 0x20;
// Shares FIL::flag with the mode bits of f_open. It means that the directory entry no longer
// matches the open file, and f_sync does nothing unless it is set. f_open masks it out of the
// caller's mode.
constexpr BYTE FA_MODIFIED = 0x40;

// Directory entry fields
constexpr int DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14,
              DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_FstClusLO = 26,
              DIR_FileSize = 28;
// Long-name pieces use the same 32-byte slots as ordinary entries. The attribute and the low
// cluster word sit at the same offsets in both, so a walker can test the attribute byte before it
// knows which kind it has.
constexpr int LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26;
// Marks the piece with the highest ordinal. That piece comes first on disk, so it is where a walk
// picks up a new long name and its checksum.
constexpr BYTE LLEF = 0x40;
constexpr UINT SZDIRE = 32;
// The code works with this one sector size; mount_volume refuses a disk that reports a different
// one.
constexpr UINT SS = 512;

// Byte offsets of the 13 UTF-16 units in a long-name piece. The gaps step around the attribute,
// type and checksum bytes and the cluster word, which must stay where a short entry has them.
constexpr BYTE lfn_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

inline bool is_sep(char c) { return c == '/' || c == '\\'; }

// The length is compared with volend - sect rather than adding sect + n, which could wrap. With
// volend 1000 and sect 998, n = 2 passes and n = 3 is refused before the disk is touched.
DRESULT dk_read(FATFS *fs, BYTE *buf, LBA_t sect, UINT n) {
    if (sect < fs->volbase || sect >= fs->volend || n > fs->volend - sect) return RES_PARERR;
    return disk_read(fs->drv, buf, sect, n);
}

// Same bounds as dk_read. They cover the whole disk while mount_volume is still looking for the
// file system and shrink to the volume once its boot sector has been accepted.
DRESULT dk_write(FATFS *fs, const BYTE *buf, LBA_t sect, UINT n) {
    if (sect < fs->volbase || sect >= fs->volend || n > fs->volend - sect) return RES_PARERR;
    return disk_write(fs->drv, buf, sect, n);
}

// A refused range becomes FR_INT_ERR, because a sector outside the volume points to bad on-disk
// structures rather than to a failing device. Other failures become FR_DISK_ERR.
inline FRESULT dres(DRESULT r) { return r == RES_OK ? FR_OK : r == RES_PARERR ? FR_INT_ERR : FR_DISK_ERR; }

}  // namespace

// Writes the window back if it is dirty. A failed first write leaves wflag set, so the changed
// sector is still held and a later call tries again.
FRESULT fat_sync_window(FATFS *fs) {
    if (!fs->wflag) return FR_OK;
    LBA_t s = fs->winsect;
    FRESULT r = dres(dk_write(fs, fs->win, s, 1));
    if (r != FR_OK) return r;
    fs->wflag = 0;
    // The subtraction is unsigned, so a sector below fatbase wraps to a huge number and fails the
    // test along with those past the first FAT. With fatbase 32 and fsize 100, sector 40 is also
    // written to 140, while sector 10 is written once.
    if (s - fs->fatbase < fs->fsize && fs->n_fats == 2) {  // keep the second FAT in step
        r = dres(dk_write(fs, fs->win, s + fs->fsize, 1));
    }
    return r;
}

// Makes the window hold the given sector, flushing the old contents first if they are dirty. A
// pointer into fs->win therefore refers to its entry only until some call loads another sector;
// callers copy what they need or load the sector again.
FRESULT fat_move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) return FR_OK;
    FRESULT r = fat_sync_window(fs);
    if (r != FR_OK) return r;
    r = dres(dk_read(fs, fs->win, sect, 1));
    if (r != FR_OK) {
        // The buffer may be partly overwritten by now. Forgetting its sector number makes the next
        // request read again instead of accepting these bytes.
        fs->winsect = 0xFFFFFFFF;
        return r;
    }
    fs->winsect = sect;
    return FR_OK;
}

namespace {

// Final step of the operations that change the volume: flush the window, write the free-space
// sector if it is out of date, then have the device commit its own cache.
FRESULT sync_fs(FATFS *fs) {
    FRESULT r = fat_sync_window(fs);
    if (r != FR_OK) return r;
    // The test is for exactly 1. A volume without a usable information sector keeps 0x80 in this
    // field, so setting bit 0 gives 0x81 and nothing is written.
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
        // The sector is rebuilt from zeros inside the window. This relies on the flush above,
        // since whatever the window held is lost here.
        memset(fs->win, 0, SS);
        st32(fs->win + 0, 0x41615252);
        st32(fs->win + 484, 0x61417272);
        st32(fs->win + 488, fs->free_clst);
        st32(fs->win + 492, fs->last_clst);
        st32(fs->win + 508, 0xAA550000);
        fs->winsect = fs->volbase + fs->fsi_sect;
        r = dres(dk_write(fs, fs->win, fs->winsect, 1));
        if (r != FR_OK) {
            fs->winsect = 0xFFFFFFFF;
            return r;
        }
        fs->fsi_flag = 0;
    }
    if (disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}

// Clusters 0 and 1 wrap to huge values and fail the same test as those past the end. With database
// 1000 and csize 8, cluster 5 starts at 1000 + 3 * 8 = 1024. 0 can stand for an error because at
// least one reserved sector precedes the data.
inline LBA_t clst2sect(FATFS *fs, DWORD clst) {
    clst -= 2;
    if (clst >= fs->n_fatent - 2) return 0;
    return fs->database + LBA_t(fs->csize) * clst;
}

// n_fatent - 2 is the number of data clusters. An unknown count is held as 0xFFFFFFFF, which fails
// this test and keeps the allocator from adjusting it.
inline bool free_count_valid(FATFS *fs) { return fs->free_clst <= fs->n_fatent - 2; }

}  // namespace

// Returns the FAT entry: 0 free, >= 2 next cluster (>= n_fatent: end of chain or bad),
// 1 for an invalid request, 0xFFFFFFFF for a disk error.
DWORD fat_get(FATFS *fs, DWORD clst) {
    if (clst < 2 || clst >= fs->n_fatent) return 1;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // Entries are one and a half bytes long, so one can straddle two sectors. Cluster 341
        // starts at byte 341 + 170 = 511: its low byte ends sector 0 and its high byte opens
        // sector 1. Hence the two window moves, with the first byte saved in wc in between.
        UINT bc = clst + clst / 2;
        if (fat_move_window(fs, fs->fatbase + bc / SS) != FR_OK) return 0xFFFFFFFF;
        UINT wc = fs->win[bc % SS];
        bc++;
        if (fat_move_window(fs, fs->fatbase + bc / SS) != FR_OK) return 0xFFFFFFFF;
        wc |= UINT(fs->win[bc % SS]) << 8;
        DWORD v = (clst & 1) ? (wc >> 4) : (wc & 0xFFF);
        // End-of-chain and bad marks of all three widths become one value that is at least
        // n_fatent, so callers need a single comparison. A disk error, 0xFFFFFFFF, passes that
        // comparison too and has to be tested separately.
        return v >= 0xFF7 ? 0x0FFFFFFF : v;
    }
    case FS_FAT16: {
        if (fat_move_window(fs, fs->fatbase + clst / (SS / 2)) != FR_OK) return 0xFFFFFFFF;
        DWORD v = ld16(fs->win + clst * 2 % SS);
        return v >= 0xFFF7 ? 0x0FFFFFFF : v;
    }
    case FS_FAT32: {
        if (fat_move_window(fs, fs->fatbase + clst / (SS / 4)) != FR_OK) return 0xFFFFFFFF;
        // The top four bits are not part of the cluster number. They are dropped here, and fat_put
        // keeps them as they are.
        DWORD v = ld32(fs->win + clst * 4 % SS) & 0x0FFFFFFF;
        return v >= 0x0FFFFFF7 ? 0x0FFFFFFF : v;
    }
    }
    return 1;
}

// Changes the entry in the window and marks it dirty; the disk, and the second FAT if there is
// one, follow at the next flush. The value is cut to the entry's width, so EOC is stored as 0xFFF,
// 0xFFFF or 28 one bits.
FRESULT fat_put(FATFS *fs, DWORD clst, DWORD val) {
    if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
    FRESULT r;
    switch (fs->fs_type) {
    case FS_FAT12: {
        UINT bc = clst + clst / 2;
        if ((r = fat_move_window(fs, fs->fatbase + bc / SS)) != FR_OK) return r;
        // Neighbouring entries share a byte, so half of it must survive. Storing 0xABC for cluster
        // 5 puts C in the high half of byte 7 and 0xAB in byte 8; for cluster 4 it puts 0xBC in
        // byte 6 and A in the low half of byte 7.
        BYTE *p = fs->win + bc % SS;
        *p = (clst & 1) ? BYTE((*p & 0x0F) | (val << 4)) : BYTE(val);
        // Must be set before the next window move. If the entry straddles two sectors, that move
        // is what writes this first half out.
        fs->wflag = 1;
        bc++;
        if ((r = fat_move_window(fs, fs->fatbase + bc / SS)) != FR_OK) return r;
        p = fs->win + bc % SS;
        *p = (clst & 1) ? BYTE(val >> 4) : BYTE((*p & 0xF0) | ((val >> 8) & 0x0F));
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        if ((r = fat_move_window(fs, fs->fatbase + clst / (SS / 2))) != FR_OK) return r;
        st16(fs->win + clst * 2 % SS, WORD(val));
        fs->wflag = 1;
        return FR_OK;
    case FS_FAT32: {
        if ((r = fat_move_window(fs, fs->fatbase + clst / (SS / 4))) != FR_OK) return r;
        BYTE *p = fs->win + clst * 4 % SS;
        st32(p, (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000));
        fs->wflag = 1;
        return FR_OK;
    }
    }
    return FR_INT_ERR;
}

namespace {

constexpr DWORD EOC = 0x0FFFFFFF;

// Frees the chain from clst; pclst (if not 0) becomes the new end of its chain.
FRESULT remove_chain(FATFS *fs, DWORD clst, DWORD pclst) {
    // A cluster number outside the volume is refused before anything changes, so callers with an
    // empty file must skip the call when the start cluster is 0.
    if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
    FRESULT r;
    // The part that is kept gets its end mark first. If freeing fails halfway, the kept chain does
    // not run into clusters that are already free.
    if (pclst != 0 && (r = fat_put(fs, pclst, EOC)) != FR_OK) return r;
    // Each step frees a used entry, so even a looping chain ends.
    do {
        DWORD nxt = fat_get(fs, clst);
        // A free entry ends the walk without an error. That is how a looping chain stops: it comes
        // back to an entry this loop has already cleared.
        if (nxt == 0) break;
        if (nxt == 1) return FR_INT_ERR;
        if (nxt == 0xFFFFFFFF) return FR_DISK_ERR;
        if ((r = fat_put(fs, clst, 0)) != FR_OK) return r;
        // An unknown count stays unknown, and a known one is not raised above the number of
        // clusters the volume has.
        if (free_count_valid(fs) && fs->free_clst < fs->n_fatent - 2) {
            fs->free_clst++;
            fs->fsi_flag |= 1;
        }
        clst = nxt;
    } while (clst < fs->n_fatent);
    return FR_OK;
}

// Links a new cluster after clst (0: start a new chain). Returns the cluster, 0 when the
// volume is full, 1 on an internal error, 0xFFFFFFFF on a disk error. If clst already has a
// successor, that one is returned.
DWORD create_chain(FATFS *fs, DWORD clst) {
    DWORD scl;
    if (clst == 0) {
        scl = fs->last_clst;
        // An unknown or out-of-range hint becomes 1, so that the first cluster tried below is 2,
        // the lowest valid one.
        if (scl == 0 || scl >= fs->n_fatent) scl = 1;
    } else {
        DWORD cs = fat_get(fs, clst);
        // A cluster that belongs to a chain cannot be marked free, so a 0 here is reported as an
        // internal error, as is an invalid request.
        if (cs < 2) return 1;
        if (cs == 0xFFFFFFFF) return cs;
        if (cs < fs->n_fatent) return cs;
        scl = clst;
    }
    if (fs->free_clst == 0) return 0;
    DWORD ncl = scl;
    for (;;) {
        // Searches once round the FAT, beginning after scl and trying scl itself last. With
        // n_fatent 10 and scl 7 the order is 8, 9, 2, 3 and so on up to 7. With scl 1 the
        // wrap-around itself ends the search, since clusters 2 to 9 have been seen by then.
        ncl++;
        if (ncl >= fs->n_fatent) {
            ncl = 2;
            if (ncl > scl) return 0;
        }
        DWORD cs = fat_get(fs, ncl);
        if (cs == 0) break;
        if (cs == 1 || cs == 0xFFFFFFFF) return cs;
        if (ncl == scl) return 0;
    }
    // The new cluster is marked as an end before the old tail points to it. An error in between
    // leaves one unused cluster marked as taken, not a chain that leads into a free entry.
    if (fat_put(fs, ncl, EOC) != FR_OK) return 0xFFFFFFFF;
    if (clst != 0 && fat_put(fs, clst, ncl) != FR_OK) return 0xFFFFFFFF;
    // The next search for a new chain starts after this cluster, so a full part of the FAT is not
    // scanned again for each request.
    fs->last_clst = ncl;
    if (free_count_valid(fs) && fs->free_clst > 0) fs->free_clst--;
    fs->fsi_flag |= 1;
    return ncl;
}

// The high word is used on FAT32 only. On FAT12 and FAT16 it is neither read here nor written by
// st_clust.
DWORD ld_clust(FATFS *fs, const BYTE *dir) {
    DWORD cl = ld16(dir + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) cl |= DWORD(ld16(dir + DIR_FstClusHI)) << 16;
    return cl;
}

// Start cluster of a directory entry that names a directory; the root reads as 0.
DWORD ld_dir_clust(FATFS *fs, const BYTE *dir) {
    DWORD cl = ld_clust(fs, dir);
    // Elsewhere the root is known as cluster 0 on every FAT type, so an entry that holds the real
    // FAT32 root cluster is folded into that form. Comparisons with cdir or a parent cluster
    // depend on it.
    if (fs->fs_type == FS_FAT32 && cl == fs->dirbase) cl = 0;
    return cl;
}

// Edits the entry in memory only. The caller has to set wflag if the entry lies in the window.
void st_clust(FATFS *fs, BYTE *dir, DWORD cl) {
    st16(dir + DIR_FstClusLO, WORD(cl));
    if (fs->fs_type == FS_FAT32) st16(dir + DIR_FstClusHI, WORD(cl >> 16));
}

// Fills a cluster with zeros; the window ends up holding its (zero) first sector.
FRESULT dir_clear(FATFS *fs, DWORD clst) {
    // The window doubles as the zero buffer, so its pending contents must go out first. A
    // directory cluster has to be cleared because a zero first byte is what ends a directory; old
    // data would read as entries.
    FRESULT r = fat_sync_window(fs);
    if (r != FR_OK) return r;
    LBA_t sect = clst2sect(fs, clst);
    if (sect == 0) return FR_INT_ERR;
    memset(fs->win, 0, SS);
    fs->winsect = sect;
    for (UINT n = 0; n < fs->csize; n++) {
        if ((r = dres(dk_write(fs, fs->win, sect + n, 1))) != FR_OK) return r;
    }
    return FR_OK;
}

// ---------------------------------------------------------------------------------------
// Directory walking

inline BYTE *dir_entry(DIR *dp) { return dp->obj.fs->win + dp->dptr % SS; }

// Sets the position without loading the sector, so callers move the window before using dir_entry.
// With 4 sectors per cluster, offset 4992 follows the chain twice (2 * 2048), leaving 896, which
// is sector 1 of the third cluster.
FRESULT dir_sdi(DIR *dp, DWORD ofs) {
    FATFS *fs = dp->obj.fs;
    if (ofs >= MAX_DIR || ofs % SZDIRE) return FR_INT_ERR;
    dp->dptr = ofs;
    DWORD clst = dp->obj.sclust;
    if (clst == 0 && fs->fs_type == FS_FAT32) clst = fs->dirbase;
    LBA_t sect;
    // Only the FAT12/16 root still has cluster 0 here. It is a fixed run of sectors with no chain,
    // and the 0 stored in dp->clust tells dir_next to stop at n_rootdir.
    if (clst == 0) {
        if (ofs / SZDIRE >= fs->n_rootdir) return FR_INT_ERR;
        sect = fs->dirbase;
    } else {
        DWORD csz = DWORD(fs->csize) * SS;
        while (ofs >= csz) {
            clst = fat_get(fs, clst);
            if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
            if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
            ofs -= csz;
        }
        sect = clst2sect(fs, clst);
        if (sect == 0) return FR_INT_ERR;
    }
    dp->clust = clst;
    dp->sect = sect + ofs / SS;
    return FR_OK;
}

// Advances to the next entry; with stretch, grows the directory by a cleared cluster.
FRESULT dir_next(DIR *dp, bool stretch) {
    // sect == 0 means that the walk has ended, and further calls keep answering FR_NO_FILE. dptr
    // changes only on success. The call may read the FAT into the window, so the current entry
    // must be used before advancing.
    FATFS *fs = dp->obj.fs;
    DWORD ofs = dp->dptr + SZDIRE;
    if (ofs >= MAX_DIR) dp->sect = 0;
    if (dp->sect == 0) return FR_NO_FILE;
    if (ofs % SS == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
        } else if ((ofs / SS & (fs->csize - 1)) == 0) {
            // Reached at a cluster boundary; the mask test above works because csize is a power of
            // two. At the end of the chain the walk stops, or with stretch a new cluster is linked
            // in and cleared before anything can read it.
            DWORD clst = fat_get(fs, dp->clust);
            if (clst <= 1) return FR_INT_ERR;
            if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
            if (clst >= fs->n_fatent) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                clst = create_chain(fs, dp->clust);
                if (clst == 0) return FR_DENIED;
                if (clst == 1) return FR_INT_ERR;
                if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
                FRESULT r = dir_clear(fs, clst);
                if (r != FR_OK) return r;
            }
            dp->clust = clst;
            dp->sect = clst2sect(fs, clst);
            if (dp->sect == 0) return FR_INT_ERR;
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// Finds n consecutive free entries; dp ends on the last of them.
FRESULT dir_alloc(DIR *dp, UINT n) {
    // Deleted slots and unused slots count alike, and a live entry restarts the count. The walk
    // may enlarge the directory, so failure means a disk or structure error, a full volume or a
    // directory at its limit; that last case is turned into FR_DENIED.
    FATFS *fs = dp->obj.fs;
    FRESULT r = dir_sdi(dp, 0);
    UINT n_free = 0;
    while (r == FR_OK) {
        if ((r = fat_move_window(fs, dp->sect)) != FR_OK) break;
        BYTE c = dir_entry(dp)[DIR_Name];
        if (c == DDEM || c == 0) {
            if (++n_free == n) return FR_OK;
        } else {
            n_free = 0;
        }
        r = dir_next(dp, true);
    }
    return r == FR_NO_FILE ? FR_DENIED : r;
}

// Rotates the sum right by one bit and adds the next byte. 'A' gives 0x41; rotated that is 0xA0,
// and adding 'B' (0x42) gives 0xE2. Each long-name piece stores the result, which ties it to its
// short entry.
BYTE sum_sfn(const BYTE *dir) {
    BYTE sum = 0;
    for (int i = 0; i < 11; i++) sum = BYTE(((sum & 1) << 7) + (sum >> 1) + dir[i]);
    return sum;
}

// Compares one 13-unit piece with the matching part of the wanted name, ignoring case. Ordinal 1
// covers units 0 to 12 and ordinal 2 starts at 13. The ordinal must be at least 1, which dir_find
// checks first. After the terminator only 0xFFFF padding is accepted.
bool cmp_lfn(const WCHAR *lfn, const BYTE *dir) {
    if (ld16(dir + LDIR_FstClusLO) != 0) return false;
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1) * 13;
    WCHAR wc = 1;
    for (int s = 0; s < 13; s++) {
        WCHAR uc = ld16(dir + lfn_ofs[s]);
        if (wc != 0) {
            if (i > FF_MAX_LFN || fat_wtoupper(uc) != fat_wtoupper(lfn[i])) return false;
            i++;
            wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    // A name that fills its last piece exactly has no terminator on disk. The wanted name must end
    // there too, or a 13-character entry would match every longer name that begins with it.
    if ((dir[LDIR_Ord] & LLEF) && wc && i <= FF_MAX_LFN && lfn[i]) return false;
    return true;
}

// Copies one piece to its place in the name buffer. Pieces arrive highest ordinal first, so the
// buffer fills from the end and holds the whole name only after ordinal 1. The last slot of the
// buffer accepts nothing but the terminator.
bool pick_lfn(WCHAR *lfn, const BYTE *dir) {
    if (ld16(dir + LDIR_FstClusLO) != 0) return false;
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1) * 13;
    WCHAR wc = 1;
    for (int s = 0; s < 13; s++) {
        WCHAR uc = ld16(dir + lfn_ofs[s]);
        if (wc != 0) {
            if (i > FF_MAX_LFN || (i == FF_MAX_LFN && uc != 0)) return false;
            lfn[i++] = wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    if ((dir[LDIR_Ord] & LLEF) && wc != 0) {  // no terminator inside the last piece
        if (i > FF_MAX_LFN) return false;
        lfn[i] = 0;
    }
    return true;
}

// Writes all 32 bytes of one piece; the caller marks the window dirty. For a 15-character name,
// piece 2 holds units 13 and 14, the terminator and ten 0xFFFF fillers, and its ordinal becomes
// 0x42.
void put_lfn(const WCHAR *lfn, BYTE *dir, BYTE ord, BYTE sum) {
    dir[LDIR_Chksum] = sum;
    dir[LDIR_Attr] = AM_LFN;
    dir[LDIR_Type] = 0;
    st16(dir + LDIR_FstClusLO, 0);
    UINT i = (ord - 1) * 13;
    WCHAR wc = 0;
    for (int s = 0; s < 13; s++) {
        if (wc != 0xFFFF) wc = lfn[i++];
        st16(dir + lfn_ofs[s], wc);
        if (wc == 0) wc = 0xFFFF;
    }
    // This is the last piece if the terminator was written or if the name ends exactly at the
    // piece's edge. A 13-character name takes the second way: one full piece without a terminator.
    if (wc == 0xFFFF || !lfn[i]) ord |= LLEF;
    dir[LDIR_Ord] = ord;
}

// Reads the next live entry (a volume label when vol) into dp, its long name into lfnbuf.
// dp->blk_ofs is 0xFFFFFFFF when the entry has no long name.
FRESULT dir_read(DIR *dp, bool vol) {
    // ord is the ordinal expected next. For a two-piece name it goes 2, 1, 0, and the long name
    // counts only if it is 0 at the short entry. The position stays on the entry found, so the
    // caller must use dir_next before the next call.
    FATFS *fs = dp->obj.fs;
    FRESULT r = FR_NO_FILE;
    BYTE ord = 0xFF, sum = 0xFF;
    while (dp->sect) {
        if ((r = fat_move_window(fs, dp->sect)) != FR_OK) break;
        const BYTE *d = dir_entry(dp);
        BYTE c = d[DIR_Name];
        if (c == 0) {
            r = FR_NO_FILE;
            break;
        }
        BYTE a = d[DIR_Attr] & 0x3F;
        if (c == DDEM || (a != AM_LFN && bool(a & AM_VOL) != vol)) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = d[LDIR_Chksum];
                c &= BYTE(~LLEF);
                ord = c;
                dp->blk_ofs = dp->dptr;
            }
            ord = (c == ord && c >= 1 && c <= 20 && sum == d[LDIR_Chksum] && pick_lfn(fs->lfnbuf, d))
                      ? BYTE(ord - 1) : BYTE(0xFF);
        } else {
            // Pieces can be left behind by software that knows only short names. An incomplete run
            // or a checksum that does not fit this short name means the long name belongs to
            // something else.
            if (ord != 0 || sum != sum_sfn(d)) dp->blk_ofs = 0xFFFFFFFF;
            r = FR_OK;
            break;
        }
        r = dir_next(dp, false);
        if (r != FR_OK) break;
    }
    // After the end or an error the position is void, so a repeated call returns FR_NO_FILE
    // instead of reading on from a bad place.
    if (r != FR_OK) dp->sect = 0;
    return r;
}

// Looks for dp->fn / lfnbuf in the directory dp->obj.sclust. On a match, dp->blk_ofs marks
// the entry's long name (whether the match was by long or by short name) so that removing
// or renaming the item takes its long-name entries along.
FRESULT dir_find(DIR *dp) {
    // Searches from the start of the directory. On FR_OK the window holds the entry's sector, so
    // callers may use dir_entry(dp) at once. lfnbuf still holds the name searched for, not the
    // spelling on disk; reload_lfn fetches that.
    FATFS *fs = dp->obj.fs;
    FRESULT r = dir_sdi(dp, 0);
    if (r != FR_OK) return r;
    BYTE ord = 0xFF, vord = 0xFF, sum = 0xFF;  // ord: name still matching; vord: chain intact
    dp->blk_ofs = 0xFFFFFFFF;
    BYTE ns = dp->fn[NSFLAG];
    do {
        if ((r = fat_move_window(fs, dp->sect)) != FR_OK) return r;
        const BYTE *d = dir_entry(dp);
        BYTE c = d[DIR_Name];
        if (c == 0) return FR_NO_FILE;
        BYTE a = d[DIR_Attr] & 0x3F;
        if (c == DDEM || (a != AM_LFN && (a & AM_VOL))) {
            ord = vord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = d[LDIR_Chksum];
                c &= BYTE(~LLEF);
                ord = vord = c;
                dp->blk_ofs = dp->dptr;
            }
            bool in_seq = c >= 1 && c <= 20 && sum == d[LDIR_Chksum];
            vord = (in_seq && c == vord) ? BYTE(vord - 1) : BYTE(0xFF);
            // ord also needs the text to match, while vord follows the sequence alone. That way a
            // match by short name still knows where the item's long-name pieces begin.
            ord = (in_seq && c == ord && !(ns & NS_NOLFN) && cmp_lfn(fs->lfnbuf, d)) ? BYTE(ord - 1) : BYTE(0xFF);
        } else {
            BYTE ssum = sum_sfn(d);
            if (ord == 0 && sum == ssum) return FR_OK;
            // A lossy short name is only a draft without its numeric tail, and it could equal the
            // short name of an unrelated file. Such a name can match by its long form only.
            if (!(ns & NS_LOSS) && memcmp(d, dp->fn, 11) == 0) {
                if (!(vord == 0 && sum == ssum)) dp->blk_ofs = 0xFFFFFFFF;
                return FR_OK;
            }
            ord = vord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        }
        r = dir_next(dp, false);
    } while (r == FR_OK);
    return r;
}

void gen_numname(BYTE *dst, const BYTE *src, const WCHAR *lfn, UINT seq) {
    // Places a tilde and hexadecimal digits at the end of the body, shortening it if needed; the
    // extension is kept. With seq 1, LONGFILE becomes LONGFI~1 and AB becomes AB~1.
    memcpy(dst, src, 11);
    if (seq > 5) {  // past the first few, mix the long name in so collisions stay rare
        // Shifts each bit of the name into a register that is folded back to 16 bits, with seq as
        // the start value. The result needs at most four digits, so at least three characters of a
        // long body remain.
        DWORD sreg = seq;
        for (const WCHAR *p = lfn; *p; p++) {
            WCHAR wc = *p;
            for (int i = 0; i < 16; i++) {
                sreg = (sreg << 1) + (wc & 1);
                wc >>= 1;
                if (sreg & 0x10000) sreg ^= 0x11021;
            }
        }
        seq = sreg & 0xFFFF;
    }
    char tail[8];
    int tl = 7;
    do {
        UINT d = seq % 16;
        tail[tl--] = char(d < 10 ? '0' + d : 'A' + d - 10);
        seq /= 16;
    } while (seq && tl > 0);
    tail[tl] = '~';
    int tlen = 8 - tl;
    int body = 0;
    while (body < 8 && dst[body] != ' ') body++;
    int keep = body < 8 - tlen ? body : 8 - tlen;
    for (int i = 0; i < tlen; i++) dst[keep + i] = BYTE(tail[tl + i]);
    for (int i = keep + tlen; i < 8; i++) dst[i] = ' ';
}

// Creates the entries for dp->fn / lfnbuf; dp ends on the short entry.
FRESULT dir_register(DIR *dp) {
    // The caller must have run follow_path or dir_find without a match, as no check for an
    // existing long name is made here. Only the name and case flags are filled in; attribute,
    // times and cluster are left zero for the caller to set in the window.
    FATFS *fs = dp->obj.fs;
    BYTE ns = dp->fn[NSFLAG];
    if (ns & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    UINT len = 0;
    while (fs->lfnbuf[len]) len++;
    FRESULT r;
    if (ns & NS_LOSS) {  // pick a free numeric tail
        BYTE sn[12];
        // gen_numname overwrites dp->fn, so each attempt starts from this saved draft. Tails for n
        // = 1 to 99 are tried, and the first one that dir_find does not find is taken.
        memcpy(sn, dp->fn, 12);
        UINT n;
        for (n = 1; n < 100; n++) {
            gen_numname(dp->fn, sn, fs->lfnbuf, n);
            dp->fn[NSFLAG] = NS_NOLFN;
            r = dir_find(dp);
            if (r != FR_OK) break;
        }
        if (n == 100) return FR_DENIED;
        if (r != FR_NO_FILE) return r;
        // Brings back the real flags, which the entry count and the case byte below still need.
        dp->fn[NSFLAG] = ns;
    }
    // One short entry plus one piece for each 13 units, rounded up. 13 units need (13 + 12) / 13 +
    // 1 = 2 entries, 14 units need 3.
    UINT n_ent = (ns & NS_LFN) ? (len + 12) / 13 + 1 : 1;
    if ((r = dir_alloc(dp, n_ent)) != FR_OK) return r;
    if (--n_ent) {
        // dir_alloc stopped on the last free slot, so step back to the first. Pieces go out from
        // the highest ordinal down, and when the loop ends dp is on the slot kept for the short
        // entry. The checksum must come from the final name, with its tail.
        if ((r = dir_sdi(dp, dp->dptr - n_ent * SZDIRE)) != FR_OK) return r;
        BYTE sum = sum_sfn(dp->fn);
        do {
            if ((r = fat_move_window(fs, dp->sect)) != FR_OK) return r;
            put_lfn(fs->lfnbuf, dir_entry(dp), BYTE(n_ent), sum);
            fs->wflag = 1;
            if ((r = dir_next(dp, false)) != FR_OK) return r;
        } while (--n_ent);
    }
    if ((r = fat_move_window(fs, dp->sect)) != FR_OK) return r;
    BYTE *d = dir_entry(dp);
    memset(d, 0, SZDIRE);
    memcpy(d + DIR_Name, dp->fn, 11);
    d[DIR_NTres] = ns & (NS_BODY | NS_EXT);
    fs->wflag = 1;
    return FR_OK;
}

// Marks the current item (long-name entries and the short entry) deleted.
FRESULT dir_remove(DIR *dp) {
    // Walks from the first long-name piece, or from the entry itself if there is none, up to the
    // short entry and overwrites each first byte. The cluster chain is untouched; freeing it is up
    // to the caller.
    FATFS *fs = dp->obj.fs;
    DWORD last = dp->dptr;
    FRESULT r = (dp->blk_ofs == 0xFFFFFFFF) ? FR_OK : dir_sdi(dp, dp->blk_ofs);
    if (r != FR_OK) return r;
    for (;;) {
        if ((r = fat_move_window(fs, dp->sect)) != FR_OK) return r;
        dir_entry(dp)[DIR_Name] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) return FR_OK;
        if ((r = dir_next(dp, false)) != FR_OK) return r == FR_NO_FILE ? FR_INT_ERR : r;
    }
}

// ---------------------------------------------------------------------------------------
// Names

// Decodes one UTF-8 character; 0xFFFFFFFF when malformed.
DWORD utf8_decode(const char **pp) {
    // *pp moves only when a character is accepted. A string cut off inside a character stops at
    // its zero byte, because that is not a continuation byte, so nothing past the end is read.
    const BYTE *p = reinterpret_cast<const BYTE *>(*pp);
    DWORD c = *p++;
    int n;
    if (c < 0x80) n = 0;
    else if ((c & 0xE0) == 0xC0) { c &= 0x1F; n = 1; }
    else if ((c & 0xF0) == 0xE0) { c &= 0x0F; n = 2; }
    else if ((c & 0xF8) == 0xF0) { c &= 0x07; n = 3; }
    else return 0xFFFFFFFF;
    for (int i = 0; i < n; i++) {
        if ((*p & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = (c << 6) | (*p++ & 0x3F);
    }
    // Smallest value for each sequence length; anything below it is an overlong form. Bytes C0 AF
    // would decode to 0x2F, a slash, after the path had already been split at its separators, so
    // they are refused.
    static constexpr DWORD min_for_len[4] = {0, 0x80, 0x800, 0x10000};
    if (c < min_for_len[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFFFFFF;
    *pp = reinterpret_cast<const char *>(p);
    return c;
}

// Appends UTF-16 text as UTF-8; false when it does not fit or is malformed.
bool utf16_to_utf8(const WCHAR *src, char *dst, UINT size) {
    // The size includes the terminator, hence the >= in the space test. On failure dst may be left
    // without a terminator, and the callers in this module then store an empty string.
    UINT o = 0;
    while (*src) {
        DWORD c = *src++;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (*src < 0xDC00 || *src > 0xDFFF) return false;
            // Joins a surrogate pair. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
            // half without its partner makes the conversion fail.
            c = 0x10000 + ((c - 0xD800) << 10) + (*src++ - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        BYTE buf[4];
        UINT n;
        if (c < 0x80) { buf[0] = BYTE(c); n = 1; }
        else if (c < 0x800) { buf[0] = BYTE(0xC0 | (c >> 6)); buf[1] = BYTE(0x80 | (c & 0x3F)); n = 2; }
        else if (c < 0x10000) {
            buf[0] = BYTE(0xE0 | (c >> 12)); buf[1] = BYTE(0x80 | ((c >> 6) & 0x3F));
            buf[2] = BYTE(0x80 | (c & 0x3F)); n = 3;
        } else {
            buf[0] = BYTE(0xF0 | (c >> 18)); buf[1] = BYTE(0x80 | ((c >> 12) & 0x3F));
            buf[2] = BYTE(0x80 | ((c >> 6) & 0x3F)); buf[3] = BYTE(0x80 | (c & 0x3F)); n = 4;
        }
        if (o + n >= size) return false;
        memcpy(dst + o, buf, n);
        o += n;
    }
    dst[o] = 0;
    return true;
}

// Short name bytes (with case flags) as UTF-8 text "NAME.EXT".
void sfn_to_utf8(const BYTE *d, char *dst, UINT size, bool apply_case) {
    // Room for 8 + 1 + 3 characters and the terminator. The dot is added at the first non-blank
    // extension byte, so a name without an extension gets none.
    WCHAR tmp[13];
    UINT n = 0;
    bool dot = false;
    for (int i = 0; i < 11; i++) {
        BYTE c = d[i];
        if (c == ' ') continue;
        if (i >= 8 && !dot) {
            tmp[n++] = '.';
            dot = true;
        }
        if (i == 0 && c == RDDEM) c = DDEM;
        WCHAR wc = fat_oem2uni(c);
        // Lower case exists only as two flags in the entry, one for the body and one for the
        // extension. They are read from byte 12, so d must point to a full entry when apply_case
        // is set.
        if (apply_case && wc >= 'A' && wc <= 'Z' && (d[DIR_NTres] & (i >= 8 ? NS_EXT : NS_BODY))) wc += 0x20;
        if (wc == 0) wc = '?';
        tmp[n++] = wc;
    }
    tmp[n] = 0;
    if (!utf16_to_utf8(tmp, dst, size)) dst[0] = 0;
}

constexpr bool is_bad_lfn_char(DWORD c) {
    return c < 0x20 || c == 0x7F || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' ||
           c == '?' || c == '|';
}

// These characters are legal in a long name but not in a short one, where create_name puts an
// underscore and asks for a numeric tail.
constexpr bool is_sfn_special(WCHAR c) {
    return c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']';
}

// Parses one path segment into lfnbuf and dp->fn; advances *path past it and its separators.
FRESULT create_name(DIR *dp, const char **path) {
    // Builds both forms of a segment at once: the long name as typed, less trailing dots and
    // blanks, and an upper-case 8.3 draft. *path moves only once the characters have been
    // accepted.
    WCHAR *lfn = dp->obj.fs->lfnbuf;
    const char *p = *path;
    UINT di = 0;
    for (;;) {
        char ch = *p;
        if (ch == 0 || is_sep(ch)) break;
        DWORD c = utf8_decode(&p);
        if (c == 0xFFFFFFFF || is_bad_lfn_char(c)) return FR_INVALID_NAME;
        // Characters beyond 16 bits take two units, so both must fit before the first is stored.
        if (c >= 0x10000) {
            if (di + 2 > FF_MAX_LFN) return FR_INVALID_NAME;
            c -= 0x10000;
            lfn[di++] = WCHAR(0xD800 | (c >> 10));
            lfn[di++] = WCHAR(0xDC00 | (c & 0x3FF));
        } else {
            if (di >= FF_MAX_LFN) return FR_INVALID_NAME;
            lfn[di++] = WCHAR(c);
        }
    }
    while (is_sep(*p)) p++;
    *path = p;
    // Decided after the separators are skipped, so in "a/b/" the segment b counts as the last one.
    BYTE cf = (*p == 0) ? NS_LAST : 0;
    memset(dp->fn, ' ', 11);

    // Must come before trailing dots are stripped, which would leave nothing of these two names.
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        for (UINT i = 0; i < di; i++) dp->fn[i] = '.';
        dp->fn[NSFLAG] = cf | NS_DOT;
        return FR_OK;
    }
    while (di && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
    lfn[di] = 0;
    // A segment made only of dots and blanks, such as "...", has been stripped to nothing.
    if (di == 0) return FR_INVALID_NAME;

    UINT si = 0;
    while (lfn[si] == ' ' || lfn[si] == '.') si++;
    // Short names cannot start with a dot or blank. ".profile" loses its dot, gets no extension,
    // since the search below stops at si, and ends up as PROFIL~1.
    if (si) cf |= NS_LOSS | NS_LFN;
    UINT dot = di;  // index of the last dot, or di when there is no extension
    // Only the last dot separates the extension; earlier ones are dropped from the body and count
    // as loss. "a.tar.gz" becomes the draft ATAR plus GZ, and with its tail ATAR~1.GZ.
    for (UINT k = di; k > si; k--) {
        if (lfn[k - 1] == '.') {
            dot = k - 1;
            break;
        }
    }
    BYTE case_bits[2] = {0, 0};  // per part: 1 = lower seen, 2 = upper seen
    for (int part = 0; part < 2; part++) {
        UINT from = part ? dot + 1 : si, to = part ? di : dot;
        if (part && dot == di) break;
        UINT o = part ? 8 : 0, lim = part ? 11 : 8;
        for (UINT k = from; k < to; k++) {
            WCHAR wc = lfn[k];
            if (wc == ' ' || wc == '.') {
                cf |= NS_LOSS | NS_LFN;
                continue;
            }
            if (o >= lim) {
                cf |= NS_LOSS | NS_LFN;
                break;
            }
            BYTE b;
            if (wc >= 0x80) {
                cf |= NS_LFN;
                b = fat_uni2oem(fat_wtoupper(wc));
            } else {
                b = BYTE(wc);
            }
            // fat_uni2oem returns 0 for a character outside the code page. The underscore fills
            // the place, and the loss flag makes dir_register add a tail so that different names
            // do not collide.
            if (b == 0 || is_sfn_special(WCHAR(b))) {
                b = '_';
                cf |= NS_LOSS | NS_LFN;
            } else if (b >= 'A' && b <= 'Z') {
                case_bits[part] |= 2;
            } else if (b >= 'a' && b <= 'z') {
                case_bits[part] |= 1;
                b = BYTE(b - 0x20);
            }
            dp->fn[o++] = b;
        }
    }
    if (dp->fn[0] == DDEM) dp->fn[0] = RDDEM;
    // The case flags can express a part that is all lower or all upper, not a mixture.
    // "readme.TXT" needs just NS_BODY, while "Readme.TXT" gets a long-name entry, though no tail,
    // since nothing was lost.
    if (case_bits[0] == 3 || case_bits[1] == 3) cf |= NS_LFN;
    if (!(cf & NS_LFN)) {
        if (case_bits[0] == 1) cf |= NS_BODY;
        if (case_bits[1] == 1) cf |= NS_EXT;
    }
    dp->fn[NSFLAG] = cf;
    return FR_OK;
}

// Reads the "..": parent cluster of directory clst (0 = root).
FRESULT parent_of(FATFS *fs, DWORD clst, DWORD *parent) {
    // The parent link is the second 32-byte entry of a directory's first sector. It is accepted
    // only with the right name and the directory attribute, so a damaged directory gives an error
    // instead of a random cluster.
    LBA_t sect = clst2sect(fs, clst);
    if (sect == 0) return FR_INT_ERR;
    FRESULT r = fat_move_window(fs, sect);
    if (r != FR_OK) return r;
    const BYTE *d = fs->win + SZDIRE;
    if (memcmp(d, "..         ", 11) != 0 || !(d[DIR_Attr] & AM_DIR)) return FR_INT_ERR;
    *parent = ld_dir_clust(fs, d);
    return FR_OK;
}

// Resolves path to an entry: on FR_OK dp is on the entry (or the origin directory when
// fn[NSFLAG] has NS_NONAME, with dp->obj.sclust the directory itself).
FRESULT follow_path(DIR *dp, const char *path) {
    // dp->obj.sclust is the directory being searched at each step: 0 for the root, or cdir for a
    // relative path. On FR_NO_FILE it remains the directory in which the last segment was missing,
    // and fn and lfnbuf hold that segment, just what dir_register needs.
    FATFS *fs = dp->obj.fs;
    if (is_sep(*path)) {
        while (is_sep(*path)) path++;
        dp->obj.sclust = 0;
    } else {
        dp->obj.sclust = fs->cdir;
    }
    dp->obj.attr = AM_DIR;
    dp->blk_ofs = 0xFFFFFFFF;
    if (*path == 0) {
        dp->fn[NSFLAG] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT r = create_name(dp, &path);
        if (r != FR_OK) return r;
        BYTE ns = dp->fn[NSFLAG];
        // The root has no dot entries on disk, so a search for them would fail. Below the root
        // they are found like ordinary short names.
        if ((ns & NS_DOT) && dp->obj.sclust == 0) {  // "." and ".." at the root stay there
            if (ns & NS_LAST) {
                dp->fn[NSFLAG] = NS_NONAME;
                return dir_sdi(dp, 0);
            }
            continue;
        }
        r = dir_find(dp);
        if (r != FR_OK) {
            // FR_NO_FILE is kept for a missing last segment, which callers may then create. A
            // missing directory on the way becomes FR_NO_PATH, so nothing is created in the wrong
            // place.
            if (r == FR_NO_FILE && !(ns & NS_LAST)) r = FR_NO_PATH;
            return r;
        }
        const BYTE *d = dir_entry(dp);
        if (ns & NS_LAST) {
            dp->obj.attr = d[DIR_Attr];
            return FR_OK;
        }
        if (!(d[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        dp->obj.sclust = ld_dir_clust(fs, d);
    }
}

// ---------------------------------------------------------------------------------------
// Mounting

// 0: FAT boot sector, 1: valid signature but not FAT, 2: no boot record, 3: disk error.
int check_fs(FATFS *fs, LBA_t sect) {
    // Drops whatever the window held, even if dirty: it may come from an earlier mount or another
    // medium and must not be written to this one. The sector read here stays in the window for
    // mount_volume.
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;
    if (fat_move_window(fs, sect) != FR_OK) return 3;
    const BYTE *b = fs->win;
    if (ld16(b + 510) != 0xAA55) return 2;
    bool jmp = b[0] == 0xE9 || b[0] == 0xE8 || (b[0] == 0xEB && b[2] == 0x90);
    BYTE spc = b[13];
    // The sectors-per-cluster value must be a power of two, because file and directory positions
    // are split with the mask csize - 1.
    if (jmp && ld16(b + 11) == SS && spc && !(spc & (spc - 1)) && ld16(b + 14) != 0 &&
        (b[16] == 1 || b[16] == 2)) {
        return 0;
    }
    return 1;
}

// Called at the start of every operation that takes a volume. If the volume is mounted and the
// disk still ready, only write protection is checked; otherwise the mount is done from scratch.
FRESULT mount_volume(FATFS *fs, bool write) {
    if (!fs) return FR_INVALID_OBJECT;
    if (fs->fs_type) {
        DSTATUS st = disk_status(fs->drv);
        if (!(st & STA_NOINIT)) {
            if (write && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
            return FR_OK;
        }
    }
    // Stays 0 until all checks below have passed, so a mount that fails halfway leaves a volume
    // that validate rejects.
    fs->fs_type = 0;
    DSTATUS st = disk_initialize(fs->drv);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (write && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
    WORD ssz = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ssz) == RES_OK && ssz != SS) return FR_DISK_ERR;
    LBA_t dsz = 0;
    // A disk that cannot tell its size is treated as the largest possible, which leaves the later
    // checks without a real upper limit but still working.
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &dsz) != RES_OK || dsz == 0) dsz = 0xFFFFFFFF;
    // Temporary bounds of the whole disk, so that sector 0 and the partition starts can be read.
    // An fsize of 0 keeps fat_sync_window from mirroring anything.
    fs->volbase = 0;
    fs->volend = dsz;
    fs->fatbase = fs->fsize = 0;

    LBA_t bsect = 0;
    int fmt = check_fs(fs, 0);
    if (fmt == 3) return FR_DISK_ERR;
    if (fs->part > 4) return FR_INVALID_DRIVE;
    // With part 0 the disk may start directly with a FAT volume; if it has a signature but no FAT,
    // it is taken as a partition table and the first usable entry wins. With part 1 to 4 a table
    // is required.
    if (fs->part != 0 || fmt == 1) {
        if (fmt == 2 && fs->part) return FR_NO_FILESYSTEM;
        if (fmt == 0 && fs->part) return FR_NO_FILESYSTEM;  // no partition table
        // All four start sectors are copied first, because check_fs loads other sectors over the
        // table.
        LBA_t starts[4];
        for (int i = 0; i < 4; i++) {
            const BYTE *pte = fs->win + 446 + i * 16;
            starts[i] = pte[4] ? ld32(pte + 8) : 0;
        }
        fmt = 2;
        for (int i = 0; i < 4; i++) {
            if (fs->part && i != fs->part - 1) continue;
            if (starts[i] == 0 || starts[i] >= dsz) continue;
            fmt = check_fs(fs, starts[i]);
            if (fmt == 3) return FR_DISK_ERR;
            if (fmt == 0) {
                bsect = starts[i];
                break;
            }
        }
    }
    if (fmt != 0) return FR_NO_FILESYSTEM;

    const BYTE *b = fs->win;
    // A zero 16-bit FAT size marks the FAT32 layout, which keeps the size in a 32-bit field
    // further on.
    DWORD fasize = ld16(b + 22);
    bool fat32_bpb = fasize == 0;
    if (fat32_bpb) fasize = ld32(b + 36);
    fs->n_fats = b[16];
    fs->csize = b[13];
    fs->n_rootdir = ld16(b + 17);
    DWORD tsect = ld16(b + 19);
    if (tsect == 0) tsect = ld32(b + 32);
    DWORD nrsv = ld16(b + 14);
    if (fasize == 0 || (fs->n_rootdir % (SS / SZDIRE)) != 0) return FR_NO_FILESYSTEM;
    // Computed in 64 bits so that a huge FAT size in a damaged boot sector cannot wrap round to a
    // small total and pass the test below.
    QWORD sysect = QWORD(nrsv) + QWORD(fasize) * fs->n_fats + fs->n_rootdir / (SS / SZDIRE);
    if (tsect < sysect) return FR_NO_FILESYSTEM;
    // Example: 20000 sectors, 1 reserved, 2 FATs of 20 sectors and 512 root entries give 1 + 40 +
    // 32 = 73 system sectors. At 4 sectors per cluster that leaves 4981 clusters, hence FAT16.
    DWORD nclst = DWORD((tsect - sysect) / fs->csize);
    if (nclst == 0) return FR_NO_FILESYSTEM;
    BYTE type;
    if (fat32_bpb) type = FS_FAT32;
    else if (nclst < 4085) type = FS_FAT12;
    else if (nclst < 65525) type = FS_FAT16;
    else return FR_NO_FILESYSTEM;
    // Keeps n_fatent at or below 0x0FFFFFF7, so the end-of-chain value returned by fat_get stays
    // above every valid cluster.
    if (nclst > 0x0FFFFFF5) return FR_NO_FILESYSTEM;
    if (QWORD(bsect) + tsect > dsz) return FR_NO_FILESYSTEM;  // volume runs past the disk
    fs->n_fatent = nclst + 2;
    fs->fsize = fasize;
    fs->volbase = bsect;
    fs->volend = bsect + tsect;
    fs->fatbase = bsect + nrsv;
    fs->database = DWORD(bsect + sysect);
    // Bytes the FAT must have to hold an entry for each cluster. 4983 FAT16 entries need 9966
    // bytes, which 20 sectors (10240 bytes) cover. Without this test fat_get could read data
    // sectors as FAT entries.
    QWORD need = type == FS_FAT12 ? (QWORD(fs->n_fatent) * 3 + 1) / 2
                 : type == FS_FAT16 ? QWORD(fs->n_fatent) * 2 : QWORD(fs->n_fatent) * 4;
    if (QWORD(fasize) * SS < need) return FR_NO_FILESYSTEM;  // FAT too small for the volume
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0x80;
    fs->fsi_sect = 0;
    if (type == FS_FAT32) {
        if (ld16(b + 42) != 0 || fs->n_rootdir != 0) return FR_NO_FILESYSTEM;
        // On FAT32 dirbase is a cluster number; on FAT12/16, below, it is a sector number. dir_sdi
        // handles the two cases apart.
        fs->dirbase = ld32(b + 44);
        if (fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
        WORD fsi = ld16(b + 48);
        // This load replaces the boot sector in the window, so b must not be used for boot fields
        // after it. A missing or damaged information sector does not fail the mount; the free
        // count just stays unknown.
        if (fsi >= 1 && fsi < nrsv && fat_move_window(fs, bsect + fsi) == FR_OK &&
            ld32(fs->win) == 0x41615252 && ld32(fs->win + 484) == 0x61417272 &&
            ld32(fs->win + 508) == 0xAA550000) {
            fs->fsi_sect = fsi;
            fs->fsi_flag = 0;
            DWORD fr = ld32(fs->win + 488), nx = ld32(fs->win + 492);
            // Both numbers are hints from the disk and are taken only within range. f_getfree
            // counts the clusters itself if the first is missing, and create_chain starts at
            // cluster 2 without the second.
            if (fr <= nclst) fs->free_clst = fr;
            if (nx >= 2 && nx < fs->n_fatent) fs->last_clst = nx;
        }
    } else {
        if (fs->n_rootdir == 0) return FR_NO_FILESYSTEM;
        fs->dirbase = fs->fatbase + fasize * fs->n_fats;
    }
    fs->fs_type = type;
    fs->id = ++g_mount_id;
    if (fs->id == 0) fs->id = ++g_mount_id;
    fs->cdir = 0;
    return FR_OK;
}

// Entry check for operations on an open file or directory. The object must belong to the current
// mount, so a remount or f_umount makes earlier objects fail here. *rfs is null whenever the
// result is not FR_OK.
FRESULT validate(FFOBJID *obj, FATFS **rfs) {
    FRESULT r = FR_INVALID_OBJECT;
    FATFS *fs = nullptr;
    if (obj && obj->fs && obj->fs->fs_type && obj->id == obj->fs->id &&
        !(disk_status(obj->fs->drv) & STA_NOINIT)) {
        fs = obj->fs;
        r = FR_OK;
    }
    *rfs = fs;
    return r;
}

// Each call that walks names keeps its long-name work buffer on its own stack.
class NameBuf {
  public:
    // Must exist before follow_path, dir_read or dir_register is called, since they use fs->lfnbuf
    // without testing it. A second one on the same volume would replace the pointer, so each
    // operation creates one only.
    explicit NameBuf(FATFS *fs) : fs_(fs) { fs_->lfnbuf = buf_; }
    ~NameBuf() { fs_->lfnbuf = nullptr; }
    // Copying is ruled out because fs->lfnbuf points into this very object.
    NameBuf(const NameBuf &) = delete;
    NameBuf &operator=(const NameBuf &) = delete;

  private:
    FATFS *fs_;
    WCHAR buf_[FF_MAX_LFN + 1];
};
// Declares a local variable, so the buffer lasts until the end of the enclosing scope and is
// unhooked on every return path.
#define FAT_NAMEBUF(fs) NameBuf namebuf_(fs)

// The window must hold the entry and, with have_lfn, lfnbuf the entry's own long name. If there is
// no long name, or it cannot be converted, the short name with its case flags applied fills fname.
void get_fileinfo(DIR *dp, FILINFO *fno, bool have_lfn) {
    FATFS *fs = dp->obj.fs;
    const BYTE *d = dir_entry(dp);
    fno->fname[0] = 0;
    if (have_lfn && dp->blk_ofs != 0xFFFFFFFF && fs->lfnbuf[0]) {
        if (!utf16_to_utf8(fs->lfnbuf, fno->fname, sizeof fno->fname)) fno->fname[0] = 0;
    }
    sfn_to_utf8(d, fno->altname, sizeof fno->altname, false);
    if (fno->fname[0] == 0) sfn_to_utf8(d, fno->fname, sizeof fno->fname, true);
    fno->fattrib = d[DIR_Attr] & 0x3F;
    fno->fsize = ld32(d + DIR_FileSize);
    fno->ftime = ld16(d + DIR_ModTime);
    fno->fdate = ld16(d + DIR_ModTime + 2);
}

// After dir_find: reload the entry's own long name (dir_find leaves the searched-for one).
FRESULT reload_lfn(DIR *dp) {
    // Goes back to the first long-name piece and lets dir_read collect the name again. It must end
    // on the same entry; anything else means the directory is inconsistent.
    if (dp->blk_ofs == 0xFFFFFFFF) return FR_OK;
    DWORD target = dp->dptr;
    FRESULT r = dir_sdi(dp, dp->blk_ofs);
    if (r != FR_OK) return r;
    r = dir_read(dp, false);
    if (r != FR_OK) return r == FR_NO_FILE ? FR_INT_ERR : r;
    return dp->dptr == target ? FR_OK : FR_INT_ERR;
}

bool is_dot_entry(const BYTE *d) {
    return d[0] == '.' && (memcmp(d, ".          ", 11) == 0 || memcmp(d, "..         ", 11) == 0);
}

// The packed time has the date in its upper half, so one 32-bit store fills the time and date
// fields and the shifted value is the access date. The caller marks the window dirty.
void stamp(BYTE *d, bool created) {
    DWORD t = get_fattime();
    if (created) {
        st32(d + DIR_CrtTime, t);
        d[DIR_CrtTime10] = 0;
    }
    st32(d + DIR_ModTime, t);
    st16(d + DIR_LstAccDate, WORD(t >> 16));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Volume operations

FRESULT f_mount(FATFS *fs) {
    if (!fs) return FR_INVALID_OBJECT;
    // Forces a full mount even if the volume is already mounted. Success brings a new id, so files
    // opened before no longer validate.
    fs->fs_type = 0;
    return mount_volume(fs, false);
}

FRESULT f_umount(FATFS *fs) {
    if (!fs) return FR_INVALID_OBJECT;
    // Writes nothing back, so files must be closed or synced first. Objects still open fail
    // validate from here on.
    fs->fs_type = 0;
    return FR_OK;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    FRESULT r = mount_volume(fs, false);
    if (r != FR_OK) return r;
    // A known count is returned at once. Otherwise the whole FAT is scanned one time and the
    // result kept, so later calls are quick and create_chain and remove_chain can keep it up to
    // date.
    if (!free_count_valid(fs)) {
        DWORD nfree = 0;
        if (fs->fs_type == FS_FAT12) {
            for (DWORD c = 2; c < fs->n_fatent; c++) {
                DWORD v = fat_get(fs, c);
                if (v == 0xFFFFFFFF) return FR_DISK_ERR;
                if (v == 1) return FR_INT_ERR;
                if (v == 0) nfree++;
            }
        } else {
            UINT esz = fs->fs_type == FS_FAT16 ? 2 : 4;
            // FAT16 and FAT32 entries do not straddle sectors, so they are read straight from the
            // window, which changes only once per sector. Entries 0 and 1 do not describe clusters
            // and are not counted.
            for (DWORD c = 0; c < fs->n_fatent; c++) {
                DWORD byte = c * esz;
                if ((r = fat_move_window(fs, fs->fatbase + byte / SS)) != FR_OK) return r;
                DWORD v = esz == 2 ? ld16(fs->win + byte % SS) : (ld32(fs->win + byte % SS) & 0x0FFFFFFF);
                if (c >= 2 && v == 0) nfree++;
            }
        }
        fs->free_clst = nfree;
        fs->fsi_flag |= 1;
    }
    *nclst = fs->free_clst;
    return FR_OK;
}

FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
    FRESULT r = mount_volume(fs, false);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    if (label) {
        DIR dj;
        dj.obj.fs = fs;
        dj.obj.sclust = 0;
        label[0] = 0;
        r = dir_sdi(&dj, 0);
        if (r == FR_OK) r = dir_read(&dj, true);
        if (r == FR_OK) {
            BYTE raw[12];
            memcpy(raw, dir_entry(&dj), 11);
            raw[11] = 0;  // NTres: no case flags
            WCHAR tmp[12];
            int n = 0;
            for (int i = 0; i < 11; i++) tmp[n++] = fat_oem2uni(raw[i]);
            while (n && tmp[n - 1] == ' ') n--;
            tmp[n] = 0;
            // 34 bytes hold 11 characters of up to 3 UTF-8 bytes each and the terminator. The
            // caller's buffer must be at least that large.
            if (!utf16_to_utf8(tmp, label, 34)) label[0] = 0;
        } else if (r == FR_NO_FILE) {
            // A volume without a label entry is not an error; the label is returned empty.
            r = FR_OK;
        }
        if (r != FR_OK) return r;
    }
    if (vsn) {
        if ((r = fat_move_window(fs, fs->volbase)) != FR_OK) return r;
        *vsn = ld32(fs->win + (fs->fs_type == FS_FAT32 ? 67 : 39));
    }
    return FR_OK;
}

// Checks the whole new label before changing anything. An empty or all-blank label deletes the
// entry. The label is then brought into line in the boot sector.
FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    FRESULT r = mount_volume(fs, true);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    BYTE vn[11];
    memset(vn, ' ', 11);
    UINT n = 0;
    const char *p = label;
    while (*p) {
        DWORD c = utf8_decode(&p);
        if (c == 0xFFFFFFFF || c >= 0x10000) return FR_INVALID_NAME;
        BYTE b = fat_uni2oem(fat_wtoupper(WCHAR(c)));
        // b is 0 when the character has no code-page form, and the first test catches that. It
        // also keeps 0 away from strchr, which would find the string's terminator.
        if (b < 0x20 || b == 0x7F || (b < 0x80 && strchr("\"*+,.:;<=>?[]|/\\", b)) || n >= 11) {
            return FR_INVALID_NAME;
        }
        vn[n++] = b;
    }
    while (n && vn[n - 1] == ' ') n--;
    // A first byte of 0xE5 would make the entry look deleted. Labels have no substitute byte here,
    // so such a label is refused.
    if (n && vn[0] == DDEM) return FR_INVALID_NAME;
    if (n && vn[0] == ' ') return FR_INVALID_NAME;

    DIR dj;
    dj.obj.fs = fs;
    dj.obj.sclust = 0;
    r = dir_sdi(&dj, 0);
    if (r == FR_OK) r = dir_read(&dj, true);
    if (r == FR_OK) {
        BYTE *d = dir_entry(&dj);
        if (n) {
            memcpy(d, vn, 11);
            stamp(d, false);
        } else {
            d[DIR_Name] = DDEM;
        }
        fs->wflag = 1;
    } else if (r == FR_NO_FILE) {
        r = FR_OK;
        if (n) {
            if ((r = dir_alloc(&dj, 1)) != FR_OK) return r;
            BYTE *d = dir_entry(&dj);
            memset(d, 0, SZDIRE);
            memcpy(d, vn, 11);
            d[DIR_Attr] = AM_VOL;
            stamp(d, false);
            fs->wflag = 1;
        }
    }
    if (r != FR_OK) return r;
    // The boot sector carries a copy of the label (and FAT32 a backup of the boot sector).
    const BYTE *txt = n ? vn : reinterpret_cast<const BYTE *>("NO NAME    ");
    LBA_t boot[2] = {fs->volbase, 0};
    UINT nboot = 1;
    if (fs->fs_type == FS_FAT32) {
        if ((r = fat_move_window(fs, fs->volbase)) != FR_OK) return r;
        WORD bk = ld16(fs->win + 50);
        // The backup is touched only if it lies in the reserved area before the first FAT; a bad
        // number could otherwise direct the write into the FAT or the data.
        if (bk != 0 && bk != 0xFFFF && fs->volbase + bk < fs->fatbase) boot[nboot++] = fs->volbase + bk;
    }
    UINT ofs = fs->fs_type == FS_FAT32 ? 71 : 43;
    for (UINT k = 0; k < nboot; k++) {
        if ((r = fat_move_window(fs, boot[k])) != FR_OK) return r;
        // The byte five before the label is the mark that serial number and label fields exist;
        // without it these bytes may mean something else. An unchanged label causes no write.
        if (fs->win[ofs - 5] == 0x29 && memcmp(fs->win + ofs, txt, 11) != 0) {
            memcpy(fs->win + ofs, txt, 11);
            fs->wflag = 1;
        }
    }
    return sync_fs(fs);
}

// ---------------------------------------------------------------------------------------
// Files

namespace {

// The map holds its size, then pairs of run length and first cluster, then 0. For 3 clusters from
// 10 and 2 from 50 it reads 6, 3, 10, 2, 50, 0. Cluster index 4 skips the first run, leaving 1,
// and gives 51. Past the end the result is 0.
DWORD clmt_clust(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->obj.fs;
    const DWORD *tbl = fp->cltbl + 1;
    DWORD cl = ofs / SS / fs->csize;
    for (;;) {
        DWORD ncl = *tbl++;
        if (ncl == 0) return 0;
        if (cl < ncl) break;
        cl -= ncl;
        tbl++;
    }
    return cl + *tbl;
}

}  // namespace

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (!fp || !path) return FR_INVALID_OBJECT;
    // Cleared first and set near the end, so a file object whose open failed is rejected by
    // validate.
    fp->obj.fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_SEEKEND;
    FRESULT r = mount_volume(fs, (mode & ~FA_READ) != 0);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    DIR dj;
    dj.obj.fs = fs;
    r = follow_path(&dj, path);
    if (r == FR_OK && (dj.fn[NSFLAG] & (NS_NONAME | NS_DOT))) r = FR_INVALID_NAME;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (r != FR_OK) {
            if (r == FR_NO_FILE) r = dir_register(&dj);
            // Sends a newly registered entry through the same set-up as an existing file that is
            // to be emptied. An existing file opened with FA_OPEN_ALWAYS does not get the bit and
            // keeps its data.
            mode |= FA_CREATE_ALWAYS;
        } else {
            if (dj.obj.attr & (AM_RDO | AM_DIR)) r = FR_DENIED;
            else if (mode & FA_CREATE_NEW) r = FR_EXIST;
        }
        if (r == FR_OK && (mode & FA_CREATE_ALWAYS)) {
            if ((r = fat_move_window(fs, dj.sect)) != FR_OK) return r;
            BYTE *d = dir_entry(&dj);
            // The old start cluster is read before the entry is reset, and its chain is freed
            // last. If freeing fails, the entry no longer refers to those clusters.
            DWORD cl = ld_clust(fs, d);
            stamp(d, true);
            d[DIR_Attr] = AM_ARC;
            st_clust(fs, d, 0);
            st32(d + DIR_FileSize, 0);
            fs->wflag = 1;
            if (cl != 0) {
                // Makes the next search begin at cl, so the new contents can reuse the space just
                // freed.
                if ((r = remove_chain(fs, cl, 0)) == FR_OK) fs->last_clst = cl - 1;
            }
        }
    } else if (r == FR_OK) {
        if (dj.obj.attr & AM_DIR) r = FR_NO_FILE;
        else if ((mode & FA_WRITE) && (dj.obj.attr & AM_RDO)) r = FR_DENIED;
    }
    if (r != FR_OK) return r;
    // Needed again because freeing the old chain may have moved the window to the FAT.
    if ((r = fat_move_window(fs, dj.sect)) != FR_OK) return r;
    const BYTE *d = dir_entry(&dj);
    // Makes f_sync write the entry even if no data follows.
    if (mode & FA_CREATE_ALWAYS) mode |= FA_MODIFIED;
    fp->dir_sect = dj.sect;
    fp->dir_ofs = WORD(dj.dptr % SS);
    fp->obj.sclust = ld_clust(fs, d);
    fp->obj.objsize = ld32(d + DIR_FileSize);
    fp->obj.attr = d[DIR_Attr];
    fp->obj.stat = 0;
    fp->obj.id = fs->id;
    fp->flag = mode;
    fp->err = 0;
    fp->sect = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->cltbl = nullptr;
    fp->obj.fs = fs;
    if (mode & FA_SEEKEND) {
        r = f_lseek(fp, fp->obj.objsize);
        if (r != FR_OK) fp->obj.fs = nullptr;
    }
    return r;
}

// Returns fewer bytes than asked for, with FR_OK, at the end of the file. The position is split
// into cluster, sector and byte, and a new cluster is looked up only when the position crosses
// into one.
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    BYTE *rbuff = static_cast<BYTE *>(buff);
    *br = 0;
    FATFS *fs;
    FRESULT r = validate(fp ? &fp->obj : nullptr, &fs);
    if (r != FR_OK) return r;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    if (fp->fptr > fp->obj.objsize) remain = 0;
    if (btr > remain) btr = UINT(remain);
// Records the error in the file object. Later reads, writes, seeks and truncations return it at
// once, since the position and cluster may no longer agree.
#define ABORT(res) do { fp->err = BYTE(res); return res; } while (0)
    for (UINT rcnt; btr; btr -= rcnt, *br += rcnt, rbuff += rcnt, fp->fptr += rcnt) {
        UINT off = fp->fptr % SS;
        if (off == 0) {
            UINT csect = (fp->fptr / SS) & (fs->csize - 1);
            if (csect == 0) {
                DWORD clst;
                // Three ways to the next cluster: the start cluster at position 0, the map if
                // there is one, or the FAT entry of fp->clust, which still is the cluster of the
                // byte before fptr.
                if (fp->fptr == 0) clst = fp->obj.sclust;
                else if (fp->cltbl) clst = clmt_clust(fp, fp->fptr);
                else clst = fat_get(fs, fp->clust);
                if (clst < 2 || (clst >= fs->n_fatent && clst != 0xFFFFFFFF)) ABORT(FR_INT_ERR);
                if (clst == 0xFFFFFFFF) ABORT(FR_DISK_ERR);
                fp->clust = clst;
            }
            LBA_t sect = clst2sect(fs, fp->clust);
            if (sect == 0) ABORT(FR_INT_ERR);
            sect += csect;
            UINT cc = btr / SS;
            // Whole sectors go straight to the caller's buffer, as far as the current cluster
            // reaches. With 8 sectors per cluster, csect 6 and 3000 bytes wanted, 5 sectors are
            // cut to 2 and the loop goes round again.
            if (cc) {
                if (csect + cc > fs->csize) cc = fs->csize - csect;
                if (dres(dk_read(fs, rbuff, sect, cc)) != FR_OK) ABORT(FR_DISK_ERR);
                // The window may hold a newer version of one of these sectors that has not reached
                // the disk, so it is laid over the data read. The unsigned difference also rules
                // out window sectors before this range.
                if (fs->wflag && fs->winsect - sect < cc) memcpy(rbuff + (fs->winsect - sect) * SS, fs->win, SS);
                rcnt = SS * cc;
                continue;
            }
            // Remembered so that a later call that starts in the middle of this sector can skip
            // the lookup.
            fp->sect = sect;
        }
        rcnt = SS - off;
        if (rcnt > btr) rcnt = btr;
        if ((r = fat_move_window(fs, fp->sect)) != FR_OK) ABORT(r);
        memcpy(rbuff, fs->win + off, rcnt);
    }
    return FR_OK;
}

// Mirrors f_read, with clusters added on demand. A full volume ends the loop with FR_OK and a *bw
// smaller than btw, so callers must compare the two. The directory entry is not updated until
// f_sync.
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    const BYTE *wbuff = static_cast<const BYTE *>(buff);
    *bw = 0;
    FATFS *fs;
    FRESULT r = validate(fp ? &fp->obj : nullptr, &fs);
    if (r != FR_OK) return r;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (disk_status(fs->drv) & STA_PROTECT) return FR_WRITE_PROTECTED;
    // A file size has 32 bits. A request that would wrap is cut so that the file ends at
    // 0xFFFFFFFF at most.
    if (FSIZE_t(fp->fptr + btw) < fp->fptr) btw = UINT(0xFFFFFFFF - fp->fptr);
    for (UINT wcnt; btw; btw -= wcnt, *bw += wcnt, wbuff += wcnt, fp->fptr += wcnt,
                         fp->obj.objsize = fp->fptr > fp->obj.objsize ? fp->fptr : fp->obj.objsize) {
        UINT off = fp->fptr % SS;
        if (off == 0) {
            UINT csect = (fp->fptr / SS) & (fs->csize - 1);
            if (csect == 0) {
                DWORD clst;
                if (fp->fptr == 0) {
                    clst = fp->obj.sclust;
                    if (clst == 0) clst = create_chain(fs, 0);
                } else if (fp->cltbl) {
                    // A mapped file cannot grow into new clusters: past the map this yields 0 and
                    // the write stops as if the volume were full.
                    clst = clmt_clust(fp, fp->fptr);
                } else {
                    // Returns the existing successor when an old part of the file is overwritten
                    // and links a new cluster only at the end of the chain.
                    clst = create_chain(fs, fp->clust);
                }
                if (clst == 0) break;  // volume full
                if (clst == 1 || (clst >= fs->n_fatent && clst != 0xFFFFFFFF)) ABORT(FR_INT_ERR);
                if (clst == 0xFFFFFFFF) ABORT(FR_DISK_ERR);
                fp->clust = clst;
                if (fp->obj.sclust == 0) {
                    fp->obj.sclust = clst;
                    fp->flag |= FA_MODIFIED;
                }
            }
            LBA_t sect = clst2sect(fs, fp->clust);
            if (sect == 0) ABORT(FR_INT_ERR);
            sect += csect;
            UINT cc = btw / SS;
            if (cc) {
                if (csect + cc > fs->csize) cc = fs->csize - csect;
                if (dres(dk_write(fs, wbuff, sect, cc)) != FR_OK) ABORT(FR_DISK_ERR);
                if (fs->winsect - sect < cc) {  // the window copy is now stale
                    memcpy(fs->win, wbuff + (fs->winsect - sect) * SS, SS);
                    // The disk already has the new bytes. A dirty flag left over from before would
                    // only cause a needless write of the same sector.
                    fs->wflag = 0;
                }
                wcnt = SS * cc;
                fp->flag |= FA_MODIFIED;
                continue;
            }
            if (fp->fptr >= fp->obj.objsize) {  // nothing worth reading in a sector past the end
                // The window is about to be taken over without a read, so its old contents must be
                // flushed first. The zeros also mean that the rest of the file's last sector holds
                // no old data.
                if ((r = fat_sync_window(fs)) != FR_OK) ABORT(r);
                memset(fs->win, 0, SS);
                fs->winsect = sect;
            }
            fp->sect = sect;
        }
        wcnt = SS - off;
        if (wcnt > btw) wcnt = btw;
        if ((r = fat_move_window(fs, fp->sect)) != FR_OK) ABORT(r);
        memcpy(fs->win + off, wbuff, wcnt);
        // The data stays in the window until another sector is needed, so a series of small writes
        // to one sector costs one disk write.
        fs->wflag = 1;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Brings the entry in line with the file. Loading the entry's sector first flushes any data left
// in the window, and sync_fs then writes the entry, the free-space sector and the device cache.
FRESULT f_sync(FIL *fp) {
    FATFS *fs;
    FRESULT r = validate(fp ? &fp->obj : nullptr, &fs);
    if (r != FR_OK) return r;
    if (!(fp->flag & FA_MODIFIED)) return FR_OK;
    if ((r = fat_move_window(fs, fp->dir_sect)) != FR_OK) return r;
    BYTE *d = fs->win + fp->dir_ofs;
    d[DIR_Attr] |= AM_ARC;
    st_clust(fs, d, fp->obj.sclust);
    st32(d + DIR_FileSize, fp->obj.objsize);
    stamp(d, false);
    fs->wflag = 1;
    r = sync_fs(fs);
    // Cleared only on success, so a failed sync can be repeated.
    if (r == FR_OK) fp->flag &= BYTE(~FA_MODIFIED);
    return r;
}

FRESULT f_close(FIL *fp) {
    FRESULT r = f_sync(fp);
    // The object is released even if the final write failed, so f_close cannot be used to try
    // again. Call f_sync first where a retry matters.
    if (r == FR_OK || r == FR_DISK_ERR || r == FR_INT_ERR) {
        if (fp) fp->obj.fs = nullptr;
    }
    return r;
}

namespace {

// Source of the zeros that f_lseek feeds to f_write, at most one sector at a time.
const BYTE zero_sector[SS] = {};

// Seek within the allocated size of a file (no fast-seek map).
FRESULT seek_chain(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->obj.fs;
    FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    fp->sect = 0;
    if (ofs == 0) return FR_OK;
    DWORD bcs = DWORD(fs->csize) * SS;
    DWORD clst;
    // The chain can be followed only forwards, so the walk starts from the current cluster if the
    // target is not before it. Subtracting 1 counts a position on a cluster boundary as part of
    // the cluster before it, the way f_read and f_write expect fp->clust.
    if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs && fp->clust >= 2) {
        // Example with 2048-byte clusters, from 5000 to 7000: fptr becomes 4096 and ofs 2904. One
        // step along the chain gives 6144 and 856, so the end is 7000, in sector 1 of that
        // cluster.
        fp->fptr = (ifptr - 1) & ~FSIZE_t(bcs - 1);
        ofs -= fp->fptr;
        clst = fp->clust;
    } else {
        clst = fp->obj.sclust;
        if (clst == 0) return FR_INT_ERR;
        fp->clust = clst;
    }
    while (ofs > bcs) {
        ofs -= bcs;
        fp->fptr += bcs;
        clst = fat_get(fs, clst);
        if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
        if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
        fp->clust = clst;
    }
    fp->fptr += ofs;
    // On a sector boundary sect stays 0, because the next read or write works it out itself.
    if (ofs % SS) {
        LBA_t s = clst2sect(fs, clst);
        if (s == 0) return FR_INT_ERR;
        fp->sect = s + (ofs / SS & (fs->csize - 1));
    }
    return FR_OK;
}

}  // namespace

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FATFS *fs;
    FRESULT r = validate(fp ? &fp->obj : nullptr, &fs);
    if (r != FR_OK) return r;
    if (fp->err) return FRESULT(fp->err);
    if (fp->cltbl) {
        // Builds the map. The caller puts the table's capacity in its first item; ulen starts at 2
        // for that item and the closing 0 and grows by 2 per run of consecutive clusters.
        if (ofs == CREATE_LINKMAP) {
            DWORD *tbl = fp->cltbl;
            DWORD tlen = *tbl++, ulen = 2;
            DWORD cl = fp->obj.sclust;
            DWORD steps = 0;
            if (cl != 0) {
                do {
                    DWORD tcl = cl, ncl = 0, pcl;
                    ulen += 2;
                    do {
                        pcl = cl;
                        ncl++;
                        if (++steps > fs->n_fatent) ABORT(FR_INT_ERR);  // the chain loops
                        cl = fat_get(fs, cl);
                        if (cl <= 1) ABORT(FR_INT_ERR);
                        if (cl == 0xFFFFFFFF) ABORT(FR_DISK_ERR);
                    } while (cl == pcl + 1);
                    // Counting goes on when the table is full, so the first item ends up with the
                    // length required and the caller can try again with a larger table.
                    if (ulen <= tlen) {
                        *tbl++ = ncl;
                        *tbl++ = tcl;
                    }
                } while (cl < fs->n_fatent);
            }
            *fp->cltbl = ulen;
            if (ulen > tlen) return FR_NOT_ENOUGH_CORE;
            *tbl = 0;
            return FR_OK;
        }
        // With a map the seek needs no FAT access, but it cannot grow the file, so the target is
        // cut to the size.
        if (ofs > fp->obj.objsize) ofs = fp->obj.objsize;
        fp->fptr = ofs;
        fp->sect = 0;
        if (ofs) {
            fp->clust = clmt_clust(fp, ofs - 1);
            LBA_t s = clst2sect(fs, fp->clust);
            if (s == 0) ABORT(FR_INT_ERR);
            if (ofs % SS) fp->sect = s + ((ofs - 1) / SS & (fs->csize - 1));
        }
        return FR_OK;
    }
    FSIZE_t size = fp->obj.objsize;
    if (ofs > size && !(fp->flag & FA_WRITE)) ofs = size;
    FSIZE_t target = ofs;
    // First seek inside the existing data, then let the loop below extend the file from there.
    if (ofs > size) ofs = size;
    if ((r = seek_chain(fp, ofs)) != FR_OK) ABORT(r);
    // Growing the file: fill the gap with zeros so no stale data shows through.
    while (fp->fptr < target) {
        FSIZE_t gap = target - fp->fptr;
        // The first piece reaches just to the next sector boundary. From 700 to 2000 the pieces
        // are 324, 512 and 464 bytes.
        UINT n = SS - fp->fptr % SS;
        if (gap < n) n = UINT(gap);
        UINT bw;
        if ((r = f_write(fp, zero_sector, n, &bw)) != FR_OK) return r;
        if (bw < n) break;  // volume full: stop where the space ran out
    }
    return FR_OK;
}

// Cuts the file at the current position, and does nothing at or past the end. The new size reaches
// the directory entry with the next f_sync.
FRESULT f_truncate(FIL *fp) {
    FATFS *fs;
    FRESULT r = validate(fp ? &fp->obj : nullptr, &fs);
    if (r != FR_OK) return r;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (fp->fptr >= fp->obj.objsize) return FR_OK;
    if (fp->fptr == 0) {
        if (fp->obj.sclust) r = remove_chain(fs, fp->obj.sclust, 0);
        fp->obj.sclust = 0;
    } else {
        // fp->clust holds the last byte to be kept, so it becomes the new end and the chain after
        // it is freed. If there is no successor, only the size changes.
        DWORD ncl = fat_get(fs, fp->clust);
        if (ncl == 0xFFFFFFFF) r = FR_DISK_ERR;
        else if (ncl == 1) r = FR_INT_ERR;
        else if (ncl >= 2 && ncl < fs->n_fatent) r = remove_chain(fs, ncl, fp->clust);
    }
    // Updated even if freeing failed, so the file does not claim data whose clusters may be gone.
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    if (r != FR_OK) ABORT(r);
    return FR_OK;
}
#undef ABORT

// ---------------------------------------------------------------------------------------
// Directories

FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path) {
    if (!dp || !path) return FR_INVALID_OBJECT;
    dp->obj.fs = nullptr;
    FRESULT r = mount_volume(fs, false);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    // Set early because follow_path reaches the volume through dp; cleared again below on failure,
    // so dp does not validate.
    dp->obj.fs = fs;
    r = follow_path(dp, path);
    // For the origin directory obj.sclust is already right. In the other case it is still the
    // parent and is replaced by the cluster of the entry found.
    if (r == FR_OK && !(dp->fn[NSFLAG] & NS_NONAME)) {
        const BYTE *d = dir_entry(dp);
        if (d[DIR_Attr] & AM_DIR) dp->obj.sclust = ld_dir_clust(fs, d);
        else r = FR_NO_PATH;
    }
    if (r == FR_OK) {
        dp->obj.id = fs->id;
        r = dir_sdi(dp, 0);
    }
    if (r == FR_NO_FILE) r = FR_NO_PATH;
    if (r != FR_OK) dp->obj.fs = nullptr;
    return r;
}

FRESULT f_closedir(DIR *dp) {
    FATFS *fs;
    FRESULT r = validate(dp ? &dp->obj : nullptr, &fs);
    if (r == FR_OK) dp->obj.fs = nullptr;
    return r;
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    FATFS *fs;
    FRESULT r = validate(dp ? &dp->obj : nullptr, &fs);
    if (r != FR_OK) return r;
    // Without a result buffer the call rewinds the directory to its first entry.
    if (!fno) return dir_sdi(dp, 0);
    FAT_NAMEBUF(fs);
    for (;;) {
        dp->blk_ofs = 0xFFFFFFFF;
        r = dir_read(dp, false);
        if (r == FR_NO_FILE) {
            fno->fname[0] = 0;
            return FR_OK;
        }
        if (r != FR_OK) return r;
        bool dot = is_dot_entry(dir_entry(dp));
        // The entry is copied out before dir_next, which may load a FAT sector into the window.
        // The end of the directory is reported by an empty fname with FR_OK.
        if (!dot) get_fileinfo(dp, fno, true);
        r = dir_next(dp, false);
        if (r == FR_NO_FILE) dp->sect = 0;
        else if (r != FR_OK) return r;
        if (!dot) return FR_OK;
    }
}

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    if (!path) return FR_INVALID_OBJECT;
    FRESULT r = mount_volume(fs, false);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    DIR dj;
    dj.obj.fs = fs;
    r = follow_path(&dj, path);
    if (r != FR_OK) return r;
    if (dj.fn[NSFLAG] & NS_NONAME) return FR_INVALID_NAME;
    if (fno) {
        // lfnbuf holds the path segment as the caller typed it; this fetches the name with the
        // spelling stored on disk. A null fno skips it and just tests that the path exists.
        if ((r = reload_lfn(&dj)) != FR_OK) return r;
        if ((r = fat_move_window(fs, dj.sect)) != FR_OK) return r;
        get_fileinfo(&dj, fno, true);
    }
    return FR_OK;
}

namespace {

// FR_OK when directory clst holds nothing but its dot entries, FR_DENIED otherwise.
FRESULT dir_empty(FATFS *fs, DWORD clst) {
    DIR sd;
    sd.obj.fs = fs;
    sd.obj.sclust = clst;
    FRESULT r = dir_sdi(&sd, 0);
    while (r == FR_OK) {
        if ((r = fat_move_window(fs, sd.sect)) != FR_OK) return r;
        const BYTE *d = dir_entry(&sd);
        if (d[0] == 0) return FR_OK;
        BYTE a = d[DIR_Attr] & 0x3F;
        // Deleted slots, long-name pieces, labels and the two dot entries do not count as
        // contents. Anything else keeps the directory from being removed.
        if (d[0] != DDEM && a != AM_LFN && !(a & AM_VOL) && !is_dot_entry(d)) return FR_DENIED;
        r = dir_next(&sd, false);
    }
    return r == FR_NO_FILE ? FR_OK : r;
}

}  // namespace

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    if (!path) return FR_INVALID_OBJECT;
    FRESULT r = mount_volume(fs, true);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    DIR dj;
    dj.obj.fs = fs;
    r = follow_path(&dj, path);
    if (r != FR_OK) return r;
    if (dj.fn[NSFLAG] & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    const BYTE *d = dir_entry(&dj);
    if (d[DIR_Attr] & AM_RDO) return FR_DENIED;
    // Read now, because the calls below move the window away from the entry.
    DWORD dclst = ld_clust(fs, d);
    if (d[DIR_Attr] & AM_DIR) {
        dclst = ld_dir_clust(fs, d);
        // Removing the current directory would leave relative paths starting in freed clusters. An
        // entry with cluster 0 would lead to the root.
        if (dclst == 0 || dclst == fs->cdir) return FR_DENIED;
        if ((r = dir_empty(fs, dclst)) != FR_OK) return r;
    }
    // The entry goes before its clusters. If freeing them then fails, some space stays occupied,
    // but no name points to clusters that could be given to another file.
    if ((r = dir_remove(&dj)) != FR_OK) return r;
    if (dclst >= 2 && dclst < fs->n_fatent) {
        if ((r = remove_chain(fs, dclst, 0)) != FR_OK) return r;
    }
    return sync_fs(fs);
}

FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    if (!path) return FR_INVALID_OBJECT;
    FRESULT r = mount_volume(fs, true);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    DIR dj;
    dj.obj.fs = fs;
    r = follow_path(&dj, path);
    if (r == FR_OK) return FR_EXIST;
    if (r != FR_NO_FILE) return r;
    if (dj.fn[NSFLAG] & NS_DOT) return FR_INVALID_NAME;
    // The new directory is allocated, cleared and given its dot entries before it is given a name,
    // so a failure up to that point leaves no entry that leads to unprepared data.
    DWORD dcl = create_chain(fs, 0);
    if (dcl == 0) return FR_DENIED;
    if (dcl == 1) return FR_INT_ERR;
    if (dcl == 0xFFFFFFFF) return FR_DISK_ERR;
    r = dir_clear(fs, dcl);
    if (r == FR_OK) {
        BYTE *d = fs->win;  // the cleared first sector
        memset(d, ' ', 11);
        d[DIR_Name] = '.';
        d[DIR_Attr] = AM_DIR;
        stamp(d, true);
        st_clust(fs, d, dcl);
        // The second entry starts as a copy of the first and then gets its second dot and the
        // parent's cluster, which is 0 when the parent is the root.
        memcpy(d + SZDIRE, d, SZDIRE);
        d[SZDIRE + 1] = '.';
        st_clust(fs, d + SZDIRE, dj.obj.sclust);
        fs->wflag = 1;
        r = dir_register(&dj);
    }
    if (r == FR_OK) {
        if ((r = fat_move_window(fs, dj.sect)) == FR_OK) {
            BYTE *d = dir_entry(&dj);
            stamp(d, true);
            d[DIR_Attr] = AM_DIR;
            st_clust(fs, d, dcl);
            fs->wflag = 1;
            r = sync_fs(fs);
        }
    } else {
        // Gives the cluster back if no entry could be made. Its own result is ignored so that the
        // caller sees the first error.
        remove_chain(fs, dcl, 0);
    }
    return r;
}

FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
    if (!path_old || !path_new) return FR_INVALID_OBJECT;
    FRESULT r = mount_volume(fs, true);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    DIR djo, djn;
    djo.obj.fs = fs;
    r = follow_path(&djo, path_old);
    if (r != FR_OK) return r;
    if (djo.fn[NSFLAG] & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    BYTE buf[SZDIRE];
    // Kept as a copy, since resolving the second path moves the window and fills lfnbuf with the
    // new name. djo keeps the position of the old entry for its removal at the end.
    memcpy(buf, dir_entry(&djo), SZDIRE);
    bool is_dir = buf[DIR_Attr] & AM_DIR;
    DWORD moved = is_dir ? ld_dir_clust(fs, buf) : 0;
    djn.obj.fs = fs;
    r = follow_path(&djn, path_new);
    if (r == FR_OK) {
        // The same entry under another case: let the rename go ahead.
        r = (djn.obj.sclust == djo.obj.sclust && djn.dptr == djo.dptr) ? FR_NO_FILE : FR_EXIST;
    }
    if (r != FR_NO_FILE) return r;
    if (djn.fn[NSFLAG] & NS_DOT) return FR_INVALID_NAME;
    if (is_dir && djn.obj.sclust != djo.obj.sclust) {
        // A directory may not move into its own subtree.
        DWORD c = djn.obj.sclust;
        // Climbs from the target directory to the root through the parent links. Moving /a to
        // /a/b/c climbs from b to a, which is the directory being moved, so it is refused. The
        // guard ends a climb through looping links.
        for (DWORD guard = 0; c != 0; guard++) {
            if (c == moved || guard > fs->n_fatent) return FR_INVALID_NAME;
            if ((r = parent_of(fs, c, &c)) != FR_OK) return r;
        }
    }
    // The new entry is made before the old one is deleted, so an error in between leaves the item
    // with two names rather than none.
    if ((r = dir_register(&djn)) != FR_OK) return r;
    if ((r = fat_move_window(fs, djn.sect)) != FR_OK) return r;
    BYTE *d = dir_entry(&djn);
    // Copies times, cluster and size but not the first 13 bytes: the name and case flags belong to
    // the new name. The attribute is restored separately.
    memcpy(d + 13, buf + 13, SZDIRE - 13);
    d[DIR_Attr] = buf[DIR_Attr];
    if (!is_dir) d[DIR_Attr] |= AM_ARC;
    fs->wflag = 1;
    // A directory moved to another parent must have its parent link changed, as f_getcwd and the
    // subtree check above depend on it.
    if (is_dir && djn.obj.sclust != djo.obj.sclust && moved >= 2) {
        LBA_t s = clst2sect(fs, moved);
        if (s == 0) return FR_INT_ERR;
        if ((r = fat_move_window(fs, s)) != FR_OK) return r;
        BYTE *dd = fs->win + SZDIRE;
        if (memcmp(dd, "..         ", 11) == 0) {
            st_clust(fs, dd, djn.obj.sclust);
            fs->wflag = 1;
        }
    }
    if ((r = dir_remove(&djo)) != FR_OK) return r;
    return sync_fs(fs);
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    if (!path) return FR_INVALID_OBJECT;
    FRESULT r = mount_volume(fs, false);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    DIR dj;
    dj.obj.fs = fs;
    r = follow_path(&dj, path);
    if (r == FR_OK) {
        // Covers the root as well as an empty path, which names the current directory itself; for
        // both, obj.sclust is the answer.
        if (dj.fn[NSFLAG] & NS_NONAME) {
            fs->cdir = dj.obj.sclust;
        } else {
            const BYTE *d = dir_entry(&dj);
            if (d[DIR_Attr] & AM_DIR) fs->cdir = ld_dir_clust(fs, d);
            else r = FR_NO_PATH;
        }
    }
    if (r == FR_NO_FILE) r = FR_NO_PATH;
    return r;
}

FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    if (!buff || len == 0) return FR_INVALID_PARAMETER;
    buff[0] = 0;
    FRESULT r = mount_volume(fs, false);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    UINT i = len;  // the path is built backwards from the end of buff
    buff[--i] = 0;
    DWORD ccl = fs->cdir;
    // For each level the parent is read from the "..", and the parent is then searched for the
    // directory entry with this cluster number to learn its name. The guard ends the climb if the
    // parent links loop.
    for (DWORD guard = 0; ccl != 0; guard++) {
        if (guard > fs->n_fatent) return FR_INT_ERR;
        DWORD pcl;
        if ((r = parent_of(fs, ccl, &pcl)) != FR_OK) return r;
        DIR dj;
        dj.obj.fs = fs;
        dj.obj.sclust = pcl;
        if ((r = dir_sdi(&dj, 0)) != FR_OK) return r;
        for (;;) {
            dj.blk_ofs = 0xFFFFFFFF;
            r = dir_read(&dj, false);
            if (r != FR_OK) return r == FR_NO_FILE ? FR_INT_ERR : r;
            const BYTE *d = dir_entry(&dj);
            if ((d[DIR_Attr] & AM_DIR) && !is_dot_entry(d) && ld_dir_clust(fs, d) == ccl) break;
            if ((r = dir_next(&dj, false)) != FR_OK) return r == FR_NO_FILE ? FR_INT_ERR : r;
        }
        FILINFO fno;
        get_fileinfo(&dj, &fno, true);
        UINT n = UINT(strlen(fno.fname));
        // There must be room for the name and the slash in front of it.
        if (n + 1 > i) return FR_NOT_ENOUGH_CORE;
        i -= n;
        memcpy(buff + i, fno.fname, n);
        buff[--i] = '/';
        ccl = pcl;
    }
    if (i == len - 1) {
        if (i == 0) return FR_NOT_ENOUGH_CORE;
        buff[--i] = '/';
    }
    // Moves the finished text and its terminator to the front; the areas may overlap. For "/a/bc"
    // in a 10-byte buffer the text starts at 4 and 6 bytes are moved.
    memmove(buff, buff + i, len - i);
    return FR_OK;
}

FRESULT f_settime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    if (!path || !fno) return FR_INVALID_OBJECT;
    FRESULT r = mount_volume(fs, true);
    if (r != FR_OK) return r;
    FAT_NAMEBUF(fs);
    DIR dj;
    dj.obj.fs = fs;
    r = follow_path(&dj, path);
    if (r != FR_OK) return r;
    if (dj.fn[NSFLAG] & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    // follow_path left the entry in the window, so it is edited in place. Only the modification
    // time and date are set; the values in fno are stored as they are.
    BYTE *d = dir_entry(&dj);
    st16(d + DIR_ModTime, fno->ftime);
    st16(d + DIR_ModTime + 2, fno->fdate);
    fs->wflag = 1;
    return sync_fs(fs);
}
