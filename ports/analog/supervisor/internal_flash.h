// The board's drive region in the internal flash: 256 blocks of 512 bytes in the last
// 128 KiB, written page by page through one RAM buffer, with a rewrite journal that
// makes every page rewrite survive a power cut.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define TOVRA_INTERNAL_FLASH_BASE (0x10000000u)
#define TOVRA_INTERNAL_FLASH_SIZE (0x300000u)
#define TOVRA_INTERNAL_FLASH_PAGE_SIZE (0x4000u)
#define TOVRA_INTERNAL_FLASH_PAGE_COUNT (192)
#define TOVRA_INTERNAL_FLASH_FILESYSTEM_START_ADDR (0x102E0000u)
#define TOVRA_INTERNAL_FLASH_FILESYSTEM_SIZE (0x20000u)
#define TOVRA_INTERNAL_FLASH_BLOCK_SIZE (512u)
#define TOVRA_INTERNAL_FLASH_BLOCK_COUNT (TOVRA_INTERNAL_FLASH_FILESYSTEM_SIZE / TOVRA_INTERNAL_FLASH_BLOCK_SIZE)

// The rewrite journal lives in the three pages just below the drive (pages 181-183): two
// record pages used in turn and one page that holds the copy of the page being rewritten.
// The firmware image must end below TOVRA_INTERNAL_FLASH_JOURNAL_START_ADDR.
#define TOVRA_INTERNAL_FLASH_JOURNAL_START_ADDR (0x102D4000u)
#define TOVRA_INTERNAL_FLASH_JOURNAL_RECORDS0_ADDR (0x102D4000u)
#define TOVRA_INTERNAL_FLASH_JOURNAL_RECORDS1_ADDR (0x102D8000u)
#define TOVRA_INTERNAL_FLASH_JOURNAL_COPY_ADDR (0x102DC000u)

uint32_t supervisor_flash_get_block_size(void);
uint32_t supervisor_flash_get_block_count(void);
// Completes or rolls back a page rewrite that a power cut interrupted; every other
// entry point of this layer also does so before its first flash access.
void supervisor_flash_init(void);
// 0, 1 for a block number of 256 or more (or a run past block 255), 2 for an address
// outside the flash.
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
// 0, or 1 when blocks remain beyond block 255. A flash failure resets into safe mode.
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks);
// Page index 0..191 of the address with its page's start and size, or -1.
int flash_get_sector_info(uint32_t address, uint32_t *start, uint32_t *size);
void port_internal_flash_flush(void);

// Counters for measurements and tests: page erases and page programs of the drive
// region, and of the journal.
typedef struct {
    uint32_t drive_erases;
    uint32_t drive_programs;
    uint32_t journal_erases;
    uint32_t journal_programs;
    uint32_t skipped_rewrites;   // the page already held the new content
    uint32_t recoveries;         // interrupted rewrites completed at start-up
} internal_flash_stats_t;
extern internal_flash_stats_t internal_flash_stats;
