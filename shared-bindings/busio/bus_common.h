// The Python layer the hardware and software buses (busio, bitbangio) share: the deinit and
// lock checks and the arguments of the transfer methods.
#pragma once
#include "py/obj.h"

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
