// A small firmware over the chip model for the board tests: it notes what survived the
// last boot (SRAM, the saved word, the RTC), runs a fixed workload (tick, RTC alarms,
// flash, random numbers) logging board times into SRAM, then idles, obeying a command word.
#include "script_fw.h"
#include "sim/chip/chip.h"
#include "rtc.h"
#include <string.h>

static script_report_t *const report = (script_report_t *)(uintptr_t)SCRIPT_REPORT_ADDR;
static volatile uint32_t *const saved_word = (volatile uint32_t *)(uintptr_t)SCRIPT_SAVED_WORD_ADDR;
static volatile uint32_t *const marker = (volatile uint32_t *)(uintptr_t)SCRIPT_MARKER_ADDR;

static void wait_rtc() {
    while (MXC_RTC->ctrl & MXC_F_RTC_CTRL_BUSY) {
    }
}

static void tick(void) {
    report->ticks++;
}

static void alarm(void) {
    MXC_RTC->ctrl = MXC_RTC->ctrl & ~MXC_F_RTC_CTRL_SSEC_ALARM;
    if (report->alarms < SCRIPT_TRACE) {
        uint32_t sec = MXC_RTC->sec, ssec = MXC_RTC->ssec;
        report->alarm_t[report->alarms] = sim_peek_now();
        report->alarm_count[report->alarms] = sec * 4096 + ssec;
    }
    report->alarms++;
}

int script_firmware_main(void) {
    uint32_t ctrl = MXC_RTC->ctrl;
    script_report_t r;
    memset(&r, 0, sizeof(r));
    r.boot_seq = sim_board->boot_count;
    r.rtc_was_running = (ctrl & MXC_F_RTC_CTRL_EN) ? 1 : 0;
    r.rtc_sec = MXC_RTC->sec;
    r.rtc_ssec = MXC_RTC->ssec;
    r.saved_word = *saved_word;
    r.marker = *marker;
    r.t_main = sim_now();
    *report = r;

    // Keep the clock if it runs (a reset), start it otherwise (power-on).
    wait_rtc();
    MXC_RTC->ctrl = 0;
    wait_rtc();
    MXC_RTC->sseca = 0u - SCRIPT_ALARM_COUNTS;
    MXC_RTC->ctrl = MXC_F_RTC_CTRL_EN | MXC_F_RTC_CTRL_SSEC_ALARM_IE;
    wait_rtc();
    MXC_NVIC_SetVector(RTC_IRQn, alarm);
    NVIC_EnableIRQ(RTC_IRQn);
    MXC_NVIC_SetVector(SysTick_IRQn, tick);
    SysTick_Config(SystemCoreClock / 1000);

    static const uint8_t data[64] = {0x12, 0x34, 0x56};
    sim_flash_erase_page(MXC_FLASH_MEM_BASE + 0x100000u);
    sim_flash_program(MXC_FLASH_MEM_BASE + 0x100000u + 32 * (r.boot_seq % 256), data, sizeof(data));
    report->t_flash_done = sim_now();
    for (int i = 0; i < 4; i++) {
        report->random[i] = sim_trng_next();
    }
    for (int i = 0; i < 30000; i++) {   // 15 ms of busy work
        sim_check_point();
    }
    report->marker_value = 0xC0DE0000u | r.boot_seq;
    *marker = report->marker_value;
    *saved_word = 0x5AFE0000u | r.boot_seq;
    report->magic = SCRIPT_MAGIC;
    for (;;) {
        __WFI();
        if (report->command == SCRIPT_CMD_SYSTEM_RESET) {
            report->command = SCRIPT_CMD_NONE;
            NVIC_SystemReset();
        }
    }
}
