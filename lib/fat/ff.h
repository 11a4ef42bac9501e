// FAT12/16/32 filesystem module: the FatFs-style operations the firmware calls, in the
// object-oriented form where every volume is a FATFS passed explicitly.
// Behaviour worth knowing: seeking past the end of a file open for writing extends it with
// zeros (never with stale disk contents); "." and ".." at the root stay at the root; each
// call keeps its long-name work buffer (512 bytes) on its own stack.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef WORD WCHAR;
typedef char TCHAR;
typedef DWORD LBA_t;
typedef DWORD FSIZE_t;

#define FF_MAX_LFN 255  // longest long file name, in UTF-16 units
#define FF_LFN_BUF 255  // FILINFO::fname holds this many bytes of UTF-8 plus the terminator
#define FF_SFN_BUF 12
#define FF_MAX_SS 512
#define FF_MIN_SS 512
#define FF_FS_RPATH 2
#define FF_USE_LABEL 1
#define FF_USE_MKFS 1
#define FF_USE_FASTSEEK 1
#define FF_FS_TINY 1
#define FF_FS_LOCK 0
#define FF_CODE_PAGE 437
#define FF_LFN_UNICODE 2  // UTF-8 at the interface
#define FF_MULTI_PARTITION 1
#define FF_FS_EXFAT 0
#define FF_FS_READONLY 0

// Result codes; the numbers are part of the interface (the firmware maps them to errno).
typedef enum {
    FR_OK = 0,
    FR_DISK_ERR,
    FR_INT_ERR,
    FR_NOT_READY,
    FR_NO_FILE,
    FR_NO_PATH,
    FR_INVALID_NAME,
    FR_DENIED,
    FR_EXIST,
    FR_INVALID_OBJECT,
    FR_WRITE_PROTECTED,
    FR_INVALID_DRIVE,
    FR_NOT_ENABLED,
    FR_NO_FILESYSTEM,
    FR_MKFS_ABORTED,
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER
} FRESULT;

// One mounted volume. RAM: a few dozen bytes of state plus the single sector window that
// carries FAT, directory and file data.
typedef struct FATFS {
    void *drv;        // handed to the disk hooks
    BYTE part;        // partition number: 0 = whole disk or first FAT partition found, 1..4
    BYTE fs_type;     // 0 = not mounted, FS_FAT12/16/32
    BYTE wflag;       // window holds unwritten data
    BYTE fsi_flag;    // bit 0: FSInfo out of date; bit 7: FSInfo not usable
    BYTE n_fats;      // 1 or 2
    WORD id;          // mount generation, checked by open objects
    WORD csize;       // sectors per cluster
    WORD n_rootdir;   // root entries (FAT12/16)
    WORD fsi_sect;    // FSInfo sector offset in the volume (FAT32)
    DWORD last_clst;  // last allocated cluster (allocation hint)
    DWORD free_clst;  // free clusters, 0xFFFFFFFF = unknown
    DWORD cdir;       // current directory start cluster, 0 = root
    DWORD n_fatent;   // clusters + 2
    DWORD fsize;      // sectors per FAT
    LBA_t volbase;    // first sector of the volume
    LBA_t volend;     // first sector past the volume (every access stays below)
    LBA_t fatbase;    // first FAT sector
    LBA_t dirbase;    // root directory: first sector (FAT12/16) or start cluster (FAT32)
    LBA_t database;   // first sector of cluster 2
    LBA_t winsect;    // sector held in win
    WCHAR *lfnbuf;    // name work buffer of the running call (on its stack)
    BYTE win[FF_MAX_SS];
} FATFS;

#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3

// Identity shared by files and directories.
typedef struct {
    FATFS *fs;
    WORD id;
    BYTE attr;
    BYTE stat;
    DWORD sclust;     // start cluster (0 = none / root)
    FSIZE_t objsize;
} FFOBJID;

typedef struct {
    FFOBJID obj;
    BYTE flag;        // FA_* mode and status bits
    BYTE err;         // sticky error
    WORD dir_ofs;     // byte offset of the directory entry in dir_sect
    FSIZE_t fptr;     // file position
    DWORD clust;      // cluster of fptr (of fptr-1 on a cluster boundary)
    LBA_t sect;       // sector of fptr when it is not on a sector boundary
    LBA_t dir_sect;   // sector holding the directory entry
    DWORD *cltbl;     // fast-seek cluster map: [size, (run length, first cluster)..., 0]
} FIL;

typedef struct {
    FFOBJID obj;
    DWORD dptr;       // byte offset of the current entry
    DWORD clust;      // current cluster (0 = static root)
    LBA_t sect;       // current sector (0 = end of directory)
    DWORD blk_ofs;    // offset of the first entry of the current item, 0xFFFFFFFF = no LFN
    BYTE fn[12];      // short name being looked for, plus name-status flags
} DIR;

typedef struct {
    FSIZE_t fsize;
    WORD fdate;
    WORD ftime;
    BYTE fattrib;
    TCHAR altname[FF_SFN_BUF + 1];
    TCHAR fname[FF_LFN_BUF + 1];
} FILINFO;

typedef struct {
    BYTE fmt;         // FM_* bits
    BYTE n_fat;       // 1 or 2 (0: 1)
    UINT align;       // data alignment in sectors (0: from the disk's block size)
    UINT n_root;      // root entries for FAT12/16 (0: automatic)
    DWORD au_size;    // cluster size in bytes (0: automatic)
} MKFS_PARM;

// Open mode flags
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// f_lseek argument that builds the fast-seek map
#define CREATE_LINKMAP ((FSIZE_t)0 - 1)

// Format options
#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08

// Attributes
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_VOL 0x08
#define AM_LFN 0x0F
#define AM_DIR 0x10
#define AM_ARC 0x20

FRESULT f_mount(FATFS *fs);
FRESULT f_umount(FATFS *fs);
FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, UINT len);
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path);
FRESULT f_closedir(DIR *dp);
FRESULT f_readdir(DIR *dp, FILINFO *fno);  // fno == NULL rewinds
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
FRESULT f_getfree(FATFS *fs, DWORD *nclst);
// label needs room for 34 bytes (11 code-page characters as UTF-8 plus the terminator)
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn);
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);
FRESULT f_settime(FATFS *fs, const TCHAR *path, const FILINFO *fno);

static inline FSIZE_t f_size(const FIL *fp) { return fp->obj.objsize; }
static inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
static inline int f_eof(const FIL *fp) { return fp->fptr == fp->obj.objsize; }
static inline BYTE f_error(const FIL *fp) { return fp->err; }
static inline FRESULT f_rewind(FIL *fp) { return f_lseek(fp, 0); }
static inline FRESULT f_rewinddir(DIR *dp) { return f_readdir(dp, nullptr); }
