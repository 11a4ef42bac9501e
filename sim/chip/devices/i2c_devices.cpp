// The I2C device models: a temperature and humidity sensor and a serial EEPROM.
#include "sim/chip/devices/devices.h"
#include <string.h>

// Models two I2C targets as plain records that a bus driver steps through start, byte and stop
// calls, with the target's kind picking the behaviour at each step. A start prepares for a
// register pointer or memory address, written bytes set it and then carry data, and reads continue
// from wherever it was left, so a write of the address followed by a read start gives random
// access. Time enters only through the start and stop calls.
static void sensor_convert(sim_i2c_sensor_t *s) {
    s->regs[2] = (uint8_t)((uint16_t)s->temp_centi >> 8);
    s->regs[3] = (uint8_t)s->temp_centi;
    s->regs[4] = (uint8_t)(s->humid_centi >> 8);
    s->regs[5] = (uint8_t)s->humid_centi;
    s->regs[1] &= ~1u;
    s->regs[6] |= 1u;
}

void sim_i2c_target_init(sim_i2c_target_t *t, sim_i2c_kind kind, uint8_t addr) {
    memset(t, 0, sizeof(*t));
    t->kind = kind;
    t->addr = addr;
    if (kind == sim_i2c_kind::sensor) {
        t->u.sensor.temp_centi = 2150;
        t->u.sensor.humid_centi = 4000;
        t->u.sensor.regs[0] = SIM_SENSOR_ID;
        // Fills the result registers at once, so a read before any conversion is started sees
        // 21.50 degC (2150 is 0x0866, stored as 0x08, 0x66) and the ready bit.
        sensor_convert(&t->u.sensor);
    } else if (kind == sim_i2c_kind::eeprom) {
        memset(t->u.eeprom.mem, 0xFF, sizeof(t->u.eeprom.mem));
    }
}

// Changes only the pending values; the registers keep the old reading until a conversion copies
// them.
void sim_i2c_sensor_set(sim_i2c_target_t *t, int16_t temp_centi, uint16_t humid_centi) {
    t->u.sensor.temp_centi = temp_centi;
    t->u.sensor.humid_centi = humid_centi;
}

bool sim_i2c_target_start(sim_i2c_target_t *t, bool read, uint64_t now_ns) {
    t->reading = read;
    if (t->kind == sim_i2c_kind::eeprom) {
        sim_i2c_eeprom_t *e = &t->u.eeprom;
        if (now_ns < e->busy_until_ns) {
            return false;   // inside its write cycle the memory does not answer
        }
        e->addr_bytes_seen = 0;
        e->wrote = false;
    } else if (t->kind == sim_i2c_kind::sensor && !read) {
        t->u.sensor.ptr = 0xFF;   // the first byte written is the register pointer
    }
    return t->kind != sim_i2c_kind::none;
}

bool sim_i2c_target_write(sim_i2c_target_t *t, uint8_t byte) {
    if (t->kind == sim_i2c_kind::sensor) {
        sim_i2c_sensor_t *s = &t->u.sensor;
        if (s->ptr == 0xFF) {
            if (byte >= SIM_SENSOR_REGS) {
                return false;
            }
            s->ptr = byte;
            return true;
        }
        // Bytes for other registers are acknowledged and dropped, but still advance the pointer.
        if (s->ptr == 1) {   // only the control register is writable
            s->regs[1] = byte;
            if (byte & 1u) {
                sensor_convert(s);
            }
        }
        s->ptr = (uint8_t)((s->ptr + 1) % SIM_SENSOR_REGS);
        return true;
    }
    if (t->kind == sim_i2c_kind::eeprom) {
        sim_i2c_eeprom_t *e = &t->u.eeprom;
        if (e->addr_bytes_seen < 2) {
            // The second byte pushes older bits out of the 12-bit mask: 0x12 then 0x34 gives
            // 0x234, whatever the address was before.
            e->addr = (uint16_t)(((e->addr << 8) | byte) & (SIM_EEPROM_SIZE - 1));
            e->addr_bytes_seen++;
            return true;
        }
        e->mem[e->addr] = byte;
        // The address counter rolls over inside the page.
        e->addr = (uint16_t)((e->addr & ~(SIM_EEPROM_PAGE - 1)) | ((e->addr + 1) & (SIM_EEPROM_PAGE - 1)));
        e->wrote = true;
        return true;
    }
    return false;
}

uint8_t sim_i2c_target_read(sim_i2c_target_t *t) {
    if (t->kind == sim_i2c_kind::sensor) {
        sim_i2c_sensor_t *s = &t->u.sensor;
        if (s->ptr >= SIM_SENSOR_REGS) {
            s->ptr = 0;
        }
        uint8_t v = s->regs[s->ptr];
        s->ptr = (uint8_t)((s->ptr + 1) % SIM_SENSOR_REGS);
        return v;
    }
    if (t->kind == sim_i2c_kind::eeprom) {
        sim_i2c_eeprom_t *e = &t->u.eeprom;
        uint8_t v = e->mem[e->addr];
        e->addr = (uint16_t)((e->addr + 1) & (SIM_EEPROM_SIZE - 1));
        return v;
    }
    return 0xFF;
}

void sim_i2c_target_stop(sim_i2c_target_t *t, uint64_t now_ns) {
    // Address-only writes and reads leave the memory ready, since only stored data starts the busy
    // period.
    if (t->kind == sim_i2c_kind::eeprom && t->u.eeprom.wrote) {
        t->u.eeprom.wrote = false;
        t->u.eeprom.busy_until_ns = now_ns + 5000000u;
    }
}
