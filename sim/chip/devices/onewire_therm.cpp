// The 1-Wire thermometer model at the level of reset pulses and time slots: ROM commands
// (read, match, skip, search) and the convert / scratchpad function commands.
#include "sim/chip/devices/devices.h"
#include <string.h>

enum : uint8_t {
    ST_IDLE,          // waiting for a reset
    ST_ROM_CMD,       // receiving the ROM command
    ST_READ_ROM,      // sending the 8 ROM bytes
    ST_MATCH_ROM,     // receiving 8 ROM bytes to compare
    ST_SEARCH,        // taking part in a search
    ST_FUNC_CMD,      // selected: receiving a function command
    ST_SEND_SCRATCH,  // sending the scratchpad
    ST_WRITE_SCRATCH, // receiving alarm high, alarm low, configuration
    ST_CONVERTING,    // read slots report the conversion as done
};

uint8_t sim_crc8_onewire(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t b = data[i];
        for (int k = 0; k < 8; k++) {
            uint8_t mix = (uint8_t)((crc ^ b) & 1u);
            crc >>= 1;
            if (mix) {
                crc ^= 0x8C;
            }
            b >>= 1;
        }
    }
    return crc;
}

static void latch_temperature(sim_onewire_therm_t *d) {
    d->scratch[0] = (uint8_t)d->temp_sixteenths;
    d->scratch[1] = (uint8_t)((uint16_t)d->temp_sixteenths >> 8);
    d->scratch[8] = sim_crc8_onewire(d->scratch, 8);
}

void sim_onewire_therm_init(sim_onewire_therm_t *d, uint64_t serial48, int16_t temp_sixteenths) {
    memset(d, 0, sizeof(*d));
    d->rom[0] = 0x28;
    for (int i = 0; i < 6; i++) {
        d->rom[1 + i] = (uint8_t)(serial48 >> (8 * i));
    }
    d->rom[7] = sim_crc8_onewire(d->rom, 7);
    static const uint8_t power_up[8] = {0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10};
    memcpy(d->scratch, power_up, 8);   // 85 degC until the first conversion
    d->scratch[8] = sim_crc8_onewire(d->scratch, 8);
    d->temp_sixteenths = temp_sixteenths;
}

void sim_onewire_therm_set(sim_onewire_therm_t *d, int16_t temp_sixteenths) {
    d->temp_sixteenths = temp_sixteenths;
}

bool sim_onewire_reset(sim_onewire_therm_t *d) {
    d->state = ST_ROM_CMD;
    d->shift = 0;
    d->nbits = 0;
    d->byte_index = 0;
    d->selected = false;
    return true;
}

static void begin_send(sim_onewire_therm_t *d, uint8_t state) {
    d->state = state;
    d->byte_index = 0;
    d->nbits = 0;
}

static void begin_receive(sim_onewire_therm_t *d, uint8_t state) {
    d->state = state;
    d->byte_index = 0;
    d->nbits = 0;
    d->shift = 0;
}

// The next bit of `bytes` to send, least significant first; true when all are sent.
static bool send_bit(sim_onewire_therm_t *d, const uint8_t *bytes, uint8_t count, bool *bit) {
    *bit = (bytes[d->byte_index] >> d->nbits) & 1u;
    if (++d->nbits == 8) {
        d->nbits = 0;
        d->byte_index++;
    }
    return d->byte_index >= count;
}

// Collects a received bit; true when a whole byte is in `shift`.
static bool receive_bit(sim_onewire_therm_t *d, bool written) {
    d->shift = (uint8_t)((d->shift >> 1) | (written ? 0x80 : 0));
    if (++d->nbits == 8) {
        d->nbits = 0;
        return true;
    }
    return false;
}

static void rom_command(sim_onewire_therm_t *d, uint8_t cmd) {
    switch (cmd) {
        case 0x33: begin_send(d, ST_READ_ROM); break;
        case 0x55: begin_receive(d, ST_MATCH_ROM); d->selected = true; break;
        case 0xCC: begin_receive(d, ST_FUNC_CMD); d->selected = true; break;
        case 0xF0: d->state = ST_SEARCH; d->search_bit = 0; d->search_phase = 0; break;
        default: d->state = ST_IDLE; break;
    }
}

static void function_command(sim_onewire_therm_t *d, uint8_t cmd) {
    switch (cmd) {
        case 0x44: latch_temperature(d); d->state = ST_CONVERTING; break;
        case 0xBE: begin_send(d, ST_SEND_SCRATCH); break;
        case 0x4E: begin_receive(d, ST_WRITE_SCRATCH); break;
        default: d->state = ST_IDLE; break;
    }
}

bool sim_onewire_peek(const sim_onewire_therm_t *d) {
    sim_onewire_therm_t copy = *d;   // a small record: run the slot on a copy
    return sim_onewire_slot(&copy, true);
}

bool sim_onewire_slot(sim_onewire_therm_t *d, bool written) {
    bool out = true;   // released: the line reads what the controller wrote
    switch (d->state) {
        case ST_ROM_CMD:
            if (receive_bit(d, written)) {
                rom_command(d, d->shift);
            }
            break;
        case ST_READ_ROM:
            if (send_bit(d, d->rom, 8, &out)) {
                begin_receive(d, ST_FUNC_CMD);
                d->selected = true;
            }
            break;
        case ST_MATCH_ROM:
            if (receive_bit(d, written)) {
                if (d->shift != d->rom[d->byte_index]) {
                    d->state = ST_IDLE;   // another device is addressed
                    d->selected = false;
                } else if (++d->byte_index == 8) {
                    begin_receive(d, ST_FUNC_CMD);
                }
            }
            break;
        case ST_SEARCH: {
            bool bit = (d->rom[d->search_bit / 8] >> (d->search_bit % 8)) & 1u;
            if (d->search_phase == 0) {
                out = bit;
                d->search_phase = 1;
            } else if (d->search_phase == 1) {
                out = !bit;
                d->search_phase = 2;
            } else {
                d->search_phase = 0;
                if (written != bit) {
                    d->state = ST_IDLE;   // the search went the other way
                } else if (++d->search_bit == 64) {
                    begin_receive(d, ST_FUNC_CMD);
                    d->selected = true;
                }
            }
            break;
        }
        case ST_FUNC_CMD:
            if (receive_bit(d, written)) {
                function_command(d, d->shift);
            }
            break;
        case ST_SEND_SCRATCH:
            if (send_bit(d, d->scratch, 9, &out)) {
                d->state = ST_IDLE;
            }
            break;
        case ST_WRITE_SCRATCH:
            if (receive_bit(d, written)) {
                d->scratch[2 + d->byte_index] = d->shift;
                if (++d->byte_index == 3) {
                    d->scratch[8] = sim_crc8_onewire(d->scratch, 8);
                    d->state = ST_IDLE;
                }
            }
            break;
        case ST_CONVERTING:   // conversions finish at once: read slots see 1 (done)
        case ST_IDLE:
        default:
            break;
    }
    return out && written;
}
