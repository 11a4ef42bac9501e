// Semihosting: the emulator's host services (console, files, clock, exit) reached by a
// breakpoint instruction. Every call blocks until the host has answered.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum class semi_op : uint32_t {
    open = 0x01,
    close = 0x02,
    write = 0x05,
    read = 0x06,
    seek = 0x0a,
    flen = 0x0c,
    remove = 0x0e,
    rename = 0x0f,
    time = 0x11,
    get_errno = 0x13,
    get_cmdline = 0x15,
    exit_extended = 0x20,
};

// Open modes as the host's fopen letters: index = mode number.
enum semi_mode : uint32_t {
    SEMI_READ = 1,        // "rb"
    SEMI_READ_PLUS = 3,   // "r+b"
    SEMI_WRITE = 5,       // "wb"
    SEMI_WRITE_PLUS = 7,  // "w+b"
    SEMI_APPEND = 9,      // "ab"
    SEMI_APPEND_PLUS = 11, // "a+b"
};

static inline int32_t semi_call(semi_op op, const void *arg) {
    register uint32_t r0 __asm__("r0") = (uint32_t)op;
    register const void *r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return (int32_t)r0;
}

// Returns a handle, or -1 with the host's error in semi_errno().
int32_t semi_open(const char *path, size_t len, semi_mode mode);
int32_t semi_close(int32_t handle);
// Both return the number of bytes transferred, or -1 on an error.
int32_t semi_write(int32_t handle, const void *buf, size_t len);
int32_t semi_read(int32_t handle, void *buf, size_t len);
int32_t semi_seek(int32_t handle, uint32_t pos);
int32_t semi_flen(int32_t handle);
int32_t semi_remove(const char *path, size_t len);
int32_t semi_rename(const char *from, size_t from_len, const char *to, size_t to_len);
int semi_errno(void);
// The command line the emulator was given; returns its length (0 if none).
size_t semi_cmdline(char *buf, size_t size);
uint32_t semi_time(void);
[[noreturn]] void semi_exit(int status);
