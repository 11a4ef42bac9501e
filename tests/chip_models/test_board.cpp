// Whole boards through host_board, each boot a fresh process running the scripted
// firmware (script_fw.cpp): what a reset keeps and a power cycle loses, and virtual
// time giving the same results at the same times for the same inputs.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "sim/host/board_host.h"
#include "script_fw.h"
#include "mxc_device.h"

static const uint64_t MS = 1000000ull;

struct scripted_board {
    host_board b;
    explicit scripted_board(uint64_t seed = 1) {
        host_board_options o;
        o.virtual_time = true;
        o.seed = seed;
        std::string err;
        EXPECT_TRUE(b.create(o, &err)) << err;
    }
    script_report_t *report() { return (script_report_t *)(b.sram() + (SCRIPT_REPORT_ADDR - MXC_SRAM_MEM_BASE)); }
    void advance(uint64_t ns) {
        std::string err;
        ASSERT_TRUE(b.advance(ns, &err)) << err;
    }
    void power_on() {
        std::string err;
        ASSERT_TRUE(b.power_on(&err)) << err;
    }
};

TEST(Board, ResetKeepsSramSavedWordAndClockPowerCycleLosesThem) {
    scripted_board s;
    s.power_on();
    s.advance(100 * MS);
    script_report_t *r = s.report();
    ASSERT_EQ(r->magic, SCRIPT_MAGIC);
    EXPECT_EQ(r->rtc_was_running, 0u);
    EXPECT_EQ(r->rtc_sec * 4096 + r->rtc_ssec, 0u);
    uint64_t clock_start = r->t_main;

    // The reset button: SRAM, the saved word and the running clock stay.
    s.advance(2000 * MS);
    uint64_t at_reset = s.b.now_ns();
    std::string err;
    ASSERT_TRUE(s.b.press_reset(&err)) << err;
    s.advance(50 * MS);
    ASSERT_EQ(r->magic, SCRIPT_MAGIC);
    EXPECT_EQ(s.b.record()->reset_cause, (uint32_t)SIM_RESET_PIN);
    EXPECT_EQ(r->boot_seq, 2u);
    EXPECT_EQ(r->saved_word, 0x5AFE0001u);
    EXPECT_EQ(r->marker, 0xC0DE0001u);
    EXPECT_EQ(r->rtc_was_running, 1u);
    double clock_s = (r->rtc_sec * 4096.0 + r->rtc_ssec) / 4096.0;
    EXPECT_NEAR(clock_s, (at_reset - clock_start) / 1e9, 0.001);

    // The firmware's own reset request keeps the same.
    uint32_t count2 = r->rtc_sec * 4096 + r->rtc_ssec;
    r->command = SCRIPT_CMD_SYSTEM_RESET;
    s.advance(200 * MS);   // the next alarm wakes it; the new boot starts stopped
    s.advance(50 * MS);
    ASSERT_EQ(r->magic, SCRIPT_MAGIC);
    EXPECT_EQ(s.b.record()->reset_cause, (uint32_t)SIM_RESET_SYSTEM);
    EXPECT_EQ(r->boot_seq, 3u);
    EXPECT_EQ(r->saved_word, 0x5AFE0002u);
    EXPECT_EQ(r->marker, 0xC0DE0002u);
    EXPECT_EQ(r->rtc_was_running, 1u);
    // It reset at the first alarm after the command, 410 counts into the last boot.
    EXPECT_NEAR((double)(r->rtc_sec * 4096 + r->rtc_ssec - count2), SCRIPT_ALARM_COUNTS, 3.0);

    // Power off and on: SRAM holds noise, the clock starts over.
    ASSERT_TRUE(s.b.power_off(&err)) << err;
    s.advance(1000 * MS);
    s.power_on();
    s.advance(50 * MS);
    ASSERT_EQ(r->magic, SCRIPT_MAGIC);
    EXPECT_EQ(r->boot_seq, 4u);
    EXPECT_EQ(r->rtc_was_running, 0u);
    EXPECT_EQ(r->rtc_sec * 4096 + r->rtc_ssec, 0u);
    EXPECT_NE(r->saved_word, 0x5AFE0003u);
    EXPECT_NE(r->marker, 0xC0DE0003u);

    std::vector<uint32_t> causes;
    for (auto &e : s.b.resets(true)) {
        causes.push_back(e.cause);
    }
    EXPECT_EQ(causes, (std::vector<uint32_t>{SIM_RESET_POWER_ON, SIM_RESET_PIN, SIM_RESET_SYSTEM, SIM_RESET_POWER_ON}));
}

struct run_result {
    script_report_t report;
    uint64_t now, flash_ops;
    std::vector<uint8_t> flash;
};

static run_result run_once(uint64_t seed) {
    scripted_board s(seed);
    s.power_on();
    s.advance(700 * MS);
    std::string err;
    EXPECT_TRUE(s.b.press_reset(&err)) << err;
    s.advance(333 * MS);
    run_result out;
    out.report = *s.report();
    out.now = s.b.now_ns();
    out.flash_ops = s.b.record()->flash.ops;
    std::string e;
    EXPECT_TRUE(s.b.flash_read(0x100000u, 4096, &out.flash, &e)) << e;
    return out;
}

TEST(Board, VirtualTimeGivesTheSameResultsAtTheSameTimes) {
    run_result a = run_once(5), b = run_once(5);
    const script_report_t &r = a.report;
    ASSERT_EQ(r.magic, SCRIPT_MAGIC);
    // The workload did run: alarms 410 counts apart, the tick during the busy part.
    ASSERT_GE(r.alarms, 3u);
    for (uint32_t k = 1; k < r.alarms && k < SCRIPT_TRACE; k++) {
        EXPECT_EQ(r.alarm_count[k] - r.alarm_count[k - 1], SCRIPT_ALARM_COUNTS);
    }
    EXPECT_GE(r.ticks, 15u);
    EXPECT_EQ(r.t_flash_done - r.t_main > 25 * MS, true);

    EXPECT_EQ(memcmp(&a.report, &b.report, sizeof(script_report_t)), 0) << "same inputs, different firmware results";
    EXPECT_EQ(a.now, b.now);
    EXPECT_EQ(a.flash_ops, b.flash_ops);
    EXPECT_EQ(a.flash, b.flash);
    // The random generator follows the seed.
    run_result c = run_once(6);
    EXPECT_NE(memcmp(a.report.random, c.report.random, sizeof(a.report.random)), 0);
    EXPECT_EQ(memcmp(a.report.alarm_t, c.report.alarm_t, sizeof(a.report.alarm_t)), 0);
}
