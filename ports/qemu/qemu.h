// The QEMU port of the interpreter (mps2-an386): console and clock shared by its files.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define QEMU_CPU_HZ (25000000u)

extern volatile uint32_t qemu_ticks_ms;
void qemu_console_write(const char *buf, size_t len);
