// The Python layer the bus bindings share: the deinit and lock checks, the context-manager
// and lock methods (busio, bitbangio, onewireio, touchio) and the I2C and SPI methods with
// their arguments (busio, bitbangio). A binding describes its port in a struct (Port) and
// keeps only what differs: the object record, the constructor and the port calls. The Port
// goes in an unnamed namespace: the methods are made once per Port type, and two files'
// ports of the same name would otherwise be merged into one at link time.
#pragma once
#include "py/runtime.h"

ZK_NORETURN void busio_raise_deinited(void);
// RuntimeError unless the caller holds the bus lock.
void busio_require_lock(bool has);
// OSError for an I2C transfer's errno value (0 is success).
void busio_check_errno(uint8_t err);

// The transfer methods and their arguments (after self):
typedef enum {
    BUSIO_I2C_READFROM_INTO,          // address, buffer, *, start, end; at least one byte
    BUSIO_I2C_WRITETO,                // address, buffer, *, start, end
    BUSIO_I2C_WRITETO_THEN_READFROM,  // address, out_buffer, in_buffer, *, out_start, out_end,
                                      // in_start, in_end; at least one byte in
    BUSIO_SPI_WRITE,                  // buffer, *, start, end
    BUSIO_SPI_READINTO,               // buffer, *, start, end, write_value
    BUSIO_SPI_WRITE_READINTO,         // out_buffer, in_buffer, *, out_start, out_end, in_start,
                                      // in_end; slices of equal length
} busio_transfer_kind_t;

// A transfer's arguments: the slice sent (out), the slice filled (in), the address (I2C) and
// the byte sent while reading (SPI readinto). A one-buffer read fills in, a write sends out.
typedef struct {
    uint8_t *out, *in;
    size_t out_len, in_len;
    zk_int_t address;
    uint8_t write_value;
} busio_transfer_t;

// Parses pos_args[1:] and kw_args for the method, takes the buffer slices and checks them.
void busio_transfer_args(busio_transfer_kind_t kind, size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args,
                         busio_transfer_t *t);

// SPI configure(): the keyword-only baudrate, polarity, phase and bits, with polarity and
// phase checked to be 0-1 and bits 8-9; each bus checks the baudrate against its own range.
typedef struct {
    zk_int_t baudrate;
    uint8_t polarity, phase, bits;
} busio_spi_config_t;

void busio_spi_configure_args(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args, busio_spi_config_t *c);

// The methods of an object that is unusable once deinitialised. Port: obj_t, and
// deinited(obj_t *) and deinit(obj_t *).
template <typename Port>
struct busio_object {
    using T = typename Port::obj_t;
    static T *checked(zk_obj_t self_in) {
        T *self = (T *)ZK_OBJ_TO_PTR(self_in);
        if (Port::deinited(self)) {
            busio_raise_deinited();
        }
        return self;
    }
    static zk_obj_t deinit(zk_obj_t self_in) {
        Port::deinit((T *)ZK_OBJ_TO_PTR(self_in));
        return zk_const_none;
    }
    static zk_obj_t enter(zk_obj_t self_in) {
        checked(self_in);
        return self_in;
    }
    static zk_obj_t exit(size_t n_args, const zk_obj_t *args) {
        (void)n_args;
        return deinit(args[0]);
    }
    // deinit also serves as __del__ where the object has a finaliser.
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(deinit_obj, deinit);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(enter_obj, enter);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(exit_obj, 4, 4, exit);
};

// A bus besides: the pointer of a locked bus, try_lock and unlock. Port adds try_lock,
// has_lock and unlock (of obj_t *).
template <typename Port>
struct busio_lockable : busio_object<Port> {
    using T = typename Port::obj_t;
    using busio_object<Port>::checked;
    static T *locked(zk_obj_t self_in) {
        T *self = checked(self_in);
        busio_require_lock(Port::has_lock(self));
        return self;
    }
    static zk_obj_t try_lock(zk_obj_t self_in) {
        return ZK_OBJ_NEW_BOOL(Port::try_lock(checked(self_in)));
    }
    static zk_obj_t unlock(zk_obj_t self_in) {
        Port::unlock(checked(self_in));
        return zk_const_none;
    }
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(try_lock_obj, try_lock);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(unlock_obj, unlock);
};

// An I2C bus: probe, scan (the 7-bit addresses that answer), readfrom_into, writeto and
// writeto_then_readfrom. Port adds probe(self, addr) and the transfers, which return an errno
// value: read(self, addr, in, len), write(self, addr, out, len) and
// write_read(self, addr, out, out_len, in, in_len) (no stop between the two).
template <typename Port>
struct busio_i2c_methods : busio_lockable<Port> {
    using T = typename Port::obj_t;
    using busio_lockable<Port>::locked;
    static zk_obj_t probe(zk_obj_t self_in, zk_obj_t addr_in) {
        T *self = locked(self_in);
        return ZK_OBJ_NEW_BOOL(Port::probe(self, (uint8_t)zk_obj_get_int(addr_in)));
    }
    static zk_obj_t scan(zk_obj_t self_in) {
        T *self = locked(self_in);
        zk_obj_t list = zk_obj_new_list(0, NULL);
        for (int addr = 0x08; addr <= 0x77; addr++) {
            if (Port::probe(self, (uint8_t)addr)) {
                zk_obj_list_append(list, ZK_OBJ_NEW_SMALL_INT(addr));
            }
        }
        return list;
    }
    static zk_obj_t readfrom_into(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
        T *self = locked(pos_args[0]);
        busio_transfer_t t;
        busio_transfer_args(BUSIO_I2C_READFROM_INTO, n_args, pos_args, kw_args, &t);
        busio_check_errno(Port::read(self, (uint16_t)t.address, t.in, t.in_len));
        return zk_const_none;
    }
    static zk_obj_t writeto(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
        T *self = locked(pos_args[0]);
        busio_transfer_t t;
        busio_transfer_args(BUSIO_I2C_WRITETO, n_args, pos_args, kw_args, &t);
        busio_check_errno(Port::write(self, (uint16_t)t.address, t.out, t.out_len));
        return zk_const_none;
    }
    static zk_obj_t writeto_then_readfrom(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
        T *self = locked(pos_args[0]);
        busio_transfer_t t;
        busio_transfer_args(BUSIO_I2C_WRITETO_THEN_READFROM, n_args, pos_args, kw_args, &t);
        busio_check_errno(Port::write_read(self, (uint16_t)t.address, t.out, t.out_len, t.in, t.in_len));
        return zk_const_none;
    }
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_2(probe_obj, probe);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(scan_obj, scan);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_KW(readfrom_into_obj, 1, readfrom_into);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_KW(writeto_obj, 1, writeto);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_KW(writeto_then_readfrom_obj, 1, writeto_then_readfrom);
};

// An SPI bus: configure, write, readinto and write_readinto. Port adds
// configure(self, baudrate, polarity, phase, bits), which checks the baudrate against the
// bus's range, and the transfers, called only with at least one byte and returning false on a
// failure (OSError EIO): write(self, out, len), read(self, in, len, write_value) and
// transfer(self, out, in, len).
template <typename Port>
struct busio_spi_methods : busio_lockable<Port> {
    using T = typename Port::obj_t;
    using busio_lockable<Port>::locked;
    static zk_obj_t configure(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
        T *self = locked(pos_args[0]);
        busio_spi_config_t c;
        busio_spi_configure_args(n_args, pos_args, kw_args, &c);
        Port::configure(self, c.baudrate, c.polarity, c.phase, c.bits);
        return zk_const_none;
    }
    static zk_obj_t write(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
        T *self = locked(pos_args[0]);
        busio_transfer_t t;
        busio_transfer_args(BUSIO_SPI_WRITE, n_args, pos_args, kw_args, &t);
        if (t.out_len > 0 && !Port::write(self, t.out, t.out_len)) {
            zk_raise_OSError(5);
        }
        return zk_const_none;
    }
    static zk_obj_t readinto(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
        T *self = locked(pos_args[0]);
        busio_transfer_t t;
        busio_transfer_args(BUSIO_SPI_READINTO, n_args, pos_args, kw_args, &t);
        if (t.in_len > 0 && !Port::read(self, t.in, t.in_len, t.write_value)) {
            zk_raise_OSError(5);
        }
        return zk_const_none;
    }
    static zk_obj_t write_readinto(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
        T *self = locked(pos_args[0]);
        busio_transfer_t t;
        busio_transfer_args(BUSIO_SPI_WRITE_READINTO, n_args, pos_args, kw_args, &t);
        if (t.out_len > 0 && !Port::transfer(self, t.out, t.in, t.out_len)) {
            zk_raise_OSError(5);
        }
        return zk_const_none;
    }
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_KW(configure_obj, 1, configure);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_KW(write_obj, 1, write);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_KW(readinto_obj, 1, readinto);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_KW(write_readinto_obj, 1, write_readinto);
};
