// The internal flash's controller: NOR rules (erased reads 0xFF, programming only clears
// bits, 16 KiB page erase), board-time costs, and the fault injection the outside sets up
// (failed operations, a power cut during a chosen operation).
#include "sim/chip/chip.h"
#include <string.h>

enum { OP_ERASE = 1, OP_PROGRAM = 2 };
enum { GO = 0, FAIL = 1, CUT = 2 };

// Counts the operation and decides its fate.
static int begin_op(int kind) {
    sim_flash_state_t *f = &sim_board->flash;
    f->ops++;
    if (kind == OP_ERASE) {
        f->erases++;
    } else {
        f->programs++;
    }
    if (f->faults.cut_at_op != 0 && f->ops == f->faults.cut_at_op) {
        f->faults.cut_at_op = 0;
        return CUT;
    }
    if (f->faults.fail_kind & kind) {
        if (f->faults.fail_after > 0) {
            f->faults.fail_after--;
        } else if (f->faults.fail_count > 0) {
            f->faults.fail_count--;
            if (f->faults.fail_count == 0) {
                f->faults.fail_kind = 0;
            }
            f->failed++;
            return FAIL;
        }
    }
    return GO;
}

static bool in_flash(uint32_t addr, uint32_t len) {
    return addr >= MXC_FLASH_MEM_BASE && len <= MXC_FLASH_MEM_SIZE && addr - MXC_FLASH_MEM_BASE <= MXC_FLASH_MEM_SIZE - len;
}

int sim_flash_erase_page(uint32_t addr) {
    if (!in_flash(addr, 1)) {
        return E_BAD_PARAM;
    }
    uint32_t page = (addr - MXC_FLASH_MEM_BASE) & ~(MXC_FLASH_PAGE_SIZE - 1);
    int fate = begin_op(OP_ERASE);
    if (fate == FAIL) {
        sim_spend(SIM_COST_FLASH_ERASE_NS);
        return E_BAD_STATE;
    }
    if (fate == CUT) {
        // Power goes while the page is half erased.
        memset(sim_flash_rw + page, 0xFF, MXC_FLASH_PAGE_SIZE / 2);
        sim_power_cut();
    }
    sim_spend(SIM_COST_FLASH_ERASE_NS);
    memset(sim_flash_rw + page, 0xFF, MXC_FLASH_PAGE_SIZE);
    return E_NO_ERROR;
}

int sim_flash_program(uint32_t addr, const uint8_t *data, uint32_t len) {
    if (len == 0) {
        return E_NO_ERROR;
    }
    if (!in_flash(addr, len)) {
        return E_BAD_PARAM;
    }
    uint32_t off = addr - MXC_FLASH_MEM_BASE;
    // Programming can only clear bits: a request to set one back is refused whole.
    for (uint32_t i = 0; i < len; i++) {
        if (data[i] & ~sim_flash_rw[off + i]) {
            sim_board->flash.nor_violations++;
            sim_board->flash.last_violation_addr = addr + i;
            return E_BAD_STATE;
        }
    }
    int fate = begin_op(OP_PROGRAM);
    uint32_t lines = ((off + len + 15) / 16) - off / 16;
    if (fate == FAIL) {
        sim_spend(lines * SIM_COST_FLASH_LINE_NS);
        return E_BAD_STATE;
    }
    if (fate == CUT) {
        // Power goes after the first half of the data is in.
        for (uint32_t i = 0; i < len / 2; i++) {
            sim_flash_rw[off + i] &= data[i];
        }
        sim_power_cut();
    }
    sim_spend(lines * SIM_COST_FLASH_LINE_NS);
    for (uint32_t i = 0; i < len; i++) {
        sim_flash_rw[off + i] &= data[i];
    }
    return E_NO_ERROR;
}

const sim_model_t sim_model_flash = {"flash", 0, 0, NULL, NULL, NULL, NULL, NULL};
