// The microcontroller module: the processor, busy waits, the interrupt mask, resets and
// what the next reset does.
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "shared-bindings/util/enum.h"
#include "py/runtime.h"
#include "py/scheduler.h"

// ---- ResetReason and RunMode ----
#define RESET_REASON(m) static const zk_enum_value_t reset_reason_##m = \
    ZK_ENUM_MEMBER(mcu_reset_reason_type, ZK_QSTR_microcontroller, ZK_QSTR_##m, RESET_REASON_##m)
RESET_REASON(POWER_ON);
RESET_REASON(BROWNOUT);
RESET_REASON(SOFTWARE);
RESET_REASON(DEEP_SLEEP_ALARM);
RESET_REASON(RESET_PIN);
RESET_REASON(WATCHDOG);
RESET_REASON(UNKNOWN);
RESET_REASON(RESCUE_DEBUG);
static const zk_enum_value_t *const reset_reasons[] = {&reset_reason_POWER_ON, &reset_reason_BROWNOUT,
    &reset_reason_SOFTWARE, &reset_reason_DEEP_SLEEP_ALARM, &reset_reason_RESET_PIN, &reset_reason_WATCHDOG,
    &reset_reason_UNKNOWN, &reset_reason_RESCUE_DEBUG};
static const zk_rom_map_elem_t reset_reason_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_POWER_ON), ZK_ROM_PTR(&reset_reason_POWER_ON)},
    {ZK_ROM_QSTR(ZK_QSTR_BROWNOUT), ZK_ROM_PTR(&reset_reason_BROWNOUT)},
    {ZK_ROM_QSTR(ZK_QSTR_SOFTWARE), ZK_ROM_PTR(&reset_reason_SOFTWARE)},
    {ZK_ROM_QSTR(ZK_QSTR_DEEP_SLEEP_ALARM), ZK_ROM_PTR(&reset_reason_DEEP_SLEEP_ALARM)},
    {ZK_ROM_QSTR(ZK_QSTR_RESET_PIN), ZK_ROM_PTR(&reset_reason_RESET_PIN)},
    {ZK_ROM_QSTR(ZK_QSTR_WATCHDOG), ZK_ROM_PTR(&reset_reason_WATCHDOG)},
    {ZK_ROM_QSTR(ZK_QSTR_UNKNOWN), ZK_ROM_PTR(&reset_reason_UNKNOWN)},
    {ZK_ROM_QSTR(ZK_QSTR_RESCUE_DEBUG), ZK_ROM_PTR(&reset_reason_RESCUE_DEBUG)},
};
static ZK_DEFINE_CONST_DICT(reset_reason_locals, reset_reason_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, ZK_QSTR_ResetReason, ZK_TYPE_FLAG_NONE,
    print, zk_enum_print, locals_dict, &reset_reason_locals);

#define RUN_MODE(m) static const zk_enum_value_t run_mode_##m = \
    ZK_ENUM_MEMBER(mcu_runmode_type, ZK_QSTR_microcontroller, ZK_QSTR_##m, RUNMODE_##m)
RUN_MODE(UF2);
RUN_MODE(NORMAL);
RUN_MODE(SAFE_MODE);
RUN_MODE(BOOTLOADER);
static const zk_rom_map_elem_t run_mode_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_UF2), ZK_ROM_PTR(&run_mode_UF2)},
    {ZK_ROM_QSTR(ZK_QSTR_NORMAL), ZK_ROM_PTR(&run_mode_NORMAL)},
    {ZK_ROM_QSTR(ZK_QSTR_SAFE_MODE), ZK_ROM_PTR(&run_mode_SAFE_MODE)},
    {ZK_ROM_QSTR(ZK_QSTR_BOOTLOADER), ZK_ROM_PTR(&run_mode_BOOTLOADER)},
};
static ZK_DEFINE_CONST_DICT(run_mode_locals, run_mode_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, ZK_QSTR_RunMode, ZK_TYPE_FLAG_NONE,
    print, zk_enum_print, locals_dict, &run_mode_locals);

// ---- Processor ----
typedef struct {
    zk_obj_base_t base;
} mcu_processor_obj_t;

static void processor_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;   // every property is read only
    }
    switch (attr) {
        case ZK_QSTR_frequency:
            dest[0] = zk_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
            break;
        case ZK_QSTR_reset_reason:
            dest[0] = zk_enum_find(reset_reasons, ZK_ARRAY_SIZE(reset_reasons), common_hal_mcu_processor_get_reset_reason());
            break;
        case ZK_QSTR_temperature:
        case ZK_QSTR_voltage:
            dest[0] = zk_const_none;   // not measured on this chip
            break;
        case ZK_QSTR_uid: {
            uint8_t raw[13];
            common_hal_mcu_processor_get_uid(raw);
            dest[0] = zk_obj_new_bytearray(12, raw);
            break;
        }
        default:
            break;
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, ZK_QSTR_Processor, ZK_TYPE_FLAG_NONE,
    attr, processor_attr);
static const mcu_processor_obj_t mcu_processor_obj = {{&mcu_processor_type}};

// ---- functions ----
static zk_obj_t mcu_delay_us(zk_obj_t us) {
    zk_int_t n = zk_obj_get_int(us);
    if (n > 0) {
        common_hal_mcu_delay_us((uint32_t)n);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static zk_obj_t mcu_disable_interrupts(void) {
    common_hal_mcu_disable_interrupts();
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static zk_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static zk_obj_t mcu_on_next_reset(zk_obj_t run_mode) {
    int32_t mode = zk_enum_value_or_raise(run_mode, &mcu_runmode_type, ZK_QSTR_run_mode);
    common_hal_mcu_on_next_reset((mcu_runmode_t)mode);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

static zk_obj_t mcu_reset(void) {
    common_hal_mcu_reset();
}
static ZK_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// microcontroller.pin: a module without entries on this board.
static const zk_rom_map_elem_t mcu_pin_module_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_microcontroller_dot_pin)},
};
static ZK_DEFINE_CONST_DICT(mcu_pin_module_globals, mcu_pin_module_table);
static const zk_obj_module_t mcu_pin_module = {{&zk_type_module}, (zk_obj_dict_t *)&mcu_pin_module_globals};

static const zk_rom_map_elem_t mcu_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_microcontroller)},
    {ZK_ROM_QSTR(ZK_QSTR_cpu), ZK_ROM_PTR(&mcu_processor_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_delay_us), ZK_ROM_PTR(&mcu_delay_us_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_disable_interrupts), ZK_ROM_PTR(&mcu_disable_interrupts_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_enable_interrupts), ZK_ROM_PTR(&mcu_enable_interrupts_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_on_next_reset), ZK_ROM_PTR(&mcu_on_next_reset_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reset), ZK_ROM_PTR(&mcu_reset_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_nvm), ZK_ROM_NONE},
    {ZK_ROM_QSTR(ZK_QSTR_watchdog), ZK_ROM_NONE},
    {ZK_ROM_QSTR(ZK_QSTR_ResetReason), ZK_ROM_PTR(&mcu_reset_reason_type)},
    {ZK_ROM_QSTR(ZK_QSTR_RunMode), ZK_ROM_PTR(&mcu_runmode_type)},
    {ZK_ROM_QSTR(ZK_QSTR_Pin), ZK_ROM_PTR(&mcu_pin_type)},
    {ZK_ROM_QSTR(ZK_QSTR_pin), ZK_ROM_PTR(&mcu_pin_module)},
    {ZK_ROM_QSTR(ZK_QSTR_Processor), ZK_ROM_PTR(&mcu_processor_type)},
};
static ZK_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

extern const zk_obj_module_t microcontroller_module;
const zk_obj_module_t microcontroller_module = {{&zk_type_module}, (zk_obj_dict_t *)&mcu_module_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_microcontroller, microcontroller_module);
