// Disk hooks of the FAT module: the user of the module implements these over its block
// device; drv is the FATFS::drv pointer of the volume.
#pragma once

#include "ff.h"

typedef BYTE DSTATUS;
typedef enum { RES_OK = 0, RES_ERROR, RES_WRPRT, RES_NOTRDY, RES_PARERR } DRESULT;

#define STA_NOINIT 0x01
#define STA_NODISK 0x02
#define STA_PROTECT 0x04

// disk_ioctl commands
#define CTRL_SYNC 0         // flush pending writes
#define GET_SECTOR_COUNT 1  // LBA_t: number of sectors of the disk
#define GET_SECTOR_SIZE 2   // WORD: bytes per sector (only 512 is accepted)
#define GET_BLOCK_SIZE 3    // DWORD: erase block size in sectors
#define CTRL_TRIM 4         // LBA_t[2]: first and last sector no longer in use

DSTATUS disk_status(void *drv);
DSTATUS disk_initialize(void *drv);
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);
DWORD get_fattime(void);
DWORD make_volid(void);  // serial number for a new volume
