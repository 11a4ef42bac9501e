// A 32-bit peripheral register. On the chip it is a plain volatile word; on the simulated
// chip every read and write goes to the model of the block that owns the address, so the
// driver code reads exactly as it does over the real registers.
#pragma once
#include <stdint.h>

#if TOVRIN_SIM
struct mxc_reg_t;
uint32_t sim_mmio_read(const mxc_reg_t *reg);
void sim_mmio_write(mxc_reg_t *reg, uint32_t value);

struct mxc_reg_t {
    uint32_t raw;   // storage for the model; drivers never touch it directly
    operator uint32_t() const { return sim_mmio_read(this); }
    mxc_reg_t &operator=(uint32_t v) { sim_mmio_write(this, v); return *this; }
    mxc_reg_t &operator=(const mxc_reg_t &o) { sim_mmio_write(this, sim_mmio_read(&o)); return *this; }
    mxc_reg_t &operator|=(uint32_t v) { return *this = sim_mmio_read(this) | v; }
    mxc_reg_t &operator&=(uint32_t v) { return *this = sim_mmio_read(this) & v; }
    mxc_reg_t &operator^=(uint32_t v) { return *this = sim_mmio_read(this) ^ v; }
};
static_assert(sizeof(mxc_reg_t) == 4, "a register is one word");
#else
typedef volatile uint32_t mxc_reg_t;
#endif

// Unused gaps in a register block keep the hardware's offsets.
typedef uint32_t mxc_reg_reserved_t;
