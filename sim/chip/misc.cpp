// The random generator and the debug UART console of the chip model.
#include "sim/chip/chip.h"

// xorshift64* over the board's state: deterministic for a given seed (virtual time tests),
// seeded from the host at creation otherwise.
uint32_t sim_trng_next(void) {
    uint64_t x = sim_board->trng_state;
    if (x == 0) {
        x = 0x9E3779B97F4A7C15ull;
    }
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    sim_board->trng_state = x;
    return (uint32_t)((x * 0x2545F4914F6CDD1Dull) >> 32);
}

void sim_stop_on_output(void);

size_t sim_console_write(const uint8_t *data, size_t len) {
    if (len > 0) {
        sim_stop_on_output();
    }
    size_t done = 0;
    while (done < len) {
        size_t n = sim_ring_put(&sim_board->uart_tx, data + done, len - done);
        done += n;
        if (n == 0) {
            // The outside is not reading: wait for room without letting board time pass.
            uint32_t seq = __atomic_load_n(&sim_board->uart_tx.seq, __ATOMIC_ACQUIRE);
            if (sim_ring_space(&sim_board->uart_tx) == 0) {
                sim_futex_wait(&sim_board->uart_tx.seq, seq, 10000000ull);
            }
        }
    }
    return done;
}

int sim_console_read(void) {
    uint8_t c;
    if (sim_ring_get(&sim_board->uart_rx, &c, 1) == 1) {
        return c;
    }
    return -1;
}

size_t sim_console_available(void) {
    return sim_ring_count(&sim_board->uart_rx);
}

const sim_model_t sim_model_uart_console = {"uart_console", 0, 0, NULL, NULL, NULL, NULL, NULL};
