// The real-time clock: seconds and a 4096 Hz sub-second counter in the always-on domain
// (kept across processor resets), a repeating sub-second alarm and a time-of-day alarm.
// A write to the control register keeps the block busy for two 32 kHz clock cycles.
#include "sim/chip/chip.h"
#include "rtc.h"
#include <stddef.h>

// Computes the clock on demand instead of ticking a counter: the count is base_count, as it stood
// at board time base_ns, plus the time elapsed since then while running. Register writes move that
// pair and re-arm two absolute deadlines, ssa_next_ns and tod_next_ns, where 0 means not armed.
// rtc_next_deadline reports the earlier one, and rtc_update raises the flag and the interrupt once
// it has passed. The arming functions read enables and alarm values back from the register words,
// so a write must store its value before it arms.
#define RTC_BUSY_NS 61035ull   // two cycles of 32.768 kHz
#define NS_PER_S 1000000000ull
#define REG(field) (*sim_reg_word(MXC_BASE_RTC + offsetof(mxc_rtc_regs_t, field)))

// Whole seconds are converted apart from the remainder to keep the products within 64 bits. The
// result rounds down: 4097 counts give 1000244140 ns.
static uint64_t count_to_ns(uint64_t counts) {
    return counts / 4096 * NS_PER_S + (counts % 4096) * NS_PER_S / 4096;
}

// Rounds down as well, so a round trip can lose a count: 1 count becomes 244140 ns, which converts
// back to 0.
static uint64_t ns_to_count(uint64_t ns) {
    return ns / NS_PER_S * 4096 + (ns % NS_PER_S) * 4096 / NS_PER_S;
}

static uint64_t rtc_count(uint64_t now) {
    sim_rtc_state_t *r = &sim_board->rtc;
    // The second test keeps the unsigned subtraction below from wrapping when now lies before the
    // base.
    if (!r->running || now < r->base_ns) {
        return r->base_count;
    }
    return r->base_count + ns_to_count(now - r->base_ns);
}

// Board time at which the counter reaches `count` (running clock).
static uint64_t time_of_count(uint64_t count) {
    sim_rtc_state_t *r = &sim_board->rtc;
    if (count <= r->base_count) {
        return r->base_ns;
    }
    // The first nanosecond at which ns_to_count reaches count.
    uint64_t t = r->base_ns + count_to_ns(count - r->base_count);
    // count_to_ns may land just short of the count, so step forward: for one count past the base,
    // 244140 ns still converts to 0 and 244141 ns to 1.
    while (ns_to_count(t - r->base_ns) + r->base_count < count) {
        t++;
    }
    return t;
}

static void arm_ssec_alarm(uint64_t now) {
    sim_rtc_state_t *r = &sim_board->rtc;
    uint32_t ctrl = REG(ctrl);
    if (r->running && (ctrl & MXC_F_RTC_CTRL_SSEC_ALARM_IE)) {
        // The alarm period is the distance from SSECA up to 2^32: 0xFFFFF000 gives 4096 counts,
        // one second. It is measured from the moment of arming, not from the current sub-second
        // value.
        uint64_t counts = (1ull << 32) - REG(sseca);
        r->ssa_period_ns = count_to_ns(counts);
        if (r->ssa_period_ns == 0) {
            r->ssa_period_ns = 1;
        }
        r->ssa_next_ns = now + r->ssa_period_ns;
    } else {
        r->ssa_next_ns = 0;
    }
}

static void arm_tod_alarm(uint64_t now) {
    sim_rtc_state_t *r = &sim_board->rtc;
    uint32_t ctrl = REG(ctrl);
    r->tod_next_ns = 0;
    if (r->running && (ctrl & MXC_F_RTC_CTRL_TOD_ALARM_IE)) {
        uint64_t secs = rtc_count(now) / 4096;
        // The alarm matches only the low 20 bits of the seconds, so the upper bits come from the
        // current time. At 0x100005 s an alarm value of 7 means 0x100007, while 3 has passed
        // already and means 0x200003.
        uint64_t want = (secs & ~0xFFFFFull) | (REG(toda) & 0xFFFFFu);
        // Equality also moves on to the next match; rtc_update re-arms within the matching second
        // and would otherwise fire again at once.
        if (want <= secs) {
            want += 1ull << 20;
        }
        r->tod_next_ns = time_of_count(want * 4096);
    }
}

static uint32_t rtc_read(uint32_t addr, uint32_t stored) {
    uint64_t now = sim_peek_now();
    uint32_t off = addr - MXC_BASE_RTC;
    if (off == offsetof(mxc_rtc_regs_t, sec)) {
        return (uint32_t)(rtc_count(now) / 4096);
    }
    if (off == offsetof(mxc_rtc_regs_t, ssec)) {
        return (uint32_t)(rtc_count(now) % 4096);
    }
    if (off == offsetof(mxc_rtc_regs_t, ctrl)) {
        uint32_t v = stored | MXC_F_RTC_CTRL_RDY;
        // Busy is worked out from the time on each read, so no event is needed to end it.
        if (now < sim_board->rtc.busy_until_ns) {
            v |= MXC_F_RTC_CTRL_BUSY;
        } else {
            v &= ~MXC_F_RTC_CTRL_BUSY;
        }
        return v;
    }
    return stored;
}

static void rtc_write(uint32_t addr, uint32_t *stored, uint32_t value) {
    uint64_t now = sim_peek_now();
    sim_rtc_state_t *r = &sim_board->rtc;
    uint32_t off = addr - MXC_BASE_RTC;
    uint32_t flag_bits = MXC_F_RTC_CTRL_RDY | MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM;
    // A control write that changes no bit besides the flags, busy and write enable is taken as an
    // acknowledgement and handled ahead of the busy test.
    bool clears_flags_only = off == offsetof(mxc_rtc_regs_t, ctrl)
        && ((value ^ *stored) & ~(flag_bits | MXC_F_RTC_CTRL_BUSY | MXC_F_RTC_CTRL_WR_EN)) == 0;
    if (clears_flags_only) {
        // Acknowledging flags works at any time and does not make the block busy.
        *stored = (*stored & ~flag_bits) | (*stored & value & flag_bits);
        return;
    }
    if (now < r->busy_until_ns) {
        return;   // the block ignores writes while it is busy
    }
    if (off == offsetof(mxc_rtc_regs_t, sec) || off == offsetof(mxc_rtc_regs_t, ssec)) {
        // Writing one half of the time keeps the other: at 10 s and 5 counts, writing 20 to SEC
        // makes the base 20 * 4096 + 5 = 81925.
        uint64_t c = rtc_count(now);
        uint64_t sec = c / 4096, ssec = c % 4096;
        if (off == offsetof(mxc_rtc_regs_t, sec)) {
            sec = value;
        } else {
            ssec = value & 0xFFFu;
        }
        r->base_count = sec * 4096 + ssec;
        r->base_ns = now;
        *stored = value;
        arm_tod_alarm(now);
    } else if (off == offsetof(mxc_rtc_regs_t, ctrl)) {
        uint32_t old = *stored;
        uint32_t flags = MXC_F_RTC_CTRL_RDY | MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM;
        // Flags are cleared by writing 0 and cannot be set by software; busy is read only.
        uint32_t v = (value & ~(flags | MXC_F_RTC_CTRL_BUSY)) | (old & value & flags);
        bool was_on = (old & MXC_F_RTC_CTRL_EN) != 0, on = (v & MXC_F_RTC_CTRL_EN) != 0;
        if (was_on && !on) {
            // Freeze the count before running is cleared, because rtc_count stops adding elapsed
            // time after that. Starting again moves only base_ns, so the clock resumes from the
            // frozen count.
            r->base_count = rtc_count(now);
            r->base_ns = now;
            r->running = 0;
        } else if (!was_on && on) {
            r->base_ns = now;
            r->running = 1;
        }
        *stored = v;
        // Re-arm only when an enable changes; otherwise a write to other control bits would
        // restart the running period.
        if (((old ^ v) & (MXC_F_RTC_CTRL_SSEC_ALARM_IE | MXC_F_RTC_CTRL_EN)) != 0) {
            arm_ssec_alarm(now);
        }
        if (((old ^ v) & (MXC_F_RTC_CTRL_TOD_ALARM_IE | MXC_F_RTC_CTRL_EN)) != 0) {
            arm_tod_alarm(now);
        }
        r->busy_until_ns = now + RTC_BUSY_NS;
    } else if (off == offsetof(mxc_rtc_regs_t, sseca)) {
        *stored = value;
        arm_ssec_alarm(now);
    } else if (off == offsetof(mxc_rtc_regs_t, toda)) {
        *stored = value & 0xFFFFFu;
        arm_tod_alarm(now);
    } else {
        *stored = value;
    }
}

static uint64_t rtc_next_deadline(void) {
    sim_rtc_state_t *r = &sim_board->rtc;
    uint64_t d = UINT64_MAX;
    if (r->ssa_next_ns != 0 && r->ssa_next_ns < d) {
        d = r->ssa_next_ns;
    }
    if (r->tod_next_ns != 0 && r->tod_next_ns < d) {
        d = r->tod_next_ns;
    }
    return d;
}

static void rtc_update(uint64_t now) {
    sim_rtc_state_t *r = &sim_board->rtc;
    uint32_t *ctrl = &REG(ctrl);
    if (r->ssa_next_ns != 0 && now >= r->ssa_next_ns) {
        // Periods missed while board time jumped collapse into one flag: with a period of 100, a
        // deadline of 1000 and now at 1250, three periods are added and the next deadline is 1300.
        uint64_t periods = (now - r->ssa_next_ns) / r->ssa_period_ns + 1;
        r->ssa_next_ns += periods * r->ssa_period_ns;
        *ctrl |= MXC_F_RTC_CTRL_SSEC_ALARM;
        sim_irq_set_pending(RTC_IRQn);
    }
    if (r->tod_next_ns != 0 && now >= r->tod_next_ns) {
        *ctrl |= MXC_F_RTC_CTRL_TOD_ALARM;
        sim_irq_set_pending(RTC_IRQn);
        arm_tod_alarm(now);
    }
}

const sim_model_t sim_model_rtc = {"rtc", MXC_BASE_RTC, MXC_RTC_REGS_SIZE, rtc_read, rtc_write,
    rtc_next_deadline, rtc_update, NULL};
