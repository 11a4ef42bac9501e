// The Python layer shared by the hardware and software buses.
#include "shared-bindings/busio/bus_common.h"
#include "py/binary.h"
#include "py/runtime.h"

// The default end of a slice: past the end of any buffer.
#define BUSIO_MAX_END 2147483647

// Does not return, and busio_object::checked relies on that: it hands out the object pointer right
// after this call with no further test.
void busio_raise_deinited(void) {
    zk_raise_ValueError(ZK_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

// The methods call this through locked() before they parse their arguments, so a call with bad
// arguments on an unlocked bus reports the missing lock.
void busio_require_lock(bool has) {
    if (!has) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("Function requires lock"));
    }
}

// Only the I2C methods use this. The SPI ports return a bool, and their methods raise OSError 5
// themselves.
void busio_check_errno(uint8_t err) {
    if (err != 0) {
        zk_raise_OSError(err);
    }
}

// A buffer argument as bytes between the element offsets start and end (negative ones
// count from the end; both are clamped to the buffer; an end before the start is empty).
static void buffer_slice(const zk_buffer_info_t *bi, zk_int_t start, zk_int_t end, uint8_t **data, size_t *len) {
    // Offsets count elements, not bytes. For a buffer of five 2-byte elements with start=-2 and
    // the default end, start becomes 3 and end is cut to 5, giving byte offset 6 and length 4.
    size_t esize = zk_binary_get_size('@', (char)bi->typecode, NULL);
    if (esize == 0) {
        // A size of zero would divide by zero below, so such a buffer is treated as bytes.
        esize = 1;
    }
    zk_int_t n = (zk_int_t)(bi->len / esize);
    // Negative offsets are made relative to the end first and clamped afterwards: with n = 5, -2
    // becomes 3, while -9 becomes -4 and then 0.
    if (start < 0) start += n;
    if (end < 0) end += n;
    if (start < 0) start = 0;
    if (start > n) start = n;
    if (end < 0) end = 0;
    if (end > n) end = n;
    // Keeps the subtraction below from going negative and wrapping to a huge size_t: start=4,
    // end=2 gives an empty slice at 4.
    if (end < start) end = start;
    *data = (uint8_t *)bi->buf + (size_t)start * esize;
    *len = (size_t)(end - start) * esize;
}

// The one-buffer methods take a leading part of this table: the I2C ones from the address,
// the SPI ones from the buffer; only readinto takes write_value.
enum { ARG_address, ARG_buffer, ARG_start, ARG_end, ARG_write_value };
// The order must match the enum above, which indexes the parsed values. write_value stands last so
// that methods without it just parse a shorter count.
static const zk_arg_t one_buffer_args[] = {
    {ZK_QSTR_address, ZK_ARG_REQUIRED | ZK_ARG_INT, {.u_int = 0}},
    {ZK_QSTR_buffer, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
    {ZK_QSTR_start, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 0}},
    {ZK_QSTR_end, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = BUSIO_MAX_END}},
    {ZK_QSTR_write_value, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 0}},
};

// The two-buffer methods: the I2C one from the address, the SPI one from out_buffer.
enum { ARG2_address, ARG2_out_buffer, ARG2_in_buffer, ARG2_out_start, ARG2_out_end, ARG2_in_start, ARG2_in_end };
static const zk_arg_t two_buffer_args[] = {
    {ZK_QSTR_address, ZK_ARG_REQUIRED | ZK_ARG_INT, {.u_int = 0}},
    {ZK_QSTR_out_buffer, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
    {ZK_QSTR_in_buffer, ZK_ARG_REQUIRED | ZK_ARG_OBJ, {.u_obj = ZK_OBJ_NULL}},
    {ZK_QSTR_out_start, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 0}},
    {ZK_QSTR_out_end, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = BUSIO_MAX_END}},
    {ZK_QSTR_in_start, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 0}},
    {ZK_QSTR_in_end, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = BUSIO_MAX_END}},
};

void busio_transfer_args(busio_transfer_kind_t kind, size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args,
                         busio_transfer_t *t) {
    // Values land at their table index whichever part of the table is parsed.
    zk_arg_val_t vals[ZK_ARRAY_SIZE(two_buffer_args)];
    // Relies on the order of busio_transfer_kind_t, where the I2C kinds come first. A new kind
    // must be put on the right side of WRITETO_THEN_READFROM.
    size_t first = kind <= BUSIO_I2C_WRITETO_THEN_READFROM ? 0 : 1;
    t->out = t->in = NULL;
    t->out_len = t->in_len = 0;
    t->write_value = 0;
    if (kind == BUSIO_I2C_WRITETO_THEN_READFROM || kind == BUSIO_SPI_WRITE_READINTO) {
        // Skips self. For SPI, first is 1, so six entries are parsed from out_buffer on and stored
        // from vals[1], where the ARG2_ indexes expect them.
        zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZK_ARRAY_SIZE(two_buffer_args) - first,
                         two_buffer_args + first, vals + first);
        zk_buffer_info_t obi, ibi;
        zk_get_buffer_raise(vals[ARG2_out_buffer].u_obj, &obi, ZK_BUFFER_READ);
        // The buffer to be filled is requested as writable, the one to be sent only as readable.
        zk_get_buffer_raise(vals[ARG2_in_buffer].u_obj, &ibi, ZK_BUFFER_WRITE);
        buffer_slice(&obi, vals[ARG2_out_start].u_int, vals[ARG2_out_end].u_int, &t->out, &t->out_len);
        buffer_slice(&ibi, vals[ARG2_in_start].u_int, vals[ARG2_in_end].u_int, &t->in, &t->in_len);
        if (kind == BUSIO_I2C_WRITETO_THEN_READFROM) {
            // Only the read part must be non-empty; an empty out slice is accepted.
            zk_arg_validate_length_min(t->in_len, 1, ZK_QSTR_in_buffer);
        } else if (t->out_len != t->in_len) {
            // SPI exchanges a byte in for each byte out, and the port gets a single length. The
            // comparison is in bytes, so two 2-byte elements match four single bytes.
            zk_raise_ValueError(ZK_ERROR_TEXT("buffer slices must be of equal length"));
        }
    } else {
        // ARG_write_value is 4, the number of entries before it. That leaves address to end for
        // I2C, three entries for an SPI write and four for readinto.
        size_t count = kind == BUSIO_SPI_READINTO ? ZK_ARRAY_SIZE(one_buffer_args) : (size_t)ARG_write_value;
        zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, count - first, one_buffer_args + first, vals + first);
        bool reading = kind == BUSIO_I2C_READFROM_INTO || kind == BUSIO_SPI_READINTO;
        zk_buffer_info_t bi;
        zk_get_buffer_raise(vals[ARG_buffer].u_obj, &bi, reading ? ZK_BUFFER_WRITE : ZK_BUFFER_READ);
        buffer_slice(&bi, vals[ARG_start].u_int, vals[ARG_end].u_int, reading ? &t->in : &t->out,
                           reading ? &t->in_len : &t->out_len);
        if (kind == BUSIO_I2C_READFROM_INTO) {
            zk_arg_validate_length_min(t->in_len, 1, ZK_QSTR_buffer);
        } else if (kind == BUSIO_SPI_READINTO) {
            // The cast keeps the low eight bits, so 0x1FF is sent as 0xFF.
            t->write_value = (uint8_t)vals[ARG_write_value].u_int;
        }
    }
    // For SPI, vals[0] was never filled in, so it must not be read.
    t->address = first == 0 ? vals[ARG_address].u_int : 0;
}

void busio_spi_configure_args(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args, busio_spi_config_t *c) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const zk_arg_t allowed[] = {
        {ZK_QSTR_baudrate, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 100000}},
        {ZK_QSTR_polarity, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 0}},
        {ZK_QSTR_phase, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 0}},
        {ZK_QSTR_bits, ZK_ARG_KW_ONLY | ZK_ARG_INT, {.u_int = 8}},
    };
    zk_arg_val_t args[ZK_ARRAY_SIZE(allowed)];
    // Omitted settings take the table's defaults, not the bus's previous values:
    // configure(baudrate=...) alone puts polarity and phase back to 0 and bits to 8.
    zk_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZK_ARRAY_SIZE(allowed), allowed, args);
    // The range is checked before narrowing; otherwise 257 would pass as 1.
    c->polarity = (uint8_t)zk_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, ZK_QSTR_polarity);
    c->phase = (uint8_t)zk_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, ZK_QSTR_phase);
    c->bits = (uint8_t)zk_arg_validate_int_range(args[ARG_bits].u_int, 8, 9, ZK_QSTR_bits);
    // Left signed and at full width so that the port's own check can still see a negative value.
    c->baudrate = args[ARG_baudrate].u_int;
}
