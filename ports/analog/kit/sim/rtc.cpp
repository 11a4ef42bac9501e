// RTC operations of the chip kit over the clock's registers. Every call that needs the
// block returns E_BUSY while it is busy; callers retry.
#include "rtc.h"
#include "mxc_sys.h"
#include "sim/chip/chip.h"

// The status bits that MXC_RTC_GetFlags reports and MXC_RTC_ClearFlags may clear; masking with
// them keeps the other control bits out of reach of a caller's flags.
#define RTC_FLAGS (MXC_F_RTC_CTRL_RDY | MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM)

int MXC_RTC_GetBusyFlag(void) {
    return (MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY) ? E_BUSY : E_NO_ERROR;
}

// Polls a bounded number of times, so a block that stays busy yields false instead of a hang.
static bool wait_ready(void) {
    for (int i = 0; i < 100000; i++) {
        if (MXC_RTC_GetBusyFlag() == E_NO_ERROR) {
            return true;
        }
    }
    return false;
}

int MXC_RTC_Init(uint32_t sec, uint16_t ssec) {
    if (MXC_SYS_ClockSourceEnable(MXC_SYS_CLOCK_ERTCO) != E_NO_ERROR) {
        return E_BAD_STATE;
    }
    if (MXC_RTC_GetBusyFlag() != E_NO_ERROR) {
        return E_BUSY;
    }
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_WR_EN;   // stopped, alarms off
    if (!wait_ready()) {
        return E_BUSY;
    }
    MXC_RTC->sec = sec;
    // Only the low 12 bits are kept: 0x1234 is stored as 0x234.
    MXC_RTC->ssec = ssec & 0xFFFu;
    return E_NO_ERROR;
}

// Shared read-modify-write of the control register. It refuses while busy and does not wait
// afterwards, so a second call straight after may return E_BUSY.
static int ctrl_update(uint32_t set, uint32_t clear) {
    if (MXC_RTC_GetBusyFlag() != E_NO_ERROR) {
        return E_BUSY;
    }
    uint32_t ctrl = MXC_RTC->ctrl;
    // A bit in both masks ends up cleared, because clear is applied after set. BUSY is never
    // written back, and write enable is set each time.
    MXC_RTC->ctrl = ((ctrl | set) & ~clear & ~MXC_F_RTC_CTRL_BUSY) | MXC_F_RTC_CTRL_WR_EN;
    return E_NO_ERROR;
}

int MXC_RTC_Start(void) {
    return ctrl_update(MXC_F_RTC_CTRL_EN, 0);
}

int MXC_RTC_Stop(void) {
    return ctrl_update(0, MXC_F_RTC_CTRL_EN);
}

int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec) {
    sim_now();   // a clock read: board time moves and interrupts may be taken
    if (MXC_RTC_GetBusyFlag() != E_NO_ERROR) {
        return E_BUSY;
    }
    uint32_t s, ss, s2;
    // Seconds are read on both sides of the subseconds: if they go from 9 to 10 in between, the
    // pair is read again, so a new subsecond never goes with an old second.
    do {
        s = MXC_RTC->sec;
        ss = MXC_RTC->ssec;
        s2 = MXC_RTC->sec;
    } while (s != s2);
    if (sec != NULL) {
        *sec = s;
    }
    if (subsec != NULL) {
        *subsec = ss;
    }
    return E_NO_ERROR;
}

int MXC_RTC_GetSeconds(uint32_t *sec) {
    // NULL skips the output that is not wanted.
    return MXC_RTC_GetTime(sec, NULL);
}

int MXC_RTC_GetSubSeconds(uint32_t *ssec) {
    return MXC_RTC_GetTime(NULL, ssec);
}

int MXC_RTC_SetTimeofdayAlarm(uint32_t ras) {
    if (MXC_RTC_GetBusyFlag() != E_NO_ERROR) {
        return E_BUSY;
    }
    MXC_RTC->toda = ras;
    return E_NO_ERROR;
}

int MXC_RTC_SetSubsecondAlarm(uint32_t rssa) {
    if (MXC_RTC_GetBusyFlag() != E_NO_ERROR) {
        return E_BUSY;
    }
    MXC_RTC->sseca = rssa;
    return E_NO_ERROR;
}

int MXC_RTC_EnableInt(uint32_t mask) {
    // The mask is limited to the three interrupt enables, so a caller cannot start the clock or
    // touch other control bits through it.
    return ctrl_update(mask & (MXC_RTC_INT_EN_LONG | MXC_RTC_INT_EN_SHORT | MXC_RTC_INT_EN_READY), 0);
}

int MXC_RTC_DisableInt(uint32_t mask) {
    return ctrl_update(0, mask & (MXC_RTC_INT_EN_LONG | MXC_RTC_INT_EN_SHORT | MXC_RTC_INT_EN_READY));
}

int MXC_RTC_GetFlags(void) {
    return (int)(MXC_RTC->ctrl & RTC_FLAGS);
}

int MXC_RTC_ClearFlags(int flags) {
    // Clearing flags does not make the block busy, so an interrupt handler can always
    // acknowledge.
    uint32_t ctrl = MXC_RTC->ctrl;
    MXC_RTC->ctrl = (ctrl & ~((uint32_t)flags & RTC_FLAGS) & ~MXC_F_RTC_CTRL_BUSY) | MXC_F_RTC_CTRL_WR_EN;
    return E_NO_ERROR;
}
