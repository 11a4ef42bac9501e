// The real-time clock: seconds and 4096 Hz sub-seconds following board time, the busy
// window after control writes, the sub-second and time-of-day alarms.
#include "chip_fixture.h"
#include "rtc.h"
#include <vector>

using Rtc = ChipTest;

static const uint64_t MS = 1000000ull, S = 1000000000ull;

static uint64_t count_now() {
    uint32_t sec = MXC_RTC->sec;
    uint32_t ssec = MXC_RTC->ssec;
    return (uint64_t)sec * 4096 + ssec;
}

static void wait_not_busy() {
    for (int i = 0; i < 100000 && (MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY); i++) {
    }
    ASSERT_FALSE(MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY);
}

static void rtc_start(uint32_t sec, uint32_t ssec, uint32_t ctrl_extra = 0) {
    MXC_RTC->sec = sec;
    MXC_RTC->ssec = ssec;
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_EN | ctrl_extra;
    wait_not_busy();
}

TEST_F(Rtc, CountsSecondsAndSubsecondsWithBoardTime) {
    uint64_t t0 = sim_peek_now();
    rtc_start(100, 0);
    // Elapsed board time (since the start) -> seconds and sub-seconds; each instant sits
    // well inside one 244 us count, so register access costs do not matter.
    struct { uint64_t ns; uint32_t sec, ssec; } table[] = {
        {100000, 100, 0},
        {500 * MS + 100000, 100, 2048},
        {999 * MS + 900000, 100, 4095},
        {1 * S + 100000, 101, 0},
        {3 * S + 750 * MS + 100000, 103, 3072},
        {3600 * S + 100000, 3700, 0},
    };
    for (auto &e : table) {
        sim_spend(t0 + e.ns - sim_peek_now());
        EXPECT_EQ((uint32_t)MXC_RTC->sec, e.sec) << e.ns;
        EXPECT_EQ((uint32_t)MXC_RTC->ssec, e.ssec) << e.ns;
    }
    // Stopped, the counter holds; started again, it carries on from there.
    MXC_RTC->ctrl = 0;
    wait_not_busy();
    uint64_t held = count_now();
    sim_spend(5 * S);
    EXPECT_EQ(count_now(), held);
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_EN;
    wait_not_busy();
    sim_spend(250 * MS + 100000);
    EXPECT_EQ(count_now(), held + 1024);
}

TEST_F(Rtc, ControlWritesMakeItBusyAndItIgnoresWritesMeanwhile) {
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_EN;
    EXPECT_TRUE(MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY);
    MXC_RTC->sec = 50;   // refused: busy
    EXPECT_TRUE(MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY);
    sim_spend(62000);    // two cycles of the 32 kHz clock
    EXPECT_FALSE(MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY);
    EXPECT_LT((uint32_t)MXC_RTC->sec, 50u);
    MXC_RTC->sec = 50;
    EXPECT_EQ((uint32_t)MXC_RTC->sec, 50u);
    EXPECT_FALSE(MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY) << "only control writes make the block busy";
    EXPECT_TRUE(MXC_RTC->ctrl & MXC_F_RTC_CTRL_RDY);
    // Acknowledging flags is no configuration change: not busy afterwards.
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_EN;
    EXPECT_FALSE(MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY);
    // Software cannot set the flags or the busy bit.
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_EN | MXC_F_RTC_CTRL_SSEC_ALARM | MXC_F_RTC_CTRL_TOD_ALARM;
    EXPECT_FALSE(MXC_RTC->ctrl & (MXC_F_RTC_CTRL_SSEC_ALARM | MXC_F_RTC_CTRL_TOD_ALARM));
}

static std::vector<uint64_t> alarm_counts, alarm_times;
static uint32_t alarm_flags;

static void rtc_handler(void) {
    alarm_times.push_back(sim_peek_now());
    alarm_counts.push_back(count_now());
    alarm_flags |= MXC_RTC->ctrl & (MXC_F_RTC_CTRL_SSEC_ALARM | MXC_F_RTC_CTRL_TOD_ALARM);
    MXC_RTC->ctrl = MXC_RTC->ctrl & ~(MXC_F_RTC_CTRL_SSEC_ALARM | MXC_F_RTC_CTRL_TOD_ALARM);
}

TEST_F(Rtc, SubsecondAlarmFiresEachTimeTheCounterHasAdvancedTheProgrammedCounts) {
    handle(RTC_IRQn, rtc_handler);
    for (uint32_t counts : {1u, 4u, 410u, 1000u, 4096u, 12289u}) {
        SCOPED_TRACE(counts);
        alarm_counts.clear();
        alarm_times.clear();
        alarm_flags = 0;
        MXC_RTC->ctrl = 0;
        wait_not_busy();
        MXC_RTC->sseca = 0u - counts;
        rtc_start(7, 123, MXC_F_RTC_CTRL_SSEC_ALARM_IE);   // counts from 7 * 4096 + 123
        for (int k = 0; k < 4; k++) {
            sim_wait_for_interrupt();
        }
        ASSERT_EQ(alarm_counts.size(), 4u);
        EXPECT_EQ(alarm_flags, MXC_F_RTC_CTRL_SSEC_ALARM);
        for (size_t k = 0; k < 4; k++) {
            // The alarm comes on the counter's edge: the handler sees the programmed count.
            EXPECT_EQ(alarm_counts[k], 7u * 4096 + 123 + (k + 1) * counts) << k;
            if (k > 0) {
                double gap = (double)(alarm_times[k] - alarm_times[k - 1]);
                EXPECT_NEAR(gap, counts * 1e9 / 4096, 2.0) << k;
            }
        }
    }
    // Interrupt enable off: no more alarms.
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_EN;
    wait_not_busy();
    size_t seen = alarm_counts.size();
    sim_spend(10 * S);
    sim_now();
    EXPECT_EQ(alarm_counts.size(), seen);
}

TEST_F(Rtc, TimeOfDayAlarmFiresWhenTheSecondsMatch) {
    alarm_counts.clear();
    alarm_times.clear();
    alarm_flags = 0;
    handle(RTC_IRQn, rtc_handler);
    MXC_RTC->toda = 12;
    rtc_start(10, 2048, MXC_F_RTC_CTRL_TOD_ALARM_IE);
    sim_wait_for_interrupt();
    ASSERT_EQ(alarm_counts.size(), 1u);
    EXPECT_EQ(alarm_counts[0], 12u * 4096);
    EXPECT_EQ(alarm_flags, MXC_F_RTC_CTRL_TOD_ALARM);
}
