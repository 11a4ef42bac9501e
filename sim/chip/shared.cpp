// Pieces of the board record used by both sides: byte rings, the lock, futex waits,
// extension areas.
#include "sim/chip/board.h"
#include <linux/futex.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// Provides the primitives with which two sides sharing a board record exchange bytes, exclude each
// other and sleep. A ring takes one producer, which moves head, and one consumer, which moves
// tail; each publishes its index with a release store, then bumps seq and wakes the waiters. A
// waiter reads seq before it tests the ring and passes that value to sim_futex_wait, so a change
// in between ends the wait at once. Extension areas are handed out under the board's spin lock.
const char *sim_reset_cause_name(uint32_t cause) {
    switch (cause) {
        case SIM_RESET_POWER_ON: return "power_on";
        case SIM_RESET_PIN: return "reset_pin";
        case SIM_RESET_SYSTEM: return "system_reset";
        case SIM_RESET_LOCKUP: return "lockup";
        case SIM_RESET_BROWNOUT: return "brownout";
        default: return "none";
    }
}

// The indices run freely and are masked only on access, which tells a full ring (difference
// SIM_RING_SIZE) from an empty one (difference 0).
size_t sim_ring_count(const sim_ring_t *r) {
    return __atomic_load_n(&r->head, __ATOMIC_ACQUIRE) - __atomic_load_n(&r->tail, __ATOMIC_ACQUIRE);
}

size_t sim_ring_space(const sim_ring_t *r) {
    return SIM_RING_SIZE - sim_ring_count(r);
}

// Never blocks: it takes what fits and returns that number, which is 0 on a full ring.
size_t sim_ring_put(sim_ring_t *r, const uint8_t *src, size_t n) {
    uint32_t head = r->head;
    uint32_t tail = __atomic_load_n(&r->tail, __ATOMIC_ACQUIRE);
    size_t space = SIM_RING_SIZE - (head - tail);
    if (n > space) {
        n = space;
    }
    for (size_t i = 0; i < n; i++) {
        r->data[(head + i) & (SIM_RING_SIZE - 1)] = src[i];
    }
    // Published after the bytes are copied, so a consumer that sees the new head also sees the
    // data.
    __atomic_store_n(&r->head, head + (uint32_t)n, __ATOMIC_RELEASE);
    if (n > 0) {
        __atomic_add_fetch(&r->seq, 1, __ATOMIC_RELEASE);
        sim_futex_wake(&r->seq);
    }
    return n;
}

size_t sim_ring_get(sim_ring_t *r, uint8_t *dst, size_t n) {
    uint32_t tail = r->tail;
    uint32_t head = __atomic_load_n(&r->head, __ATOMIC_ACQUIRE);
    size_t avail = head - tail;
    if (n > avail) {
        n = avail;
    }
    for (size_t i = 0; i < n; i++) {
        dst[i] = r->data[(tail + i) & (SIM_RING_SIZE - 1)];
    }
    // Released only after copying out, since the producer may overwrite these bytes as soon as it
    // sees the new tail.
    __atomic_store_n(&r->tail, tail + (uint32_t)n, __ATOMIC_RELEASE);
    if (n > 0) {
        __atomic_add_fetch(&r->seq, 1, __ATOMIC_RELEASE);
        sim_futex_wake(&r->seq);
    }
    return n;
}

int sim_ring_peek(const sim_ring_t *r, size_t index) {
    uint32_t tail = r->tail;
    uint32_t head = __atomic_load_n(&r->head, __ATOMIC_ACQUIRE);
    if (index >= (size_t)(head - tail)) {
        return -1;
    }
    return r->data[(tail + index) & (SIM_RING_SIZE - 1)];
}

// Not recursive: a holder that calls it again spins forever. sim_board_ext takes this lock, so it
// must be called without it.
void sim_board_lock(sim_board_t *b) {
    uint32_t me = (uint32_t)getpid();
    unsigned spins = 0;
    for (;;) {
        // Set anew on each round, because a failed exchange overwrites it with the value found.
        uint32_t expected = 0;
        if (__atomic_compare_exchange_n(&b->lock, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            b->lock_owner = me;
            return;
        }
        if (++spins > 64) {
            sched_yield();
        }
    }
}

void sim_board_unlock(sim_board_t *b) {
    // Cleared while the lock is still held; done later, it could wipe out the next holder's entry.
    b->lock_owner = 0;
    __atomic_store_n(&b->lock, 0, __ATOMIC_RELEASE);
}

void sim_futex_wake(uint32_t *word) {
    syscall(SYS_futex, word, FUTEX_WAKE, 0x7fffffff, NULL, NULL, 0);
}

// Returns on a wake, a timeout, a signal or a word that no longer equals seen, without telling
// which, so callers must test their condition again. UINT64_MAX waits without a limit.
void sim_futex_wait(uint32_t *word, uint32_t seen, uint64_t timeout_ns) {
    struct timespec ts;
    struct timespec *tsp = NULL;
    if (timeout_ns != UINT64_MAX) {
        ts.tv_sec = (time_t)(timeout_ns / 1000000000ull);
        ts.tv_nsec = (long)(timeout_ns % 1000000000ull);
        tsp = &ts;
    }
    syscall(SYS_futex, word, FUTEX_WAIT, seen, tsp, NULL, 0);
}

uint64_t sim_host_monotonic_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void *sim_board_ext(sim_board_t *b, const char *name, uint32_t size) {
    sim_board_lock(b);
    void *result = NULL;
    uint32_t used_bytes = 0;
    for (uint32_t i = 0; i < b->ext_used; i++) {
        sim_ext_slot_t *s = &b->ext[i];
        if (strncmp(s->name, name, sizeof(s->name)) == 0) {
            // An existing area is returned with its contents kept; one smaller than requested
            // yields NULL.
            result = s->size >= size ? b->ext_area + s->offset : NULL;
            sim_board_unlock(b);
            return result;
        }
        used_bytes = s->offset + s->size;
    }
    // Slots are appended in order, so the last one marks the end of the used space. Rounding to 64
    // turns 100 into 128.
    uint32_t offset = (used_bytes + 63u) & ~63u;
    if (b->ext_used < SIM_EXT_SLOTS && strlen(name) < sizeof(b->ext[0].name)
        && offset <= SIM_EXT_AREA_SIZE && size <= SIM_EXT_AREA_SIZE - offset) {
        sim_ext_slot_t *s = &b->ext[b->ext_used++];
        strncpy(s->name, name, sizeof(s->name) - 1);
        s->offset = offset;
        s->size = size;
        memset(b->ext_area + offset, 0, size);
        result = b->ext_area + offset;
    }
    sim_board_unlock(b);
    return result;
}
