// Date arithmetic: days counted from 1968-03-01 so that the leap day ends each
// four-year cycle.
#include "shared/timeutils/timeutils.h"

// Converts between calendar fields and seconds counted from 1970-01-01, with no time zones. The
// forward path turns a date into a day of the year, then into a day count, then into seconds. The
// backward path splits the seconds into days and time of day, then walks years that start in
// March. Normalising first carries seconds, minutes, hours and months upwards, then steps the days
// month by month before using the forward path. The table's thirteenth entry lets a subtraction
// give December its length.
static const uint16_t days_before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool timeutils_is_leap_year(int year) {
    return year % 4 == 0;
}

int timeutils_days_in_month(int year, int month) {
    // Month must be 1 to 12, since both it and month - 1 index the table; February gives 59 - 31 =
    // 28.
    int d = days_before_month[month] - days_before_month[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        d++;
    }
    return d;
}

int timeutils_year_day(int year, int month, int mday) {
    int yday = days_before_month[month - 1] + mday;
    if (month >= 3 && timeutils_is_leap_year(year)) {
        yday++;
    }
    return yday;
}

long long timeutils_seconds_since_1970(int year, int month, int mday, int hour, int minute, int second) {
    // The division adds a leap day from the year after it: 0 for 1972, 1 for 1973. For 1970-01-01
    // the sum is 0 + 719050 + 0 - 719050 = 0.
    long long days = timeutils_year_day(year, month, mday) - 1 + 365LL * year + (year - 1969) / 4 - 719050;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(long long t, timeutils_struct_time_t *tm) {
    long long days = t / 86400;
    long long secs = t % 86400;
    // Division truncates towards zero, so t = -1 gives day 0 and second -1, corrected here to day
    // -1 at 23:59:59.
    if (secs < 0) {
        secs += 86400;
        days--;
    }
    tm->tm_hour = (uint8_t)(secs / 3600);
    tm->tm_min = (uint8_t)(secs / 60 % 60);
    tm->tm_sec = (uint8_t)(secs % 60);
    // Day 0 was a Thursday, which is 3 when Monday is 0.
    long long wday = (days + 3) % 7;
    tm->tm_wday = (uint8_t)(wday < 0 ? wday + 7 : wday);
    // Days since 1968-03-01: four-year cycles of 1461 days, each ending with a leap day.
    long long d = days + 671;
    long long cycles = d / 1461;
    long long rem = d % 1461;
    if (rem < 0) {
        rem += 1461;
        cycles--;
    }
    long long years = rem / 365;
    // Remainder 1460 divides to 4; kept in year 3 it leaves day 365, which the walk turns into 29
    // February.
    if (years == 4) {
        years = 3;   // the leap day of the cycle
    }
    rem -= years * 365;
    int year = (int)(1968 + cycles * 4 + years);
    static const uint8_t march_months[] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};
    int month = 0;
    while (rem >= march_months[month]) {
        rem -= march_months[month];
        month++;
    }
    month += 3;   // month 0 of the walk is March
    if (month > 12) {
        month -= 12;
        year++;
    }
    tm->tm_year = (uint16_t)year;
    tm->tm_mon = (uint8_t)month;
    tm->tm_mday = (uint8_t)(rem + 1);
    tm->tm_yday = (uint16_t)timeutils_year_day(year, month, tm->tm_mday);
}

static long long floor_div(long long a, long long b) {
    long long q = a / b;
    // Rounds down for negative values, so -1 second becomes a borrow of one minute and 59 seconds.
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        q--;
    }
    return q;
}

long long timeutils_mktime(int year, long long month, long long mday, long long hours, long long minutes, long long seconds) {
    minutes += floor_div(seconds, 60);
    seconds -= floor_div(seconds, 60) * 60;
    hours += floor_div(minutes, 60);
    minutes -= floor_div(minutes, 60) * 60;
    mday += floor_div(hours, 24);
    hours -= floor_div(hours, 24) * 24;
    // Month 0 becomes -1 here, which borrows a year and ends as 12; this must precede the day
    // loops, which index the month table.
    month -= 1;   // months modulo 12 into years
    year += (int)floor_div(month, 12);
    month -= floor_div(month, 12) * 12;
    month += 1;
    while (mday < 1) {
        if (--month == 0) {
            month = 12;
            year--;
        }
        // Day 0 of March 2024 steps back to February and becomes 0 + 29.
        mday += timeutils_days_in_month(year, (int)month);
    }
    while (mday > timeutils_days_in_month(year, (int)month)) {
        mday -= timeutils_days_in_month(year, (int)month);
        if (++month == 13) {
            month = 1;
            year++;
        }
    }
    return timeutils_seconds_since_1970(year, (int)month, (int)mday, (int)hours, (int)minutes, (int)seconds);
}
