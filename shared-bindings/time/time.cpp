// The time module: monotonic time, sleeping and calendar conversions.
#include "shared-bindings/rtc/rtc.h"
#include "py/runtime.h"
#include "py/objtuple.h"

// Builds the time module around a nine-field struct_time tuple. The monotonic and sleep functions
// work on the port's raw ticks and millisecond delay and have no link to the calendar. The
// calendar functions convert between epoch seconds and struct_time through timeutils, and take the
// present moment from the datetime attribute of the object rtc_time_source returns. time() is thus
// mktime applied to that datetime, while localtime() without an argument hands the datetime back
// as it is. Calendar input before the year 2000 is refused in both directions.
zk_obj_t rtc_time_source(void);
void zk_hal_delay_ms(zk_uint_t ms);
zk_uint_t zk_hal_ticks_ms(void);

// ---- struct_time: a named tuple of nine fields ----
static const qstr struct_time_fields[9] = {
    ZK_QSTR_tm_year, ZK_QSTR_tm_mon, ZK_QSTR_tm_mday, ZK_QSTR_tm_hour, ZK_QSTR_tm_min,
    ZK_QSTR_tm_sec, ZK_QSTR_tm_wday, ZK_QSTR_tm_yday, ZK_QSTR_tm_isdst,
};

// Declared ahead of its definition because struct_time_new needs the address, while the definition
// itself names functions that lead back to struct_time_new.
extern const zk_obj_type_t time_struct_time_type;

static zk_obj_t struct_time_new(const zk_obj_t *items) {
    // An ordinary tuple is built and then retagged. Its memory layout stays that of a tuple, which
    // is what lets the type below reuse the tuple operators, subscript and iterator unchanged.
    zk_obj_tuple_t *t = ZK_OBJ_TO_PTR(zk_obj_new_tuple(9, items));
    t->base.type = &time_struct_time_type;
    return ZK_OBJ_FROM_PTR(t);
}

static zk_obj_t struct_time_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 1, false);
    size_t len;
    zk_obj_t *items;
    zk_obj_get_array(args[0], &len, &items);
    // struct_time_new takes nine items without a length of its own, so the length has to be
    // settled before the call.
    zk_arg_validate_length(len, 9, ZK_QSTR_value);
    return struct_time_new(items);
}

static void struct_time_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    zk_obj_tuple_t *o = ZK_OBJ_TO_PTR(o_in);
    zk_print_str(print, "struct_time(");
    for (size_t i = 0; i < 9; i++) {
        if (i > 0) {
            zk_print_str(print, ", ");
        }
        zk_printf(print, "%q=", struct_time_fields[i]);
        zk_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    zk_print_str(print, ")");
}

static void struct_time_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    // A store or delete arrives with dest[0] already set. Returning with dest untouched leaves the
    // request unclaimed, which keeps the fields read-only; an unknown name in the loop below is
    // left unclaimed in the same way.
    if (dest[0] != ZK_OBJ_NULL) {
        return;
    }
    zk_obj_tuple_t *self = ZK_OBJ_TO_PTR(self_in);
    for (size_t i = 0; i < 9; i++) {
        if (struct_time_fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

// The flag lets equality reach the tuple comparison when the other operand is of another type,
// such as a plain tuple.
ZK_DEFINE_CONST_OBJ_TYPE(time_struct_time_type, ZK_QSTR_struct_time, ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
    make_new, struct_time_make_new,
    print, struct_time_print,
    unary_op, zk_obj_tuple_unary_op,
    binary_op, zk_obj_tuple_binary_op,
    attr, struct_time_attr,
    subscr, zk_obj_tuple_subscr,
    iter, zk_obj_tuple_getiter,
    parent, &zk_type_tuple);

zk_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm) {
    // The order must match struct_time_fields, since attribute lookup pairs the two by position.
    // The ninth field is a fixed -1, and struct_time_to_tm does not read it on the way back.
    zk_obj_t items[9] = {
        ZK_OBJ_NEW_SMALL_INT(tm->tm_year), ZK_OBJ_NEW_SMALL_INT(tm->tm_mon), ZK_OBJ_NEW_SMALL_INT(tm->tm_mday),
        ZK_OBJ_NEW_SMALL_INT(tm->tm_hour), ZK_OBJ_NEW_SMALL_INT(tm->tm_min), ZK_OBJ_NEW_SMALL_INT(tm->tm_sec),
        ZK_OBJ_NEW_SMALL_INT(tm->tm_wday), ZK_OBJ_NEW_SMALL_INT(tm->tm_yday), ZK_OBJ_NEW_SMALL_INT(-1),
    };
    return struct_time_new(items);
}

void struct_time_to_tm(zk_obj_t t, timeutils_struct_time_t *tm) {
    zk_obj_t *items;
    zk_obj_get_array_fixed_n(t, 9, &items);
    tm->tm_year = (uint16_t)zk_obj_get_int(items[0]);
    tm->tm_mon = (uint8_t)zk_obj_get_int(items[1]);
    tm->tm_mday = (uint8_t)zk_obj_get_int(items[2]);
    tm->tm_hour = (uint8_t)zk_obj_get_int(items[3]);
    tm->tm_min = (uint8_t)zk_obj_get_int(items[4]);
    tm->tm_sec = (uint8_t)zk_obj_get_int(items[5]);
    tm->tm_wday = (uint8_t)zk_obj_get_int(items[6]);
    tm->tm_yday = (uint16_t)zk_obj_get_int(items[7]);
}

// ---- functions ----
static zk_obj_t time_monotonic(void) {
    uint32_t sub;
    uint64_t ticks = port_get_raw_ticks(&sub);
    // Multiplying before dividing keeps the fraction of a second: 1536 ticks give 1536 * 1000 /
    // 1024 = 1500 ms, then 1.5 s. Dividing first would give 1000 ms.
    zk_float_t ms = (zk_float_t)(ticks * 1000 / 1024);
    return zk_obj_new_float(ms / 1000.0f);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

static zk_obj_t time_monotonic_ns(void) {
    uint32_t sub;
    uint64_t ticks = port_get_raw_ticks(&sub);
    // One tick is 1000000000 / 1024 = 976562.5 ns, so the half is added as ticks / 2 to stay in
    // whole numbers. 1024 ticks give 999999488 + 512 = 1000000000 ns exactly.
    unsigned long long ns = ticks * 976562ULL + ticks / 2 + (unsigned long long)sub * 30518ULL;
    return zk_obj_new_int_from_ull(ns);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

static zk_obj_t time_sleep(zk_obj_t seconds_o) {
    zk_float_t seconds = zk_obj_get_float(seconds_o);
    // The added 0.5 turns the later truncation into rounding to the nearest millisecond: 0.0016 s
    // becomes 2.1 and so 2 ms.
    zk_float_t ms = seconds * 1000.0f + 0.5f;
    // Checked in floating point: a NaN or a count beyond 32 bits has no integer form.
    if (!(ms > -1.0f)) {
        zk_arg_validate_int_min(-1, 0, ZK_QSTR_seconds);
    }
    // Infinity ends here too. The test must precede the cast below, because converting a float
    // that does not fit uint32_t is undefined in C++.
    if (ms >= 4294967296.0f) {
        zk_raise_msg_varg(&zk_type_OverflowError, ZK_ERROR_TEXT("%q out of range"), ZK_QSTR_seconds);
    }
    // Slightly negative values pass the first check and count as zero: -0.001 s gives -0.5 here
    // and so no delay.
    uint32_t whole_ms = ms < 0.0f ? 0 : (uint32_t)ms;
    if (whole_ms > 0) {
        zk_hal_delay_ms(whole_ms);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

static zk_obj_t time_source_datetime(void) {
    return zk_load_attr(rtc_time_source(), ZK_QSTR_datetime);
}

static zk_obj_t time_localtime(size_t n_args, const zk_obj_t *args) {
    if (n_args == 0 || args[0] == zk_const_none) {
        return time_source_datetime();
    }
    zk_obj_t arg = args[0];
    // The broken-down year is 16 bits wide: later times have no struct_time.
    const long long last = timeutils_seconds_since_1970(65535, 12, 31, 23, 59, 59);
    long long secs;
    if (zk_obj_is_float(arg)) {
        zk_float_t f = zk_obj_float_get(arg);
        // Written as a negated comparison so that NaN fails it as well. This test keeps the cast
        // to long long defined; the limits are applied again to the whole number further down,
        // where float rounding no longer plays a part.
        if (!(f > 946684799.0f) || f > (zk_float_t)last) {
            zk_raise_msg(&zk_type_OverflowError, ZK_ERROR_TEXT("timestamp out of range for platform time_t"));
        }
        secs = (long long)f;
    } else if (!zk_obj_is_int(arg)) {
        secs = zk_obj_get_int(arg);   // raises the conversion error for the type
    } else {
        // Seconds past 2038 do not fit a machine word: read them through float-free
        // 64-bit arithmetic on the int's bytes.
        if (zk_obj_is_small_int(arg)) {
            secs = ZK_OBJ_SMALL_INT_VALUE(arg);
        } else {
            // The value is split into two 32-bit halves and put together again: 5000000000 gives
            // hi = 1 and lo = 705032704, and 4294967296 + 705032704 restores it. A negative value
            // keeps its sign through hi and is then refused by the range check.
            zk_obj_t lo = zk_binary_op(ZK_BINARY_OP_AND, arg, zk_obj_new_int_from_uint(0xffffffffu));
            zk_obj_t hi = zk_binary_op(ZK_BINARY_OP_RSHIFT, arg, ZK_OBJ_NEW_SMALL_INT(32));
            secs = ((long long)zk_obj_get_int(hi) << 32) | (long long)(uint32_t)zk_obj_int_get_truncated(lo);
        }
    }
    // The lowest accepted value is 946684800, which is 2000-01-01 00:00:00 counted from 1970. This
    // matches the year limit in time_mktime.
    if (secs <= 946684799LL || secs > last) {
        zk_raise_msg(&zk_type_OverflowError, ZK_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(secs, &tm);
    return struct_time_from_tm(&tm);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

static zk_obj_t time_mktime(zk_obj_t t) {
    size_t len;
    zk_obj_t *items;
    zk_obj_get_array(t, &len, &items);
    if (len != 9) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("function takes %d positional arguments but %d were given"), 9, (int)len);
    }
    // The year is checked before the conversion so that an earlier date raises an error naming
    // tm_year.
    zk_int_t year = zk_obj_get_int(items[0]);
    if (year < 2000) {
        zk_raise_msg_varg(&zk_type_OverflowError, ZK_ERROR_TEXT("%q out of range"), ZK_QSTR_tm_year);
    }
    // The result depends on the first six items alone. Weekday, day of the year and the
    // daylight-saving flag must be present for the length check but have no influence.
    long long s = timeutils_mktime(year, zk_obj_get_int(items[1]), zk_obj_get_int(items[2]), zk_obj_get_int(items[3]),
        zk_obj_get_int(items[4]), zk_obj_get_int(items[5]));
    return zk_obj_new_int_from_ll(s);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

static zk_obj_t time_time(void) {
    return time_mktime(time_source_datetime());
}
static ZK_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

static const zk_rom_map_elem_t time_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_time)},
    {ZK_ROM_QSTR(ZK_QSTR_monotonic), ZK_ROM_PTR(&time_monotonic_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_monotonic_ns), ZK_ROM_PTR(&time_monotonic_ns_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sleep), ZK_ROM_PTR(&time_sleep_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_struct_time), ZK_ROM_PTR(&time_struct_time_type)},
    {ZK_ROM_QSTR(ZK_QSTR_localtime), ZK_ROM_PTR(&time_localtime_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_mktime), ZK_ROM_PTR(&time_mktime_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_time), ZK_ROM_PTR(&time_time_obj)},
};
static ZK_DEFINE_CONST_DICT(time_globals, time_globals_table);

// A const object at namespace scope has internal linkage in C++ unless an extern declaration comes
// first, so this line is what makes the module visible to other translation units.
extern const zk_obj_module_t zk_module_time;
const zk_obj_module_t zk_module_time = {{&zk_type_module}, (zk_obj_dict_t *)&time_globals};
ZK_REGISTER_MODULE(ZK_QSTR_time, zk_module_time);
