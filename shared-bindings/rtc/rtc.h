// The wall clock: an offset from the port's tick counter, and the installed time source.
#pragma once
#include "py/obj.h"
#include "shared/timeutils/timeutils.h"

// Port hooks: 1/1024-second ticks since start-up, and the offset the clock starts with
// (0 on the board: 2000-01-01 00:00:00 at power-up).
uint64_t port_get_raw_ticks(uint32_t *subticks);
int32_t port_rtc_initial_offset(void);

void rtc_reset(void);
void common_hal_rtc_get_time(timeutils_struct_time_t *tm);
void common_hal_rtc_set_time(const timeutils_struct_time_t *tm);
zk_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm);
void struct_time_to_tm(zk_obj_t t, timeutils_struct_time_t *tm);
extern const zk_obj_type_t rtc_rtc_type;
