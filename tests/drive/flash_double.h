// A stand-in for the chip's flash controller: NOR rules (erase sets a 16 KiB page to ones,
// programming only clears bits), counters, failure injection and power cuts. The flash
// lives in shared memory, so a test can run a "boot" in a forked child that a power cut
// ends, and look at the flash afterwards from the parent.
#pragma once
#include <stdint.h>
#include <stddef.h>

namespace flashdouble {

constexpr uint32_t kBase = 0x10000000u;
constexpr uint32_t kSize = 0x300000u;
constexpr uint32_t kPage = 0x4000u;

enum class CutMode : int { None = 0, Before = 1, Partial = 2 };

struct State {
    uint8_t mem[kSize];
    uint32_t ops;           // erases and programs so far
    uint32_t erases;
    uint32_t programs;
    int32_t cut_at;         // op index at which power fails (-1: never)
    int32_t cut_mode;       // CutMode
    int32_t fail_at;        // op index that reports failure (-1: never)
    int32_t interrupts_masked;
    int32_t op_unmasked;    // an erase or program ran with interrupts enabled
    int32_t nor_violation;  // a program tried to set a bit
    int32_t icc_disabled;
    int32_t tick_refs;
    int32_t safe_mode_resets;
};

// The shared state (created on first use).
State &state();
// Erase everything and clear the counters and injections.
void reset();
uint8_t *at(uint32_t addr);
// Runs fn in a forked child ("one boot"); returns its exit status, 100 when a power
// cut ended it, 101 when it reset into safe mode.
int run_boot(void (*fn)(void *), void *arg);

}  // namespace flashdouble
