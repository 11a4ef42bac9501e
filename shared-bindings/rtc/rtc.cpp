// The rtc module: RTC().datetime over an offset from the tick counter, and
// set_time_source() for the object time.time() and time.localtime() read.
#include "shared-bindings/rtc/rtc.h"
#include "py/runtime.h"

// Keeps wall-clock time as a whole-second offset added to the port's tick counter, so setting the
// clock rewrites the offset and leaves the counter alone. Reads and writes of the datetime
// attribute convert between struct_time objects and the C time structure, then go through the two
// common_hal functions. The module also stores the object that supplies the current time to the
// time module, falling back to the built-in RTC object.
static int32_t rtc_offset;
static bool rtc_offset_set;

typedef struct _rtc_rtc_obj_t {
    zk_obj_base_t base;
} rtc_rtc_obj_t;

static const rtc_rtc_obj_t rtc_rtc_obj = {{&rtc_rtc_type}};

static long long rtc_seconds_since_2000(void) {
    // The port's offset is fetched on first use; the flag stops later calls from overwriting an
    // offset set since.
    if (!rtc_offset_set) {
        rtc_offset = port_rtc_initial_offset();
        rtc_offset_set = true;
    }
    uint32_t sub;
    uint64_t ticks = port_get_raw_ticks(&sub);
    // The division drops the fraction of a second: 2560 ticks with an offset of 100 give 102.
    return (long long)(ticks / 1024) + rtc_offset;
}

void common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    timeutils_seconds_since_1970_to_struct_time(rtc_seconds_since_2000() + TIMEUTILS_SECONDS_1970_TO_2000, tm);
}

static void rtc_set_seconds_since_1970(long long secs) {
    long long want = secs - TIMEUTILS_SECONDS_1970_TO_2000;
    long long now = rtc_seconds_since_2000() - rtc_offset;
    long long offset = want - now;
    // The offset is a 32-bit count of seconds: a time it cannot reach is refused
    // rather than read back as another date.
    if (offset < INT32_MIN || offset > INT32_MAX) {
        zk_raise_msg_varg(&zk_type_OverflowError, ZK_ERROR_TEXT("%q out of range"), ZK_QSTR_datetime);
    }
    rtc_offset = (int32_t)offset;
}

void common_hal_rtc_set_time(const timeutils_struct_time_t *tm) {
    rtc_set_seconds_since_1970(
        timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec));
}

static zk_obj_t rtc_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 0, 0, false);
    // There is one static object, so every RTC() call yields the same clock.
    return ZK_OBJ_FROM_PTR(&rtc_rtc_obj);
}

static void rtc_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (attr == ZK_QSTR_datetime) {
        if (dest[0] == ZK_OBJ_NULL) {
            timeutils_struct_time_t tm;
            common_hal_rtc_get_time(&tm);
            dest[0] = struct_time_from_tm(&tm);
        } else if (dest[0] == ZK_OBJ_SENTINEL && dest[1] != ZK_OBJ_NULL) {
            // Fields out of their ranges (month 13, day 0, a negative hour) carry over as in
            // time.mktime; taken as 8-bit fields they would index past the month table.
            zk_obj_t *items;
            zk_obj_get_array_fixed_n(dest[1], 9, &items);
            rtc_set_seconds_since_1970(timeutils_mktime(zk_obj_get_int(items[0]), zk_obj_get_int(items[1]),
                zk_obj_get_int(items[2]), zk_obj_get_int(items[3]), zk_obj_get_int(items[4]), zk_obj_get_int(items[5])));
            dest[0] = ZK_OBJ_NULL;
        }
    } else if (attr == ZK_QSTR_calibration) {
        if (dest[0] == ZK_OBJ_NULL) {
            dest[0] = ZK_OBJ_NEW_SMALL_INT(0);
        } else if (dest[0] == ZK_OBJ_SENTINEL) {
            zk_raise_NotImplementedError_varg(ZK_ERROR_TEXT("%q"), ZK_QSTR_calibration);
        }
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(rtc_rtc_type, ZK_QSTR_RTC, ZK_TYPE_FLAG_NONE,
    make_new, rtc_make_new,
    attr, rtc_attr);

static zk_obj_t rtc_set_time_source(zk_obj_t source) {
    ZK_STATE_VM(rtc_time_source) = source;
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(rtc_set_time_source_obj, rtc_set_time_source);

static const zk_rom_map_elem_t rtc_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_rtc)},
    {ZK_ROM_QSTR(ZK_QSTR_RTC), ZK_ROM_PTR(&rtc_rtc_type)},
    {ZK_ROM_QSTR(ZK_QSTR_set_time_source), ZK_ROM_PTR(&rtc_set_time_source_obj)},
};
static ZK_DEFINE_CONST_DICT(rtc_globals, rtc_globals_table);

extern const zk_obj_module_t zk_module_rtc;
const zk_obj_module_t zk_module_rtc = {{&zk_type_module}, (zk_obj_dict_t *)&rtc_globals};
ZK_REGISTER_MODULE(ZK_QSTR_rtc, zk_module_rtc);

// The time source is an RTC object unless a program installed another one.
zk_obj_t rtc_time_source(void) {
    zk_obj_t src = ZK_STATE_VM(rtc_time_source);
    return src == ZK_OBJ_NULL ? ZK_OBJ_FROM_PTR(&rtc_rtc_obj) : src;
}
