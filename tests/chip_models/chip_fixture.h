// A simulated chip inside the test process: the shared board record, the peripheral window
// at its address and a flash array, so the models run exactly as in a firmware process but
// are driven call by call. Virtual board time, starting at 0 with an unlimited grant.
#pragma once
#include <gtest/gtest.h>
#include "sim/chip/chip.h"

void sim_core_boot(void);

class ChipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    // The flash as the processor reads it.
    static uint8_t *flash(uint32_t addr) { return sim_flash_rw + (addr - MXC_FLASH_MEM_BASE); }
    // Installs a handler for irq and enables the line.
    static void handle(int irq, void (*fn)(void)) {
        sim_irq_set_handler(irq, fn);
        sim_irq_enable(irq, true);
    }
};
