// The busio module: I2C, SPI and UART over the chip's controllers. This layer parses and
// checks arguments, takes buffer slices and raises the errors; the port layer drives the
// hardware.
#include "shared-bindings/busio/busio.h"
#include "shared-bindings/busio/bus_common.h"
#include "shared-bindings/util/enum.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/objtype.h"

// ---- I2C ----
namespace {
// Policy type for the busio_i2c_methods template, instantiated with it below as i2c_bus. It hands
// the template the record type and the port functions under short names, so these names are an
// interface to keep in step with the template.
struct i2c_port {
    using obj_t = busio_i2c_obj_t;
    // The functions are bound as compile-time constants, so this struct has no state of its own;
    // everything about a bus lives in the record passed as self.
    static constexpr auto deinited = common_hal_busio_i2c_deinited;
    static constexpr auto deinit = common_hal_busio_i2c_deinit;
    static constexpr auto try_lock = common_hal_busio_i2c_try_lock;
    static constexpr auto has_lock = common_hal_busio_i2c_has_lock;
    static constexpr auto unlock = common_hal_busio_i2c_unlock;
    static constexpr auto probe = common_hal_busio_i2c_probe;
    static constexpr auto read = common_hal_busio_i2c_read;
    static constexpr auto write = common_hal_busio_i2c_write;
    static constexpr auto write_read = common_hal_busio_i2c_write_read;
};
}
using i2c_bus = busio_i2c_methods<i2c_port>;

// Parses the arguments, checks both pins, allocates the record and then lets the port set up the
// hardware. A bad argument or a busy pin therefore raises before a record with a finaliser exists.
static zk_obj_t i2c_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    // Indexes into args, which is filled in the order of the allowed table, so the two lists must
    // change together: ARG_frequency is 2 and frequency is the third row.
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    // The pins may be given by position or by keyword, the other two by keyword only. An omitted
    // frequency becomes 100000 and an omitted timeout 255.
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_scl, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_sda, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_frequency, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 100000}},
        {ZK_QSTR_timeout, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 255}},
    };
    zk_map_t kw_args;
    // Keyword arguments follow the positional ones as key and value pairs, and the map is laid
    // over them in place. For I2C(scl, sda, frequency=400000), n_args is 2 and n_kw is 1, so
    // all_args[2] is the key and all_args[3] its value.
    zk_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args, all_args, &kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    const mcu_pin_obj_t *scl = validate_obj_is_free_pin(args[ARG_scl].u_obj, ZK_QSTR_scl);
    const mcu_pin_obj_t *sda = validate_obj_is_free_pin(args[ARG_sda].u_obj, ZK_QSTR_sda);
    busio_i2c_obj_t *self = zk_obj_malloc_with_finaliser(busio_i2c_obj_t, &busio_i2c_type);
    // A NULL sda marks the record as deinitialised. Both pins are cleared before construct because
    // construct may raise, and the finaliser can later run deinit on the half-built record.
    self->sda = NULL;
    self->scl = NULL;
    common_hal_busio_i2c_construct(self, scl, sda, (uint32_t)args[ARG_frequency].u_int, (uint32_t)args[ARG_timeout].u_int);
    return ZK_OBJ_FROM_PTR(self);
}

// deinit and __del__ share one function object, so the finaliser may call it on a record the
// program has already deinitialised.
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
// This type needs no accessor flag because its table holds plain methods and no property, unlike
// the SPI and UART types.
ZK_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, ZK_QSTR_I2C, ZK_TYPE_FLAG_NONE,
    make_new, i2c_make_new, locals_dict, &i2c_locals);

// ---- SPI ----
namespace {
// The SPI counterpart of i2c_port, used to instantiate spi_bus. Its members are direct bindings to
// the port except configure, which adds a check on the way.
struct spi_port {
    using obj_t = busio_spi_obj_t;
    static constexpr auto deinited = common_hal_busio_spi_deinited;
    static constexpr auto deinit = common_hal_busio_spi_deinit;
    static constexpr auto try_lock = common_hal_busio_spi_try_lock;
    static constexpr auto has_lock = common_hal_busio_spi_has_lock;
    static constexpr auto unlock = common_hal_busio_spi_unlock;
    // Takes the baudrate as a signed zk_int_t, while the port function takes uint32_t, so that the
    // sign can still be tested here.
    static void configure(busio_spi_obj_t *self, zk_int_t baudrate, uint8_t polarity, uint8_t phase, uint8_t bits) {
        // Must come before the cast below: -1 would turn into 4294967295 and look like a very high
        // rate. Zero is refused as well.
        if (baudrate <= 0) {
            zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q out of range"), ZK_QSTR_baudrate);
        }
        common_hal_busio_spi_configure(self, (uint32_t)baudrate, polarity, phase, bits);
    }
    static constexpr auto write = common_hal_busio_spi_write;
    static constexpr auto read = common_hal_busio_spi_read;
    static constexpr auto transfer = common_hal_busio_spi_transfer;
};
}
using spi_bus = busio_spi_methods<spi_port>;

// Follows the same order as i2c_make_new: parse, check pins, allocate, construct. Either data pin
// may be None, but not both.
static zk_obj_t spi_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    // The rows follow the enum above. MOSI and MISO default to None, so a one-way bus can leave
    // one out; half_duplex must be named.
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_clock, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
        {ZK_QSTR_MOSI, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_MISO, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_half_duplex, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
    };
    zk_map_t kw_args;
    zk_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args, all_args, &kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(args[ARG_clock].u_obj, ZK_QSTR_clock);
    // Gives NULL for None, which is how an absent data line is passed on to the port.
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(args[ARG_MOSI].u_obj, ZK_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(args[ARG_MISO].u_obj, ZK_QSTR_MISO);
    // A clock with no data line could move nothing, so this combination is refused before anything
    // is allocated.
    if (mosi == NULL && miso == NULL) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    busio_spi_obj_t *self = zk_obj_malloc_with_finaliser(busio_spi_obj_t, &busio_spi_type);
    // For SPI it is sck that marks a deinitialised record. It is cleared first so that a finaliser
    // running after a failed construct does not read leftover memory as a pin.
    self->sck = NULL;
    common_hal_busio_spi_construct(self, clock, mosi, miso, args[ARG_half_duplex].u_bool);
    return ZK_OBJ_FROM_PTR(self);
}

// Asks the port for the rate instead of repeating the configure argument, because the record keeps
// the rate actually produced, which can differ from the one requested.
static zk_obj_t spi_get_frequency(zk_obj_t self_in) {
    return zk_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(spi_bus::checked(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(spi_get_frequency_obj, spi_get_frequency);
// The three slots are getter, setter and deleter. None in the last two makes frequency read-only.
static const zk_obj_property_t spi_frequency_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&spi_get_frequency_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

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
    {ZK_ROM_QSTR(ZK_QSTR_frequency), ZK_ROM_PTR(&spi_frequency_obj)},
};
static ZK_DEFINE_CONST_DICT(spi_locals, spi_locals_table);
// The accessor flag is needed because the table contains a property, frequency, whose getter has
// to run on lookup instead of the property object being returned.
ZK_DEFINE_CONST_OBJ_TYPE(busio_spi_type, ZK_QSTR_SPI, ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, spi_make_new, locals_dict, &spi_locals);

// ---- UART ----
static const zk_enum_value_t parity_EVEN = ZK_ENUM_MEMBER(busio_uart_parity_type, ZK_QSTR_busio, ZK_QSTR_EVEN, BUSIO_UART_PARITY_EVEN);
// The members point at busio_uart_parity_type, and that type reaches them again through its locals
// table. The extern declaration in the header makes this circle possible, as the type is defined
// further down.
static const zk_enum_value_t parity_ODD = ZK_ENUM_MEMBER(busio_uart_parity_type, ZK_QSTR_busio, ZK_QSTR_ODD, BUSIO_UART_PARITY_ODD);
// There is no member for "no parity": Python code passes None, which uart_make_new turns into
// BUSIO_UART_PARITY_NONE.
static const zk_rom_map_elem_t parity_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_EVEN), ZK_ROM_PTR(&parity_EVEN)},
    {ZK_ROM_QSTR(ZK_QSTR_ODD), ZK_ROM_PTR(&parity_ODD)},
};
static ZK_DEFINE_CONST_DICT(parity_locals, parity_locals_table);

// Prints the full path, such as busio.UART.Parity.EVEN. The prefix is written out because Parity
// is nested inside UART, while the member records name just the module busio.
static void parity_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    const zk_enum_value_t *v = (const zk_enum_value_t *)ZK_OBJ_TO_PTR(self_in);
    zk_printf(print, "busio.UART.Parity.%q", (qstr)v->name);
}
ZK_DEFINE_CONST_OBJ_TYPE(busio_uart_parity_type, ZK_QSTR_Parity, ZK_TYPE_FLAG_NONE,
    print, parity_print, locals_dict, &parity_locals);

// Finds the UART record behind self_in, which may be an instance of a Python subclass that wraps
// the native object. It does not test for deinitialisation, so uart_deinit can use it on a closed
// port.
static busio_uart_obj_t *uart_native(zk_obj_t self_in) {
    zk_obj_t native = zk_obj_cast_to_native_base(self_in, ZK_OBJ_FROM_PTR(&busio_uart_type));
    // Null means that self_in does not derive from UART at all, for instance when an unbound
    // method is called with some other object.
    if (native == ZK_OBJ_NULL) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Must be a %q subclass."), ZK_QSTR_UART);
    }
    return (busio_uart_obj_t *)ZK_OBJ_TO_PTR(native);
}

// Entry check for the operations that need a live port. Callers take the record from here before
// they look at their other arguments, so a closed UART reports that error first.
static busio_uart_obj_t *uart_checked(zk_obj_t self_in) {
    busio_uart_obj_t *self = uart_native(self_in);
    if (common_hal_busio_uart_deinited(self)) {
        busio_raise_deinited();
    }
    return self;
}

// The timeout as a float whose whole part is 0-100.
static zk_float_t timeout_arg(zk_obj_t obj) {
    zk_float_t f = zk_arg_validate_type_float(obj, ZK_QSTR_timeout);
    // The cast drops the fraction, so the test sees whole seconds: 99.9 is tested as 99 and
    // passes, while 101.0 and -1.0 raise. The value returned keeps its fraction.
    zk_arg_validate_int_range((zk_int_t)f, 0, 100, ZK_QSTR_timeout);
    return f;
}

// Checks everything that can be checked without the hardware, then allocates and constructs. New
// checks belong before the allocation, so that a refused call leaves no record behind.
static zk_obj_t uart_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *all_args) {
    // The order must match the rows of allowed, since these values index the parsed args.
    enum { ARG_tx, ARG_rx, ARG_baudrate, ARG_bits, ARG_parity, ARG_stop, ARG_timeout, ARG_receiver_buffer_size,
           ARG_rts, ARG_cts, ARG_rs485_dir, ARG_rs485_invert };
    // tx and rx alone may be positional. The timeout default is an integer object, not a float,
    // because it goes through timeout_arg just as a caller's value does.
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_tx, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_rx, ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_baudrate, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 9600}},
        {ZK_QSTR_bits, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 8}},
        {ZK_QSTR_parity, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_stop, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 1}},
        {ZK_QSTR_timeout, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_INT(1)}},
        {ZK_QSTR_receiver_buffer_size, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 64}},
        {ZK_QSTR_rts, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_cts, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_rs485_dir, ZK_ARG_KW_ONLY | ZK_ARG_OBJ, {.u_rom_obj = ZK_ROM_NONE}},
        {ZK_QSTR_rs485_invert, ZK_ARG_KW_ONLY | ZK_ARG_BOOL, {.u_bool = false}},
    };
    zk_map_t kw_args;
    zk_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    zk_arg_parse_all(n_args, all_args, &kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    const mcu_pin_obj_t *tx = validate_obj_is_free_pin_or_none(args[ARG_tx].u_obj, ZK_QSTR_tx);
    const mcu_pin_obj_t *rx = validate_obj_is_free_pin_or_none(args[ARG_rx].u_obj, ZK_QSTR_rx);
    // One direction is enough, so a transmit-only or receive-only port is accepted.
    if (tx == NULL && rx == NULL) {
        zk_raise_ValueError(ZK_ERROR_TEXT("tx and rx cannot both be None"));
    }
    const mcu_pin_obj_t *rts = validate_obj_is_free_pin_or_none(args[ARG_rts].u_obj, ZK_QSTR_rts);
    const mcu_pin_obj_t *cts = validate_obj_is_free_pin_or_none(args[ARG_cts].u_obj, ZK_QSTR_cts);
    const mcu_pin_obj_t *rs485_dir = validate_obj_is_free_pin_or_none(args[ARG_rs485_dir].u_obj, ZK_QSTR_rs485_dir);
    // Gathered into one array so that every pair can be compared. The literal 5 in both loops must
    // grow with it if another pin is added.
    const mcu_pin_obj_t *pins[5] = {tx, rx, rts, cts, rs485_dir};
    for (int i = 0; i < 5; i++) {
        for (int j = i + 1; j < 5; j++) {
            // Starting j at i + 1 compares each of the 10 pairs once. Omitted pins are NULL and
            // would equal each other, hence the NULL test; with tx and rx on the same pin, i = 0
            // and j = 1 raises.
            if (pins[i] != NULL && pins[i] == pins[j]) {
                zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_pins);
            }
        }
    }
    // The range checks run on the signed value before it is narrowed. A bits value of 264 would
    // become 8 in a uint8_t and pass if the cast came first.
    uint8_t bits = (uint8_t)zk_arg_validate_int_range(args[ARG_bits].u_int, 5, 9, ZK_QSTR_bits);
    // Need not be a power of two here, although the size kept in the ring buffer record is one.
    uint32_t rbs = (uint32_t)zk_arg_validate_int_range(args[ARG_receiver_buffer_size].u_int, 1, 65535, ZK_QSTR_receiver_buffer_size);
    uint8_t stop = (uint8_t)zk_arg_validate_int_range(args[ARG_stop].u_int, 1, 2, ZK_QSTR_stop);
    zk_float_t timeout = timeout_arg(args[ARG_timeout].u_obj);
    busio_uart_parity_t parity = BUSIO_UART_PARITY_NONE;
    // Compares by identity: the two members are constant singletons, so the object's address
    // settles the case. An integer such as 1 is not accepted in place of Parity.EVEN and ends in
    // the ValueError below.
    if (args[ARG_parity].u_obj == ZK_OBJ_FROM_PTR(&parity_EVEN)) {
        parity = BUSIO_UART_PARITY_EVEN;
    } else if (args[ARG_parity].u_obj == ZK_OBJ_FROM_PTR(&parity_ODD)) {
        parity = BUSIO_UART_PARITY_ODD;
    } else if (args[ARG_parity].u_obj != zk_const_none) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_parity);
    }
    busio_uart_obj_t *self = zk_obj_malloc_with_finaliser(busio_uart_obj_t, &busio_uart_type);
    // Pins and ring buffer are cleared before construct, so that if it raises, a later deinit by
    // the finaliser finds NULL here and not stray pointers.
    self->rx_pin = self->tx_pin = self->rts_pin = self->cts_pin = NULL;
    self->ringbuf = NULL;
    common_hal_busio_uart_construct(self, tx, rx, rts, cts, rs485_dir, args[ARG_rs485_invert].u_bool,
                                    (uint32_t)args[ARG_baudrate].u_int, bits, parity, stop, timeout, rbs);
    return ZK_OBJ_FROM_PTR(self);
}

// Uses uart_native and not uart_checked, so that a second deinit, or the finaliser after an
// explicit one, does not raise the deinitialised error.
static zk_obj_t uart_deinit(zk_obj_t self_in) {
    common_hal_busio_uart_deinit(uart_native(self_in));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(uart_deinit_obj, uart_deinit);

// Entering a with block on a closed UART raises. Otherwise self_in itself is returned, so a
// subclass instance stays what the program sees.
static zk_obj_t uart_enter(zk_obj_t self_in) {
    uart_checked(self_in);
    return self_in;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(uart_enter_obj, uart_enter);

// Leaving the block deinitialises the port whether or not an exception is passing through.
// Returning None lets that exception carry on.
static zk_obj_t uart_exit(size_t n_args, const zk_obj_t *args) {
    (void)n_args;
    return uart_deinit(args[0]);
}
// Exactly four arguments: self and the exception type, value and traceback that Python hands to
// __exit__.
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(uart_exit_obj, 4, 4, uart_exit);

static zk_obj_t uart_reset_input_buffer(zk_obj_t self_in) {
    common_hal_busio_uart_clear_rx_buffer(uart_checked(self_in));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(uart_reset_input_buffer_obj, uart_reset_input_buffer);

// Read hook of the stream protocol. The generic read, readinto and readline methods in the locals
// table arrive here through uart_stream_p, and the port reports failure through errcode.
static zk_uint_t uart_stream_read(zk_obj_t self_in, void *buf, zk_uint_t size, int *errcode) {
    busio_uart_obj_t *self = uart_checked(self_in);
    // A zero-length read ends here, so the port is not entered and cannot wait for data nobody
    // asked for. The deinitialised check has still been made.
    if (size == 0) {
        return 0;
    }
    return common_hal_busio_uart_read(self, (uint8_t *)buf, size, errcode);
}

// Write hook of the stream protocol. Unlike the read hook it hands a zero size on to the port.
static zk_uint_t uart_stream_write(zk_obj_t self_in, const void *buf, zk_uint_t size, int *errcode) {
    busio_uart_obj_t *self = uart_checked(self_in);
    return common_hal_busio_uart_write(self, (const uint8_t *)buf, size, errcode);
}

// Answers poll requests; any other request fails with the errno set below.
static zk_uint_t uart_stream_ioctl(zk_obj_t self_in, zk_uint_t request, uintptr_t arg, int *errcode) {
    busio_uart_obj_t *self = uart_checked(self_in);
    if (request == ZK_STREAM_POLL) {
        zk_uint_t ret = 0;
        // A condition is reported only if it was asked for and holds now. With both flags
        // requested, nothing received and the transmitter ready, the result is ZK_STREAM_POLL_WR
        // alone; 0 means not ready.
        if ((arg & ZK_STREAM_POLL_RD) && common_hal_busio_uart_rx_characters_available(self) > 0) {
            ret |= ZK_STREAM_POLL_RD;
        }
        if ((arg & ZK_STREAM_POLL_WR) && common_hal_busio_uart_ready_to_tx(self)) {
            ret |= ZK_STREAM_POLL_WR;
        }
        return ret;
    }
    *errcode = 22;   // EINVAL
    // The error return tells the stream layer to look at errcode, which is why errcode is set
    // first.
    return ZK_STREAM_ERROR;
}

static zk_obj_t uart_get_baudrate(zk_obj_t self_in) {
    return zk_obj_new_int_from_uint(common_hal_busio_uart_get_baudrate(uart_checked(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(uart_get_baudrate_obj, uart_get_baudrate);
// Changes the rate of a live port, but accepts just the values in the table; 115200 passes and
// 115201 raises.
static zk_obj_t uart_set_baudrate(zk_obj_t self_in, zk_obj_t value) {
    busio_uart_obj_t *self = uart_checked(self_in);
    static const uint32_t rates[] = {9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    zk_int_t v = zk_obj_get_int(value);
    bool ok = false;
    for (uint32_t r : rates) {
        // Both sides are signed here, so a negative value matches no entry. Comparing as uint32_t
        // could let a wrapped value through.
        ok |= v == (zk_int_t)r;
    }
    if (!ok) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_baudrate);
    }
    common_hal_busio_uart_set_baudrate(self, (uint32_t)v);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(uart_set_baudrate_obj, uart_set_baudrate);
static const zk_obj_property_t uart_baudrate_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&uart_get_baudrate_obj), ZK_ROM_PTR(&uart_set_baudrate_obj), ZK_ROM_NONE},
};

static zk_obj_t uart_get_in_waiting(zk_obj_t self_in) {
    return zk_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(uart_checked(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(uart_get_in_waiting_obj, uart_get_in_waiting);
// Read-only, like the SPI frequency: there is a getter but neither setter nor deleter.
static const zk_obj_property_t uart_in_waiting_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&uart_get_in_waiting_obj), ZK_ROM_NONE, ZK_ROM_NONE},
};

static zk_obj_t uart_get_timeout(zk_obj_t self_in) {
    return zk_obj_new_float(common_hal_busio_uart_get_timeout(uart_checked(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(uart_get_timeout_obj, uart_get_timeout);
// Shares timeout_arg with the constructor, then tests the fraction as well. The port is not
// touched until both tests have passed.
static zk_obj_t uart_set_timeout(zk_obj_t self_in, zk_obj_t value) {
    busio_uart_obj_t *self = uart_checked(self_in);
    zk_float_t t = timeout_arg(value);
    // Catches what the whole-second test lets by: 100.5 is cut to 100 there and passes, but is
    // refused here. Exactly 100 is accepted.
    if (t > 100) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Timeout must be < 100 seconds"));
    }
    common_hal_busio_uart_set_timeout(self, t);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(uart_set_timeout_obj, uart_set_timeout);
static const zk_obj_property_t uart_timeout_obj = {
    {&zk_type_property}, {ZK_ROM_PTR(&uart_get_timeout_obj), ZK_ROM_PTR(&uart_set_timeout_obj), ZK_ROM_NONE},
};

// The read and write entries are the generic stream methods, which reach this UART through its
// protocol slot; the rest are the functions above. Parity is stored here, which makes it available
// as UART.Parity.
static const zk_rom_map_elem_t uart_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___del__), ZK_ROM_PTR(&uart_deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_deinit), ZK_ROM_PTR(&uart_deinit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___enter__), ZK_ROM_PTR(&uart_enter_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___exit__), ZK_ROM_PTR(&uart_exit_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_read), ZK_ROM_PTR(&zk_stream_read_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readline), ZK_ROM_PTR(&zk_stream_unbuffered_readline_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_readinto), ZK_ROM_PTR(&zk_stream_readinto_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_write), ZK_ROM_PTR(&zk_stream_write_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_reset_input_buffer), ZK_ROM_PTR(&uart_reset_input_buffer_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_baudrate), ZK_ROM_PTR(&uart_baudrate_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_in_waiting), ZK_ROM_PTR(&uart_in_waiting_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_timeout), ZK_ROM_PTR(&uart_timeout_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_Parity), ZK_ROM_PTR(&busio_uart_parity_type)},
};
static ZK_DEFINE_CONST_DICT(uart_locals, uart_locals_table);

// Filled by position: the name that identifies the protocol, then read, write and ioctl. The name
// lets code that finds a record in the slot tell which protocol it is.
static const zk_stream_p_t uart_stream_p = {
    ZK_QSTR_protocol_stream, uart_stream_read, uart_stream_write, uart_stream_ioctl, 0, 0, 0, 0,
};

// Iterating over a UART yields lines by way of the unbuffered stream iterator. The accessor flag
// is there for baudrate, in_waiting and timeout.
ZK_DEFINE_CONST_OBJ_TYPE(busio_uart_type, ZK_QSTR_UART, ZK_TYPE_FLAG_ITER_IS_STREAM | ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
    make_new, uart_make_new, iter, zk_stream_unbuffered_iter,
    protocol, &uart_stream_p, locals_dict, &uart_locals);

// ---- module ----
static const zk_rom_map_elem_t busio_module_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_busio)},
    {ZK_ROM_QSTR(ZK_QSTR_I2C), ZK_ROM_PTR(&busio_i2c_type)},
    {ZK_ROM_QSTR(ZK_QSTR_SPI), ZK_ROM_PTR(&busio_spi_type)},
    {ZK_ROM_QSTR(ZK_QSTR_UART), ZK_ROM_PTR(&busio_uart_type)},
};
static ZK_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

// A const object at namespace scope has internal linkage in C++. This declaration gives the
// definition below external linkage, so that other files can refer to it.
extern const zk_obj_module_t busio_module;
const zk_obj_module_t busio_module = {{&zk_type_module}, (zk_obj_dict_t *)&busio_module_globals};
ZK_REGISTER_BOARD_MODULE(ZK_QSTR_busio, busio_module);
