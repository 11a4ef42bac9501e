// The internal flash controller: NOR bit rules, page erase, board-time costs, injected
// failures and power cuts.
#include "chip_fixture.h"
#include <string.h>
#include <vector>

static const uint32_t BASE = MXC_FLASH_MEM_BASE;
static const uint32_t PAGE = MXC_FLASH_PAGE_SIZE;

using Flash = ChipTest;

// Compares n bytes from p with v and stops at the first mismatch; n = 0 gives true.
static bool all(const uint8_t *p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] != v) {
            return false;
        }
    }
    return true;
}

TEST_F(Flash, EraseSetsExactlyOnePageAndTakesItsTime) {
    static const uint8_t zeros[16] = {};
    // Lines on both sides of page 1 and at its ends.
    for (uint32_t a : {BASE + PAGE - 16, BASE + PAGE, BASE + 2 * PAGE - 16, BASE + 2 * PAGE}) {
        // These 16-byte lines lie just before page 1, at its start, at its end and just after it,
        // so an erase that is one line too long or too short shows up.
        ASSERT_EQ(sim_flash_program(a, zeros, 16), E_NO_ERROR);
    }
    // Taken after the four programs, so the difference below holds the cost of the erase alone.
    uint64_t t0 = sim_peek_now();
    ASSERT_EQ(sim_flash_erase_page(BASE + PAGE + 0x1234), E_NO_ERROR);   // any address in the page
    EXPECT_EQ(sim_peek_now() - t0, SIM_COST_FLASH_ERASE_NS);
    // Page 1 must read 0xFF throughout, including the two lines zeroed at its ends, while the
    // zeroed lines outside it stay 0x00.
    EXPECT_TRUE(all(flash(BASE + PAGE), PAGE, 0xFF));
    EXPECT_TRUE(all(flash(BASE + PAGE - 16), 16, 0x00));
    EXPECT_TRUE(all(flash(BASE + 2 * PAGE), 16, 0x00));
    // The last page erases too; the counters add up.
    ASSERT_EQ(sim_flash_erase_page(BASE + MXC_FLASH_MEM_SIZE - 1), E_NO_ERROR);
    EXPECT_EQ(sim_board->flash.erases, 2u);
    EXPECT_EQ(sim_board->flash.programs, 4u);
    // Both kinds share this counter: 2 erases + 4 programs = 6.
    EXPECT_EQ(sim_board->flash.ops, 6u);
}

// A legal program leaves old AND new: 0xF0 to 0x30 and 0xAA to 0x0A only clear bits. Going from
// 0x0F to 0x1F needs bit 4 set again, which takes an erase.
TEST_F(Flash, ProgramOnlyClearsBitsAndRefusesSettingOneBackWhole) {
    uint32_t a = BASE + 0x100;
    const uint8_t first[4] = {0xF0, 0xAA, 0x0F, 0xFF};
    const uint8_t fewer[4] = {0x30, 0x0A, 0x0F, 0xFF};   // clears more bits: allowed
    const uint8_t sets[4] = {0x00, 0x00, 0x1F, 0x00};    // byte 2 would set bit 4 again
    ASSERT_EQ(sim_flash_program(a, first, 4), E_NO_ERROR);
    EXPECT_EQ(memcmp(flash(a), first, 4), 0);
    ASSERT_EQ(sim_flash_program(a, fewer, 4), E_NO_ERROR);
    EXPECT_EQ(memcmp(flash(a), fewer, 4), 0);
    uint64_t t0 = sim_peek_now();
    // Bytes 0, 1 and 3 of this request are legal by themselves, so the compare below shows that
    // the whole request is checked before a byte changes.
    EXPECT_EQ(sim_flash_program(a, sets, 4), E_BAD_STATE);
    EXPECT_EQ(memcmp(flash(a), fewer, 4), 0) << "a refused program must change nothing, not even the bytes that were fine";
    EXPECT_EQ(sim_board->flash.nor_violations, 1u);
    // The recorded address is that of the offending byte, not the start of the request.
    EXPECT_EQ(sim_board->flash.last_violation_addr, a + 2);
    EXPECT_EQ(sim_board->flash.programs, 2u);
    // A refused program adds nothing to the clock or to the program count, which stays at the 2
    // accepted ones.
    EXPECT_EQ(sim_peek_now(), t0);
    // Programming the same value again is no violation (nothing would have to be set).
    EXPECT_EQ(sim_flash_program(a, fewer, 4), E_NO_ERROR);
    EXPECT_EQ(sim_board->flash.nor_violations, 1u);
}

TEST_F(Flash, ProgramCostsTwentyMicrosecondsPerLineTouched) {
    struct { uint32_t off, len, lines; } cases[] = {
        {0, 1, 1}, {0, 16, 1}, {0, 17, 2}, {15, 2, 2}, {8, 16, 2}, {16, 32, 2}, {4, 4096, 257}, {0, 4096, 256},
    };
    std::vector<uint8_t> data(4096, 0x00);
    uint32_t at = 0;
    for (auto &c : cases) {
        uint32_t a = BASE + at + c.off;
        uint64_t t0 = sim_peek_now();
        ASSERT_EQ(sim_flash_program(a, data.data(), c.len), E_NO_ERROR);
        EXPECT_EQ(sim_peek_now() - t0, c.lines * SIM_COST_FLASH_LINE_NS) << c.off << "+" << c.len;
        EXPECT_TRUE(all(flash(a), c.len, 0x00));
        EXPECT_EQ(*flash(a + c.len), 0xFF);
        // The longest case ends 4100 bytes into its slot, so a step of 8192 gives the next one
        // erased flash, which the 0xFF check after the last byte relies on.
        at += 8192;
    }
}

TEST_F(Flash, OutOfRangeRequestsAreRefusedAndNotCounted) {
    const uint8_t d[8] = {};
    EXPECT_EQ(sim_flash_program(BASE - 1, d, 1), E_BAD_PARAM);
    // Four bytes fit and four do not; the request is refused as a whole.
    EXPECT_EQ(sim_flash_program(BASE + MXC_FLASH_MEM_SIZE - 4, d, 8), E_BAD_PARAM);
    EXPECT_EQ(sim_flash_program(BASE + MXC_FLASH_MEM_SIZE, d, 1), E_BAD_PARAM);
    // In 32 bits 0xFFFFFFFC + 8 is 4, so a check that compares just the computed end with the
    // limit would let this pass.
    EXPECT_EQ(sim_flash_program(0xFFFFFFFCu, d, 8), E_BAD_PARAM);   // wraps around
    EXPECT_EQ(sim_flash_erase_page(BASE + MXC_FLASH_MEM_SIZE), E_BAD_PARAM);
    EXPECT_EQ(sim_flash_erase_page(BASE - PAGE), E_BAD_PARAM);
    EXPECT_EQ(sim_board->flash.ops, 0u);
    EXPECT_EQ(sim_peek_now(), 0u);
    EXPECT_EQ(sim_flash_program(BASE + MXC_FLASH_MEM_SIZE - 8, d, 8), E_NO_ERROR);   // the very end fits
}

TEST_F(Flash, InjectedFailuresHitTheChosenKindAfterTheChosenCount) {
    const uint8_t d[16] = {};
    sim_flash_faults_t &f = sim_board->flash.faults;
    f.fail_kind = 2;   // programs
    // One matching operation passes, then fail_count of them fail. The erase in between is of the
    // other kind and uses up neither count.
    f.fail_after = 1;
    f.fail_count = 2;
    EXPECT_EQ(sim_flash_program(BASE, d, 16), E_NO_ERROR);
    EXPECT_EQ(sim_flash_erase_page(BASE + PAGE), E_NO_ERROR);   // erases pass meanwhile
    uint64_t t0 = sim_peek_now();
    EXPECT_EQ(sim_flash_program(BASE + 16, d, 16), E_BAD_STATE);
    EXPECT_EQ(sim_peek_now() - t0, SIM_COST_FLASH_LINE_NS) << "a failed program still takes its time";
    EXPECT_TRUE(all(flash(BASE + 16), 16, 0xFF));
    EXPECT_EQ(sim_flash_program(BASE + 32, d, 16), E_BAD_STATE);
    EXPECT_EQ(sim_flash_program(BASE + 48, d, 16), E_NO_ERROR);
    EXPECT_EQ(sim_board->flash.failed, 2u);
    // The injection disarms itself once its two failures are spent, so it must be set up again
    // below.
    EXPECT_EQ(f.fail_kind, 0u);

    f.fail_kind = 3;   // either kind, the next one
    f.fail_after = 0;
    f.fail_count = 1;
    EXPECT_EQ(sim_flash_erase_page(BASE), E_BAD_STATE);
    EXPECT_TRUE(all(flash(BASE), 16, 0x00)) << "a failed erase leaves the page as it was";
    EXPECT_EQ(sim_flash_erase_page(BASE), E_NO_ERROR);
    EXPECT_TRUE(all(flash(BASE), PAGE, 0xFF));
    EXPECT_EQ(sim_board->flash.failed, 3u);
}

// A power cut ends the firmware process: run the operation in a child and look at the
// shared flash and record afterwards.
TEST_F(Flash, PowerCutHalfwayLeavesHalfTheOperationDone) {
    static uint8_t zeros[64];
    ASSERT_EQ(sim_flash_program(BASE, zeros, 64), E_NO_ERROR);
    // The page has to be zero beforehand, or the erased half could not be told from the half the
    // cut left alone.
    for (uint32_t off = 0; off < PAGE; off += 64) {
        ASSERT_EQ(sim_flash_program(BASE + PAGE + off, zeros, 64), E_NO_ERROR);
    }
    // cut_at_op counts from one: ops + 1 would be the next operation, ops + 2 is the one after it.
    sim_board->flash.faults.cut_at_op = sim_board->flash.ops + 2;   // the second from now
    // The cut ends the child with status 0; reaching _exit(9) would mean that no cut came and
    // fails the test.
    EXPECT_EXIT({
        sim_flash_program(BASE + 64, zeros, 64);    // completes
        sim_flash_erase_page(BASE + PAGE);          // cut halfway
        _exit(9);
    }, ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(sim_board->exit_kind, (uint32_t)SIM_EXIT_POWER_CUT);
    EXPECT_EQ(sim_board->fw_state, (uint32_t)SIM_FW_EXITED);
    EXPECT_TRUE(all(flash(BASE + 64), 64, 0x00));
    EXPECT_TRUE(all(flash(BASE + PAGE), PAGE / 2, 0xFF));
    EXPECT_TRUE(all(flash(BASE + PAGE + PAGE / 2), PAGE / 2, 0x00));

    sim_board->flash.faults.cut_at_op = sim_board->flash.ops + 1;   // (the child's operations were counted)
    EXPECT_EXIT({
        sim_flash_program(BASE + 256, zeros, 64);
        _exit(9);
    }, ::testing::ExitedWithCode(0), "");
    // Half of the 64 bytes are programmed: 256 to 287 read zero, and from 288 on the flash is
    // still erased.
    EXPECT_TRUE(all(flash(BASE + 256), 32, 0x00));
    EXPECT_TRUE(all(flash(BASE + 288), 32, 0xFF));
}
