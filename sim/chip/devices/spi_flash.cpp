// The SPI NOR flash model: identification, reads, page programs and erases with busy time.
#include "sim/chip/devices/devices.h"
#include <string.h>

// Simulates the chip byte by byte: select opens and closes a transaction, exchange takes each
// incoming byte, and peek gives the byte sent back meanwhile without changing any state. The first
// byte after selection becomes the command, and count tells the later ones apart as address, dummy
// or data. Programmed data reaches mem as it arrives, while erases and busy times wait for
// deselection. No clock runs here: callers pass in the time, which is compared with a stored end
// time.
enum : uint8_t {
    CMD_WRITE_ENABLE = 0x06, CMD_WRITE_DISABLE = 0x04, CMD_READ_STATUS = 0x05,
    CMD_READ = 0x03, CMD_FAST_READ = 0x0B, CMD_PAGE_PROGRAM = 0x02, CMD_READ_ID = 0x9F,
    CMD_SECTOR_ERASE = 0x20, CMD_BLOCK_ERASE = 0xD8, CMD_CHIP_ERASE = 0xC7,
    CMD_CHIP_ERASE_ALT = 0x60, CMD_RELEASE_POWER_DOWN = 0xAB, CMD_POWER_DOWN = 0xB9,
};
#define DEVICE_ID (0x13)
#define PROGRAM_NS (700000u)
#define SECTOR_ERASE_NS (45000000u)
#define BLOCK_ERASE_NS (150000000u)
#define CHIP_ERASE_NS (500000000u)

void sim_spi_flash_init(sim_spi_flash_t *f) {
    memset(f, 0, sizeof(*f));
    memset(f->mem, 0xFF, sizeof(f->mem));
}

static bool busy(const sim_spi_flash_t *f, uint64_t now_ns) {
    return now_ns < f->busy_until_ns;
}

static void erase(sim_spi_flash_t *f, uint32_t size, uint64_t now_ns, uint64_t cost_ns) {
    // Rounds down to the start of the erase unit, so size must be a power of two: address 0x012345
    // with size 4096 gives 0x012000.
    uint32_t base = f->addr & ~(size - 1) & (SIM_SPI_FLASH_SIZE - 1);
    memset(f->mem + base, 0xFF, size);
    f->busy_until_ns = now_ns + cost_ns;
}

// Commands that take effect when the controller deselects the chip.
static void finish(sim_spi_flash_t *f, uint64_t now_ns) {
    // One command byte plus three address bytes; a shorter erase command is dropped.
    bool addressed = f->count >= 4;
    switch (f->cmd) {
        case CMD_PAGE_PROGRAM:
            // The data is already in mem by now, so only the busy time starts here, and only if at
            // least one data byte came.
            if (f->count > 4 && f->write_enabled) {
                f->busy_until_ns = now_ns + PROGRAM_NS;
            }
            break;
        case CMD_SECTOR_ERASE:
            if (addressed && f->write_enabled) {
                erase(f, 4096, now_ns, SECTOR_ERASE_NS);
            }
            break;
        case CMD_BLOCK_ERASE:
            if (addressed && f->write_enabled) {
                erase(f, 65536, now_ns, BLOCK_ERASE_NS);
            }
            break;
        case CMD_CHIP_ERASE:
        case CMD_CHIP_ERASE_ALT:
            if (f->count == 1 && f->write_enabled) {
                f->addr = 0;
                erase(f, SIM_SPI_FLASH_SIZE, now_ns, CHIP_ERASE_NS);
            }
            break;
        case CMD_POWER_DOWN:
            f->powered_down = true;
            return;
        // Leaves write_enabled alone, so a write enable survives its own deselection and any
        // status reads before the program or erase.
        default:
            return;
    }
    // Every program or erase command ends the write enable, whether or not it ran.
    f->write_enabled = false;
}

void sim_spi_flash_select(sim_spi_flash_t *f, bool selected, uint64_t now_ns) {
    if (selected == f->selected) {
        return;
    }
    // finish needs cmd and count, so it runs before they are cleared below.
    if (!selected && f->count > 0) {
        finish(f, now_ns);
    }
    f->selected = selected;
    f->count = 0;
    f->cmd = 0;
}

// What the chip drives on MISO during the next byte; it never depends on that byte's MOSI.
uint8_t sim_spi_flash_peek(const sim_spi_flash_t *f, uint64_t now_ns) {
    uint32_t n = f->count;
    if (!f->selected || n == 0) {
        return 0xFF;
    }
    switch (f->cmd) {
        case CMD_READ_ID: {
            static const uint8_t id[3] = {SIM_SPI_FLASH_ID0, SIM_SPI_FLASH_ID1, SIM_SPI_FLASH_ID2};
            return n <= 3 ? id[n - 1] : 0xFF;
        }
        case CMD_READ_STATUS:
            return (uint8_t)((busy(f, now_ns) ? 1 : 0) | (f->write_enabled ? 2 : 0));
        case CMD_RELEASE_POWER_DOWN:
            return n >= 4 ? DEVICE_ID : 0xFF;
        case CMD_READ:
            return n >= 4 ? f->mem[f->addr] : 0xFF;
        case CMD_FAST_READ:
            return n >= 5 ? f->mem[f->addr] : 0xFF;
        default:
            return 0xFF;
    }
}

uint8_t sim_spi_flash_exchange(sim_spi_flash_t *f, uint8_t mosi, uint64_t now_ns) {
    // Taken before the state moves on, because the outgoing byte overlaps the incoming one.
    uint8_t out = sim_spi_flash_peek(f, now_ns);
    if (!f->selected) {
        return out;
    }
    uint32_t n = f->count++;
    if (n == 0) {
        f->cmd = mosi;
        f->addr = 0;
        if (f->powered_down && mosi != CMD_RELEASE_POWER_DOWN) {
            // Command 0 matches no case, so the rest of the transaction is ignored and deselecting
            // has no effect.
            f->cmd = 0;
        } else if (busy(f, now_ns) && mosi != CMD_READ_STATUS) {
            f->cmd = 0;   // a busy chip only answers status reads
        } else if (mosi == CMD_WRITE_ENABLE) {
            f->write_enabled = true;
        } else if (mosi == CMD_WRITE_DISABLE) {
            f->write_enabled = false;
        }
        return out;
    }
    switch (f->cmd) {
        case CMD_RELEASE_POWER_DOWN:
            f->powered_down = false;
            return out;
        case CMD_READ:
        case CMD_FAST_READ:
        case CMD_PAGE_PROGRAM:
        case CMD_SECTOR_ERASE:
        case CMD_BLOCK_ERASE:
            break;
        default:
            return out;
    }
    if (n <= 3) {
        // Most significant byte first: 0x01, 0x23, 0x45 build 0x012345, cut to the flash size.
        f->addr = ((f->addr << 8) | mosi) & (SIM_SPI_FLASH_SIZE - 1);
        f->page_base = f->addr & ~0xFFu;
    } else if (f->cmd == CMD_READ || (f->cmd == CMD_FAST_READ && n >= 5)) {
        f->addr = (f->addr + 1) & (SIM_SPI_FLASH_SIZE - 1);
    } else if (f->cmd == CMD_PAGE_PROGRAM && f->write_enabled) {
        f->mem[f->addr] &= mosi;   // programming only clears bits
        // Wraps inside the 256-byte page: after 0x12FF comes 0x1200.
        f->addr = f->page_base | ((f->addr + 1) & 0xFFu);
    }
    return out;
}
