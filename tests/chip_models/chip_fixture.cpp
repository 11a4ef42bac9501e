#include "chip_fixture.h"
#include <string.h>
#include <sys/mman.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

static sim_board_t *record;
static uint8_t *flash_array;

// Shared mappings, so a forked child's power cut leaves its traces for the test to see.
void ChipTest::SetUpTestSuite() {
    if (record != nullptr) {
        return;
    }
    void *r = mmap(nullptr, SIM_RECORD_SPACE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    void *p = mmap((void *)(uintptr_t)MXC_PERIPH_BASE, MXC_PERIPH_SIZE, PROT_READ | PROT_WRITE,
        MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    void *f = mmap(nullptr, MXC_FLASH_MEM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(r, MAP_FAILED);
    ASSERT_EQ(p, (void *)(uintptr_t)MXC_PERIPH_BASE) << "the peripheral window's address is taken";
    ASSERT_NE(f, MAP_FAILED);
    record = (sim_board_t *)r;
    flash_array = (uint8_t *)f;
}

void ChipTest::SetUp() {
    ASSERT_NE(record, nullptr);
    memset(record, 0, sizeof(*record));
    record->magic = SIM_BOARD_MAGIC;
    record->version = SIM_BOARD_VERSION;
    record->time_mode = SIM_TIME_VIRTUAL;
    record->limit_ns = 1ull << 62;
    record->powered = 1;
    memset(sim_periph, 0, MXC_PERIPH_SIZE);
    sim_gpio_reset_registers(sim_periph);
    memset(flash_array, 0xFF, MXC_FLASH_MEM_SIZE);
    sim_board = record;
    sim_flash_rw = flash_array;
    // A fresh processor: no tick, no handlers, nothing pending or enabled.
    SysTick_Disable();
    for (int irq = -16; irq < MXC_IRQ_COUNT; irq++) {
        sim_irq_set_handler(irq, nullptr);
        sim_irq_clear_pending(irq);
        sim_irq_enable(irq, false);
    }
    sim_core_boot();
    for (size_t i = 0; i < sim_model_count; i++) {
        if (sim_models[i]->boot != nullptr) {
            sim_models[i]->boot();
        }
    }
}
