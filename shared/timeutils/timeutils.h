// Calendar arithmetic shared by the time and rtc modules and FAT time stamps.
// Leap years are the years divisible by 4, so dates are right from 1901 to 2099.
#pragma once
#include <stdint.h>

typedef struct _timeutils_struct_time_t {
    uint16_t tm_year;   // e.g. 2024
    uint8_t tm_mon;     // 1..12
    uint8_t tm_mday;    // 1..31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;    // 0..6, Monday = 0
    uint16_t tm_yday;   // 1..366
} timeutils_struct_time_t;

#define TIMEUTILS_SECONDS_1970_TO_2000 (946684800LL)

bool timeutils_is_leap_year(int year);
int timeutils_days_in_month(int year, int month);
int timeutils_year_day(int year, int month, int mday);
long long timeutils_seconds_since_1970(int year, int month, int mday, int hour, int minute, int second);
void timeutils_seconds_since_1970_to_struct_time(long long t, timeutils_struct_time_t *tm);
// Normalises out-of-range fields (carrying and borrowing), then converts.
long long timeutils_mktime(int year, long long month, long long mday, long long hours, long long minutes, long long seconds);
