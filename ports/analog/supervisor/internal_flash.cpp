// The drive region of the internal flash as 256 blocks of 512 bytes.
//
// A block write rewrites its whole 16 KiB page (erase, then program from the RAM page
// buffer). Erasing destroys the other 31 blocks of the page until the program completes,
// so every rewrite first stores the new page content in a copy page and commits a small
// record naming the target page; a rewrite that a power cut interrupted is then finished
// from the copy before anything reads the drive again. After a cut at any flash
// operation, each block of the page reads either its old content or, if the write
// touched it, its new content.
#include "ports/analog/supervisor/internal_flash.h"

#include <string.h>

#if __has_include("flc.h")
#include "flc.h"
#include "icc.h"
#else
// The chip kit's flash and instruction-cache operations (its headers join the build with
// the port; until then these are the signatures the kit provides).
typedef struct _mxc_icc_regs_t mxc_icc_regs_t;
#define MXC_ICC0 ((mxc_icc_regs_t *)0x4002A000)
#define MXC_ICC1 ((mxc_icc_regs_t *)0x4002F000)
void MXC_FLC_Read(int address, void *buffer, int len);
int MXC_FLC_Write(uint32_t address, uint32_t length, uint32_t *buffer);
int MXC_FLC_PageErase(uint32_t address);
void MXC_ICC_Enable(mxc_icc_regs_t *icc);
void MXC_ICC_Disable(mxc_icc_regs_t *icc);
void MXC_ICC_Flush(mxc_icc_regs_t *icc);
#endif

#if __has_include("shared-bindings/microcontroller/__init__.h")
#include "shared-bindings/microcontroller/__init__.h"
#else
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
#endif

#if __has_include("supervisor/shared/safe_mode.h")
#include "supervisor/shared/safe_mode.h"
#define INTERNAL_FLASH_FAIL() reset_into_safe_mode(SAFE_MODE_FLASH_WRITE_FAIL)
#define INTERNAL_FLASH_NO_MEMORY() reset_into_safe_mode(SAFE_MODE_NO_HEAP)
#else
[[noreturn]] void internal_flash_write_failed(void);
#define INTERNAL_FLASH_FAIL() internal_flash_write_failed()
#define INTERNAL_FLASH_NO_MEMORY() internal_flash_write_failed()
#endif

void *port_malloc(size_t size, bool dma_capable);

#define PAGE_SIZE TOVRA_INTERNAL_FLASH_PAGE_SIZE
#define BLOCK_SIZE TOVRA_INTERNAL_FLASH_BLOCK_SIZE
#define BLOCKS_PER_PAGE (PAGE_SIZE / BLOCK_SIZE)

internal_flash_stats_t internal_flash_stats;

// The one RAM copy of a page under rewrite (word-aligned: the controller programs words),
// taken from the port heap when the layer first runs and kept for good, so it costs no
// static RAM and never moves.
static uint32_t *page_buffer;

// ---- journal -----------------------------------------------------------------------
//
// A record page holds 256 records of 64 bytes; each 16-byte unit is programmed once:
//   unit 0: magic, sequence number, target page address, CRC-32 of the copy page
//   unit 1: CRC-32 of unit 0 (the commit: a record counts only when it checks)
//   unit 2: done mark (anything but all ones), programmed after the target page
// The valid record with the highest sequence number tells the state: done, nothing to
// do; not done, the target page is rewritten from the copy page. Records go into one
// record page until it is full, then into the other after erasing it, so the newest
// committed record always survives a cut during that erase.

#define JOURNAL_MAGIC (0x4C4E524Au)
#define JOURNAL_DONE (0x454E4F44u)
#define RECORD_SIZE (64u)
#define RECORDS_PER_PAGE (PAGE_SIZE / RECORD_SIZE)

typedef struct {
    uint32_t magic;
    uint32_t seq;
    uint32_t page_addr;
    uint32_t data_crc;
    uint32_t header_crc;
    uint32_t pad1[3];
    uint32_t done;
    uint32_t pad2[3];
    uint32_t unused[4];
} journal_record_t;
static_assert(sizeof(journal_record_t) == RECORD_SIZE, "journal record layout");

static const uint32_t record_pages[2] = {
    TOVRA_INTERNAL_FLASH_JOURNAL_RECORDS0_ADDR, TOVRA_INTERNAL_FLASH_JOURNAL_RECORDS1_ADDR,
};

static bool journal_scanned;      // the journal was read (and any rewrite completed) this boot
static uint8_t journal_page;      // record page in use
static uint32_t journal_next_slot;  // first free slot in it (RECORDS_PER_PAGE: full)
static uint32_t journal_next_seq;

static uint32_t crc32_update(uint32_t crc, const uint8_t *data, size_t len) {
    static const uint32_t nibble_table[16] = {
        0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
        0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C,
    };
    crc = ~crc;
    for (size_t i = 0; i < len; i++) {
        crc ^= data[i];
        crc = (crc >> 4) ^ nibble_table[crc & 15];
        crc = (crc >> 4) ^ nibble_table[crc & 15];
    }
    return ~crc;
}

static bool all_ones(const uint32_t *words, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (words[i] != 0xFFFFFFFFu) {
            return false;
        }
    }
    return true;
}

static bool record_valid(const journal_record_t *r) {
    return r->magic == JOURNAL_MAGIC
        && r->header_crc == crc32_update(0, (const uint8_t *)r, 16)
        && r->page_addr >= TOVRA_INTERNAL_FLASH_FILESYSTEM_START_ADDR
        && r->page_addr < TOVRA_INTERNAL_FLASH_FILESYSTEM_START_ADDR + TOVRA_INTERNAL_FLASH_FILESYSTEM_SIZE
        && (r->page_addr % PAGE_SIZE) == 0;
}

[[noreturn]] static void flash_failed(void) {
    #ifdef MXC_F_FLC_CTRL_UNLOCK
    // Leave the controller locked so nothing else can program it.
    MXC_FLC0->ctrl = (MXC_FLC0->ctrl & ~MXC_F_FLC_CTRL_UNLOCK) | MXC_S_FLC_CTRL_UNLOCK_LOCKED;
    #endif
    INTERNAL_FLASH_FAIL();
}

// Erase and program run with interrupts masked: the flash cannot be read meanwhile.
static void page_erase(uint32_t addr, uint32_t *counter) {
    common_hal_mcu_disable_interrupts();
    int r = MXC_FLC_PageErase(addr);
    if (r != 0) {
        flash_failed();
    }
    common_hal_mcu_enable_interrupts();
    (*counter)++;
}

static void program(uint32_t addr, uint32_t *words, uint32_t len, uint32_t *counter) {
    common_hal_mcu_disable_interrupts();
    int r = MXC_FLC_Write(addr, len, words);
    if (r != 0) {
        flash_failed();
    }
    common_hal_mcu_enable_interrupts();
    if (counter) {
        (*counter)++;
    }
}

static uint32_t record_addr(uint32_t page, uint32_t slot) {
    return record_pages[page] + slot * RECORD_SIZE;
}

// Rewrites the target page from page_buffer and marks the record done.
static void finish_rewrite(uint32_t page_addr, uint32_t rec_addr) {
    page_erase(page_addr, &internal_flash_stats.drive_erases);
    program(page_addr, page_buffer, PAGE_SIZE, &internal_flash_stats.drive_programs);
    uint32_t done[4] = {JOURNAL_DONE, 0, 0, 0};
    program(rec_addr + 32, done, sizeof(done), &internal_flash_stats.journal_programs);
}

static void journal_scan(void) {
    if (page_buffer == nullptr) {
        page_buffer = (uint32_t *)port_malloc(PAGE_SIZE, false);
        if (page_buffer == nullptr) {
            INTERNAL_FLASH_NO_MEMORY();
        }
    }
    journal_scanned = true;
    bool found = false;
    uint32_t best_seq = 0, best_page = 0, best_slot = 0;
    uint32_t last_used[2] = {0, 0};   // one past the last slot that is not erased
    journal_record_t best = {};
    for (uint32_t p = 0; p < 2; p++) {
        for (uint32_t s = 0; s < RECORDS_PER_PAGE; s++) {
            journal_record_t r;
            MXC_FLC_Read((int)record_addr(p, s), &r, sizeof(r));
            if (all_ones((const uint32_t *)&r, RECORD_SIZE / 4)) {
                continue;
            }
            last_used[p] = s + 1;
            if (record_valid(&r) && (!found || r.seq > best_seq)) {
                found = true;
                best_seq = r.seq;
                best_page = p;
                best_slot = s;
                best = r;
            }
        }
    }
    journal_page = (uint8_t)best_page;
    journal_next_slot = last_used[best_page];
    journal_next_seq = found ? best_seq + 1 : 1;
    if (!found || best.done != 0xFFFFFFFFu) {
        return;
    }
    // A committed rewrite did not finish: the copy page holds the page's new content.
    MXC_ICC_Disable(MXC_ICC0);
    MXC_FLC_Read((int)TOVRA_INTERNAL_FLASH_JOURNAL_COPY_ADDR, page_buffer, PAGE_SIZE);
    uint32_t rec = record_addr(best_page, best_slot);
    if (crc32_update(0, (const uint8_t *)page_buffer, PAGE_SIZE) == best.data_crc) {
        finish_rewrite(best.page_addr, rec);
        internal_flash_stats.recoveries++;
    } else {
        // Cannot happen unless the journal pages were disturbed from outside: the target
        // page was never erased for this record, so leave it and close the record.
        uint32_t done[4] = {JOURNAL_DONE, 1, 0, 0};
        program(rec + 32, done, sizeof(done), &internal_flash_stats.journal_programs);
    }
    MXC_ICC_Enable(MXC_ICC0);
}

static inline void journal_ready(void) {
    if (!journal_scanned) {
        journal_scan();
    }
}

// Stores page_buffer as the copy of the page at page_addr and commits the record; returns
// the record's address.
static uint32_t journal_begin(uint32_t page_addr) {
    page_erase(TOVRA_INTERNAL_FLASH_JOURNAL_COPY_ADDR, &internal_flash_stats.journal_erases);
    program(TOVRA_INTERNAL_FLASH_JOURNAL_COPY_ADDR, page_buffer, PAGE_SIZE, &internal_flash_stats.journal_programs);
    if (journal_next_slot >= RECORDS_PER_PAGE) {
        journal_page ^= 1;
        page_erase(record_pages[journal_page], &internal_flash_stats.journal_erases);
        journal_next_slot = 0;
    }
    journal_record_t r;
    memset(&r, 0xFF, sizeof(r));
    r.magic = JOURNAL_MAGIC;
    r.seq = journal_next_seq++;
    r.page_addr = page_addr;
    r.data_crc = crc32_update(0, (const uint8_t *)page_buffer, PAGE_SIZE);
    r.header_crc = crc32_update(0, (const uint8_t *)&r, 16);
    r.pad1[0] = r.pad1[1] = r.pad1[2] = 0;
    uint32_t addr = record_addr(journal_page, journal_next_slot++);
    program(addr, (uint32_t *)&r, 32, &internal_flash_stats.journal_programs);
    return addr;
}

// ---- block interface -----------------------------------------------------------------

uint32_t supervisor_flash_get_block_size(void) {
    return BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_count(void) {
    return TOVRA_INTERNAL_FLASH_BLOCK_COUNT;
}

void supervisor_flash_init(void) {
    journal_ready();
}

int flash_get_sector_info(uint32_t address, uint32_t *start, uint32_t *size) {
    if (start == nullptr || size == nullptr || address < TOVRA_INTERNAL_FLASH_BASE) {
        return -1;
    }
    uint32_t page = (address - TOVRA_INTERNAL_FLASH_BASE) / PAGE_SIZE;
    if (page >= TOVRA_INTERNAL_FLASH_PAGE_COUNT) {
        return -1;
    }
    *start = TOVRA_INTERNAL_FLASH_BASE + page * PAGE_SIZE;
    *size = PAGE_SIZE;
    return (int)page;
}

static uint32_t block_address(uint32_t block) {
    return TOVRA_INTERNAL_FLASH_FILESYSTEM_START_ADDR + block * BLOCK_SIZE;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    if (block >= TOVRA_INTERNAL_FLASH_BLOCK_COUNT || num_blocks > TOVRA_INTERNAL_FLASH_BLOCK_COUNT - block) {
        return 1;
    }
    uint32_t addr = block_address(block);
    if (addr < TOVRA_INTERNAL_FLASH_BASE || addr + num_blocks * BLOCK_SIZE > TOVRA_INTERNAL_FLASH_BASE + TOVRA_INTERNAL_FLASH_SIZE) {
        return 2;
    }
    journal_ready();
    MXC_FLC_Read((int)addr, dest, (int)(num_blocks * BLOCK_SIZE));
    return 0;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    journal_ready();
    while (num_blocks > 0) {
        if (block >= TOVRA_INTERNAL_FLASH_BLOCK_COUNT) {
            return 1;
        }
        uint32_t addr = block_address(block);
        uint32_t page_start, page_size;
        if (flash_get_sector_info(addr, &page_start, &page_size) < 0) {
            INTERNAL_FLASH_FAIL();
        }
        uint32_t offset = (addr - page_start) & ~3u;
        uint32_t count = (page_size - offset) / BLOCK_SIZE;
        if (count > num_blocks) {
            count = num_blocks;
        }
        if (count > TOVRA_INTERNAL_FLASH_BLOCK_COUNT - block) {
            count = TOVRA_INTERNAL_FLASH_BLOCK_COUNT - block;
        }
        uint32_t len = count * BLOCK_SIZE;

        // The cache stays off across the whole read-modify-write so nothing stale of this
        // page is fetched afterwards.
        MXC_ICC_Disable(MXC_ICC0);
        MXC_FLC_Read((int)page_start, page_buffer, (int)page_size);
        uint8_t *dst = (uint8_t *)page_buffer + offset;
        if (memcmp(dst, src, len) == 0) {
            // Nothing changes: leave the page (and its erase count) alone.
            internal_flash_stats.skipped_rewrites++;
        } else {
            memcpy(dst, src, len);
            uint32_t rec = journal_begin(page_start);
            finish_rewrite(page_start, rec);
        }
        MXC_ICC_Enable(MXC_ICC0);

        block += count;
        src += len;
        num_blocks -= count;
    }
    return 0;
}

void port_internal_flash_flush(void) {
    MXC_ICC_Flush(MXC_ICC0);
    #ifdef MXC_ICC1
    MXC_ICC_Flush(MXC_ICC1);
    #endif
    // Dummy reads of the first two pages after the flush refill the cache lines.
    uint32_t word;
    MXC_FLC_Read((int)TOVRA_INTERNAL_FLASH_BASE, &word, 4);
    MXC_FLC_Read((int)(TOVRA_INTERNAL_FLASH_BASE + PAGE_SIZE), &word, 4);
    (void)word;
}
