// The processor side: the 1 kHz system tick, the interrupt mask and controller, and
// virtual board time.
#include "chip_fixture.h"
#include "rtc.h"
#include <signal.h>
#include <unistd.h>
#include <vector>

using Core = ChipTest;

static const uint64_t US = 1000ull, MS = 1000000ull;

static std::vector<uint64_t> tick_times;
static void tick_handler(void) { tick_times.push_back(sim_peek_now()); }

static std::vector<int> order;
static void rtc_handler(void) {
    order.push_back(RTC_IRQn);
    MXC_RTC->ctrl = MXC_RTC->ctrl & ~MXC_F_RTC_CTRL_SSEC_ALARM;
}
static void tick_order(void) { order.push_back(SysTick_IRQn); }

TEST_F(Core, SysTickRunsAtOneKilohertz) {
    tick_times.clear();
    handle(SysTick_IRQn, tick_handler);
    ASSERT_EQ(SysTick_Config(SystemCoreClock / 1000), 0u);
    uint64_t t0 = sim_peek_now();
    // A busy firmware reaches check points all the time; the tick is taken at them.
    while (sim_peek_now() < t0 + 100 * MS + 500 * US) {
        sim_check_point();
    }
    ASSERT_EQ(tick_times.size(), 100u);
    for (size_t k = 0; k < tick_times.size(); k++) {
        uint64_t due = t0 + (k + 1) * MS;
        EXPECT_GE(tick_times[k], due) << k;
        EXPECT_LT(tick_times[k], due + 40 * US) << k << ": taken late";
    }
    // Ticks missed while the processor was busy elsewhere pend as one interrupt.
    sim_spend(10 * MS);
    sim_now();
    EXPECT_EQ(tick_times.size(), 101u);
    // Bad reload values are refused; disabled, it stops.
    EXPECT_NE(SysTick_Config(0), 0u);
    EXPECT_NE(SysTick_Config(0x01000001u), 0u);
    SysTick_Disable();
    sim_spend(5 * MS);
    sim_now();
    EXPECT_EQ(tick_times.size(), 101u);
}

TEST_F(Core, MaskDefersHandlersUntilItClears) {
    tick_times.clear();
    handle(SysTick_IRQn, tick_handler);
    ASSERT_EQ(SysTick_Config(SystemCoreClock / 1000), 0u);
    __disable_irq();
    for (int i = 0; i < 20000; i++) {   // 10 ms of check points and clock reads
        sim_check_point();
    }
    sim_now();
    EXPECT_TRUE(tick_times.empty());
    EXPECT_TRUE(sim_irq_is_pending(SysTick_IRQn));
    __enable_irq();
    EXPECT_EQ(tick_times.size(), 1u) << "the deferred tick runs when the mask clears, once";
    EXPECT_FALSE(sim_irq_is_pending(SysTick_IRQn));
    // Nested masking through PRIMASK save and restore.
    uint32_t saved = __get_PRIMASK();
    __disable_irq();
    sim_spend(2 * MS);
    sim_now();
    __set_PRIMASK(saved);
    EXPECT_EQ(tick_times.size(), 2u);
}

TEST_F(Core, WaitForInterruptWakesMaskedAtTheDeadlineWithoutRunningTheHandler) {
    order.clear();
    handle(RTC_IRQn, rtc_handler);
    MXC_RTC->sseca = 0u - 410u;
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_EN | MXC_F_RTC_CTRL_SSEC_ALARM_IE;
    uint64_t t0 = sim_peek_now();
    __disable_irq();
    sim_wait_for_interrupt();
    uint64_t woke = sim_peek_now() - t0;
    EXPECT_NEAR((double)woke, 410 * 1e9 / 4096, 500.0) << "idle jumps straight to the alarm";
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(sim_irq_is_pending(RTC_IRQn));
    __enable_irq();
    EXPECT_EQ(order.size(), 1u);
}

TEST_F(Core, DisabledLinesStayPendingAndReadyOnesRunLowestFirst) {
    order.clear();
    sim_irq_set_handler(RTC_IRQn, rtc_handler);
    handle(SysTick_IRQn, tick_order);
    sim_irq_set_pending(RTC_IRQn);
    sim_now();
    EXPECT_TRUE(order.empty()) << "a line the controller has not enabled does not interrupt";
    EXPECT_TRUE(sim_irq_is_pending(RTC_IRQn));
    sim_irq_enable(RTC_IRQn, true);
    sim_irq_set_pending(SysTick_IRQn);
    sim_now();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], (int)SysTick_IRQn);
    EXPECT_EQ(order[1], (int)RTC_IRQn);
    // A line the outside raises is taken at the next interrupt point.
    sim_board->irq_ext[RTC_IRQn / 32] |= 1u << (RTC_IRQn % 32);
    sim_board->irq_ext_any = 1;
    sim_check_point();
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(Core, VirtualTimeMovesOnlyByTheCostsAndStopsAtTheGrant) {
    uint64_t t0 = sim_peek_now();
    sim_check_point();
    EXPECT_EQ(sim_peek_now() - t0, SIM_COST_CHECK_POINT_NS);
    t0 = sim_now();
    EXPECT_EQ(sim_now() - t0, SIM_COST_CLOCK_READ_NS);
    t0 = sim_peek_now();
    (void)(uint32_t)MXC_RTC->trim;
    MXC_RTC->trim = 0;
    EXPECT_EQ(sim_peek_now() - t0, 2 * SIM_COST_REG_ACCESS_NS);
    t0 = sim_peek_now();
    sim_spend(123456);
    EXPECT_EQ(sim_peek_now() - t0, 123456u);
    // The record shows the firmware's clock; at the limit the firmware stops and says so.
    EXPECT_EQ(sim_board->now_ns, sim_peek_now());
    sim_board->limit_ns = sim_peek_now() + 1000;
    uint64_t limit = sim_board->limit_ns;
    EXPECT_EXIT({
        ualarm(50000, 0);
        sim_spend(5000);   // blocks at the limit until the alarm ends the child
        _exit(9);
    }, ::testing::KilledBySignal(SIGALRM), "");
    EXPECT_EQ(sim_board->now_ns, limit);
    EXPECT_EQ(sim_board->fw_state, (uint32_t)SIM_FW_WAITING);
}
