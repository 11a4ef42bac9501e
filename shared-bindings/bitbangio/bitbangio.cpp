// The bitbangio module: I2C and SPI in software over digital lines, with the arguments,
// buffer slices and locking of the hardware buses.
#include "shared-module/bitbangio/bitbangio.h"
#include "shared-bindings/busio/bus_common.h"
#include "py/runtime.h"

// ---- I2C ----
namespace {
// Static adapter from which busio_i2c_methods builds the Python methods. Functions whose signature
// already fits are bound straight to the shared-module ones; the two writes are wrapped because
// the shared-module write takes one more argument, whether to finish with a stop. The transfers,
// probe and scan come through locked(), so neither the deinitialised state nor the lock is checked
// again here.
struct i2c_port {
    using obj_t = bitbangio_i2c_obj_t;
    static constexpr auto deinited = shared_module_bitbangio_i2c_deinited;
    static constexpr auto deinit = shared_module_bitbangio_i2c_deinit;
    static constexpr auto try_lock = shared_module_bitbangio_i2c_try_lock;
    static constexpr auto has_lock = shared_module_bitbangio_i2c_has_lock;
    static constexpr auto unlock = shared_module_bitbangio_i2c_unlock;
    static constexpr auto probe = shared_module_bitbangio_i2c_probe;
    static constexpr auto read = shared_module_bitbangio_i2c_read;
    static uint8_t write(bitbangio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len) {
        return shared_module_bitbangio_i2c_write(self, addr, data, len, true);
    }
    // A write without a stop, then the read after a repeated start.
    static uint8_t write_read(bitbangio_i2c_obj_t *self, uint16_t addr, uint8_t *out, size_t out_len, uint8_t *in,
                              size_t in_len) {
        uint8_t err = shared_module_bitbangio_i2c_write(self, addr, out, out_len, false);
        // The first failure wins: a nonzero errno from the write is returned as it is and the read
        // is not started, so busio_check_errno raises OSError for the write.
        return err != 0 ? err : shared_module_bitbangio_i2c_read(self, addr, in, in_len);
    }
};
}
using i2c_bus = busio_i2c_methods<i2c_port>;

// Arguments are parsed and checked before anything is allocated, then the lines are claimed one
// after the other, and only with both in hand is the object constructed.
static zk_obj_t i2c_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_scl, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_sda, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_frequency, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 400000}},
        {ZK_QSTR_timeout, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 255}},
    };
    zk_map_t kw_args;
    // Keyword arguments follow the positional ones as key and value pairs. For I2C(scl, sda,
    // frequency=100000), n_args is 2 and n_kw is 1, so the map starts at all_args + 2.
    zk_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args, all_args, &kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    // Zero passes, negatives raise. The check has to come before the uint32_t casts below, where
    // -1 would turn into 4294967295.
    zk_arg_validate_int_min(args[ARG_frequency].u_int, 0, ZK_QSTR_frequency);
    zk_arg_validate_int_min(args[ARG_timeout].u_int, 0, ZK_QSTR_timeout);
    bitbangio_i2c_obj_t *self = zk_obj_malloc_with_finaliser(bitbangio_i2c_obj_t, &bitbangio_i2c_type);
    // The object has a finaliser, so it may be collected half-built if a pin is refused. Both
    // lines get a defined value before anything below can raise.
    self->scl = self->sda = ZK_OBJ_NULL;
    bool own_scl, own_sda;
    // This call stands outside the protected block because no line has been claimed yet: if SCL is
    // refused, there is nothing to give back.
    zk_obj_t scl = digitalinout_protocol_from_pin(args[ARG_scl].u_obj, ZK_QSTR_scl, false, false, &own_scl);
    self->scl = scl;
    self->own_scl = own_scl;
    // The SCL line made here is given back if SDA is refused.
    nlr_buf_t nlr;
    zk_obj_t sda;
    // nlr_push returns 0 on the first pass and nonzero when an exception jumps back to it, which
    // is how the else branch is reached.
    if (nlr_push(&nlr) == 0) {
        sda = digitalinout_protocol_from_pin(args[ARG_sda].u_obj, ZK_QSTR_sda, false, false, &own_sda);
        // The buffer lives in this stack frame, so it must be unlinked on the normal path before
        // the function returns; a later exception would otherwise jump into a dead frame.
        nlr_pop();
    } else {
        // scl and own_scl were set before nlr_push and not changed since, so they are still valid
        // after the jump. A line object the caller passed in is not owned and stays usable.
        if (own_scl) {
            digitalinout_protocol_deinit(scl);
        }
        // Cleared so that the finaliser does not find a line that has already been given up.
        self->scl = ZK_OBJ_NULL;
        nlr_jump(nlr.ret_val);
    }
    shared_module_bitbangio_i2c_construct(self, scl, own_scl, sda, own_sda, (uint32_t)args[ARG_frequency].u_int,
                                          (uint32_t)args[ARG_timeout].u_int);
    return ZK_OBJ_FROM_PTR(self);
}

// deinit and __del__ are the same function object, and __exit__ ends in the same call. None of
// them goes through checked(), so a with block around an explicit deinit() reaches the port's
// deinit twice; that function has to accept a repeated call.
static const zk_rom_map_elem_t i2c_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_deinit), ZK_ROM_PTR(&i2c_bus::deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___del__), ZK_ROM_PTR(&i2c_bus::deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&i2c_bus::enter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___exit__), ZK_ROM_PTR(&i2c_bus::exit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_probe), ZK_ROM_PTR(&i2c_bus::probe_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_scan), ZK_ROM_PTR(&i2c_bus::scan_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_try_lock), ZK_ROM_PTR(&i2c_bus::try_lock_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unlock), ZK_ROM_PTR(&i2c_bus::unlock_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readfrom_into), ZK_ROM_PTR(&i2c_bus::readfrom_into_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_writeto), ZK_ROM_PTR(&i2c_bus::writeto_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_writeto_then_readfrom), ZK_ROM_PTR(&i2c_bus::writeto_then_readfrom_obj)},
};
static ZK_DEFINE_CONST_DICT(i2c_locals, i2c_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(bitbangio_i2c_type, ZK_QSTR_I2C, ZK_TYPE_FLAG_NONE,
    make_new, i2c_make_new, locals_dict, &i2c_locals);

// ---- SPI ----
// A transfer needs the lines it drives: ValueError for a missing one.
static void need_line(bitbangio_spi_obj_t *self, uint8_t flag, qstr name) {
    // flags has one bit for each optional line. On a bus built without MISO, a readinto of one or
    // more bytes stops here with "No MISO pin" before the shared module is called.
    if (!(self->flags & flag)) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("No %q pin"), name);
    }
}

namespace {
// Adapter for busio_spi_methods. Unlike the I2C one it adds checks of its own: the baudrate range
// and the lines each transfer needs. The template skips the port for an empty slice, so an empty
// write on a bus without MOSI raises nothing.
struct spi_port {
    using obj_t = bitbangio_spi_obj_t;
    static constexpr auto deinited = shared_module_bitbangio_spi_deinited;
    static constexpr auto deinit = shared_module_bitbangio_spi_deinit;
    static constexpr auto try_lock = shared_module_bitbangio_spi_try_lock;
    static constexpr auto has_lock = shared_module_bitbangio_spi_has_lock;
    static constexpr auto unlock = shared_module_bitbangio_spi_unlock;
    static void configure(bitbangio_spi_obj_t *self, zk_int_t baudrate, uint8_t polarity, uint8_t phase, uint8_t bits) {
        // Checked while still signed, since the cast on the next line would turn a negative
        // baudrate into a huge one. Zero is let through to the shared module.
        zk_int_t baud = zk_arg_validate_int_min(baudrate, 0, ZK_QSTR_baudrate);
        shared_module_bitbangio_spi_configure(self, (uint32_t)baud, polarity, phase, bits);
    }
    static bool write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t len) {
        need_line(self, BITBANG_SPI_HAS_MOSI, ZK_QSTR_MOSI);
        return shared_module_bitbangio_spi_write(self, data, len);
    }
    static bool read(bitbangio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
        // Only MISO is demanded, so reading is allowed on a bus without MOSI even though
        // write_value is passed along.
        need_line(self, BITBANG_SPI_HAS_MISO, ZK_QSTR_MISO);
        return shared_module_bitbangio_spi_read(self, data, len, write_value);
    }
    static bool transfer(bitbangio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len) {
        // With both lines missing, the error names MOSI, as it is tested first.
        need_line(self, BITBANG_SPI_HAS_MOSI, ZK_QSTR_MOSI);
        need_line(self, BITBANG_SPI_HAS_MISO, ZK_QSTR_MISO);
        return shared_module_bitbangio_spi_transfer(self, out, in, len);
    }
};
}
using spi_bus = busio_spi_methods<spi_port>;

// Follows the I2C constructor, but up to three lines may have to be undone, so progress is
// recorded in the object itself and not in locals.
static zk_obj_t spi_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO };
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_clock, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_MOSI, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_MISO, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
    };
    zk_map_t kw_args;
    zk_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args, all_args, &kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    bitbangio_spi_obj_t *self = zk_obj_malloc_with_finaliser(bitbangio_spi_obj_t, &bitbangio_spi_type);
    self->clock = ZK_OBJ_NULL;
    self->mosi = self->miso = zk_const_none;
    // With all three flags false at the start, the handler below releases only what was really
    // made: if the clock is refused, it releases nothing.
    self->own_clock = self->own_mosi = self->own_miso = false;
    // Lines made here before a refused one are given back (they live in the object, so
    // they are in memory when the jump arrives).
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        bool own;
        // The first bool is false for the clock, which is required, and true for MOSI and MISO,
        // whose arguments default to None.
        zk_obj_t line = digitalinout_protocol_from_pin(args[ARG_clock].u_obj, ZK_QSTR_clock, false, false, &own);
        // own is reused for each line, so its value must be saved before the next call overwrites
        // it.
        self->own_clock = own;
        self->clock = line;
        line = digitalinout_protocol_from_pin(args[ARG_MOSI].u_obj, ZK_QSTR_MOSI, true, false, &own);
        self->mosi = line;
        self->own_mosi = own;
        line = digitalinout_protocol_from_pin(args[ARG_MISO].u_obj, ZK_QSTR_MISO, true, false, &own);
        self->miso = line;
        self->own_miso = own;
        nlr_pop();
    } else {
        // If MOSI is refused, own_mosi is still false and only the clock can be released; if MISO
        // is refused, both can be. MISO needs no branch because it is claimed last and nothing
        // after it in the block raises.
        if (self->own_clock) digitalinout_protocol_deinit(self->clock);
        if (self->own_mosi) digitalinout_protocol_deinit(self->mosi);
        self->clock = ZK_OBJ_NULL;
        nlr_jump(nlr.ret_val);
    }
    shared_module_bitbangio_spi_construct(self, self->clock, self->own_clock, self->mosi, self->own_mosi, self->miso, self->own_miso);
    return ZK_OBJ_FROM_PTR(self);
}

// configure and the three transfers raise RuntimeError unless the lock is held; try_lock, unlock
// and __enter__ only require that the object is not deinitialised.
static const zk_rom_map_elem_t spi_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_deinit), ZK_ROM_PTR(&spi_bus::deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___del__), ZK_ROM_PTR(&spi_bus::deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&spi_bus::enter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___exit__), ZK_ROM_PTR(&spi_bus::exit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_configure), ZK_ROM_PTR(&spi_bus::configure_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_try_lock), ZK_ROM_PTR(&spi_bus::try_lock_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unlock), ZK_ROM_PTR(&spi_bus::unlock_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readinto), ZK_ROM_PTR(&spi_bus::readinto_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_write), ZK_ROM_PTR(&spi_bus::write_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_write_readinto), ZK_ROM_PTR(&spi_bus::write_readinto_obj)},
};
static ZK_DEFINE_CONST_DICT(spi_locals, spi_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(bitbangio_spi_type, ZK_QSTR_SPI, ZK_TYPE_FLAG_NONE,
    make_new, spi_make_new, locals_dict, &spi_locals);

static const zk_rom_map_elem_t bitbangio_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_bitbangio)},
    {ZK_ROM_QSTR(ZK_QSTR_I2C), ZK_ROM_PTR(&bitbangio_i2c_type)},
    {ZK_ROM_QSTR(ZK_QSTR_SPI), ZK_ROM_PTR(&bitbangio_spi_type)},
};
static ZK_DEFINE_CONST_DICT(bitbangio_module_globals, bitbangio_module_globals_table);

// In C++ a const object at namespace scope has internal linkage by default; this declaration gives
// the definition below external linkage.
extern const zk_obj_module_t bitbangio_module;
const zk_obj_module_t bitbangio_module = {{&zk_type_module}, (zk_obj_dict_t *)&bitbangio_module_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_bitbangio, bitbangio_module);
