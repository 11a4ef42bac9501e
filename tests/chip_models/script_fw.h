// What the scripted test firmware leaves in SRAM for the board tests to read.
#pragma once
#include <stdint.h>

#define SCRIPT_REPORT_ADDR 0x20000100u   // in the static-data share, which nothing else uses
#define SCRIPT_SAVED_WORD_ADDR 0x200084BCu
#define SCRIPT_ALARM_COUNTS 410u
#define SCRIPT_TRACE 16

enum : uint32_t { SCRIPT_CMD_NONE = 0, SCRIPT_CMD_SYSTEM_RESET = 1 };

struct script_report_t {
    uint32_t magic;            // SCRIPT_MAGIC once written this boot
    uint32_t boot_seq;         // the record's boot count when this boot started
    // What this boot found on entry.
    uint32_t rtc_was_running;
    uint32_t rtc_sec, rtc_ssec;
    uint32_t saved_word;
    uint32_t marker;
    uint32_t pad_;
    // What it did: board times of milestones and of each RTC alarm with its count.
    uint64_t t_main, t_flash_done;
    uint32_t ticks;            // system ticks handled
    uint32_t alarms;
    uint64_t alarm_t[SCRIPT_TRACE];
    uint32_t alarm_count[SCRIPT_TRACE];
    uint32_t random[4];
    uint32_t command;          // written by the test: SCRIPT_CMD_*
    uint32_t marker_value;     // what this boot left in the marker word
};
#define SCRIPT_MAGIC 0x53435254u
#define SCRIPT_MARKER_ADDR 0x20000400u
