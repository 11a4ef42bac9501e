// The Python layer the bus bindings share: the deinit and lock checks, the context-manager
// and lock methods (busio, bitbangio, onewireio, touchio), the I2C scan and the arguments of
// the transfer methods (busio, bitbangio).
#pragma once
#include "py/obj.h"

ZK_NORETURN void busio_raise_deinited(void);
// RuntimeError unless the caller holds the bus lock.
void busio_require_lock(bool has);
// OSError for an I2C transfer's errno value (0 is success).
void busio_check_errno(uint8_t err);

// The methods of an object that is unusable once deinitialised: the checked pointer and the
// method objects of deinit (also __del__), __enter__ and __exit__.
template <typename T, bool (*Deinited)(T *), void (*Deinit)(T *)>
struct busio_object {
    static T *checked(zk_obj_t self_in) {
        T *self = (T *)ZK_OBJ_TO_PTR(self_in);
        if (Deinited(self)) {
            busio_raise_deinited();
        }
        return self;
    }
    static zk_obj_t deinit(zk_obj_t self_in) {
        Deinit((T *)ZK_OBJ_TO_PTR(self_in));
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
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(deinit_obj, deinit);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(enter_obj, enter);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(exit_obj, 4, 4, exit);
};

// A bus besides: the pointer of a locked bus and the method objects of try_lock and unlock.
template <typename T, bool (*Deinited)(T *), void (*Deinit)(T *), bool (*TryLock)(T *), bool (*HasLock)(T *),
          void (*Unlock)(T *)>
struct busio_lockable : busio_object<T, Deinited, Deinit> {
    using busio_object<T, Deinited, Deinit>::checked;
    static T *locked(zk_obj_t self_in) {
        T *self = checked(self_in);
        busio_require_lock(HasLock(self));
        return self;
    }
    static zk_obj_t try_lock(zk_obj_t self_in) {
        return ZK_OBJ_NEW_BOOL(TryLock(checked(self_in)));
    }
    static zk_obj_t unlock(zk_obj_t self_in) {
        Unlock(checked(self_in));
        return zk_const_none;
    }
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(try_lock_obj, try_lock);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(unlock_obj, unlock);
};

// An I2C bus besides: the method objects of probe() and scan() over the port's probe of one
// address (scan lists the 7-bit addresses that answer).
template <typename T, bool (*Deinited)(T *), void (*Deinit)(T *), bool (*TryLock)(T *), bool (*HasLock)(T *),
          void (*Unlock)(T *), bool (*Probe)(T *, uint8_t)>
struct busio_i2c_lockable : busio_lockable<T, Deinited, Deinit, TryLock, HasLock, Unlock> {
    using busio_lockable<T, Deinited, Deinit, TryLock, HasLock, Unlock>::locked;
    static zk_obj_t probe(zk_obj_t self_in, zk_obj_t addr_in) {
        T *self = locked(self_in);
        return ZK_OBJ_NEW_BOOL(Probe(self, (uint8_t)zk_obj_get_int(addr_in)));
    }
    static zk_obj_t scan(zk_obj_t self_in) {
        T *self = locked(self_in);
        zk_obj_t list = zk_obj_new_list(0, NULL);
        for (int addr = 0x08; addr <= 0x77; addr++) {
            if (Probe(self, (uint8_t)addr)) {
                zk_obj_list_append(list, ZK_OBJ_NEW_SMALL_INT(addr));
            }
        }
        return list;
    }
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_2(probe_obj, probe);
    static constexpr ZK_DEFINE_CONST_FUN_OBJ_1(scan_obj, scan);
};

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
