// Semihosting calls with their argument blocks.
#include "ports/qemu/semihost.h"

// Packs each request into a block of 32-bit words, in the order the semihosting interface fixes,
// and passes its address to semi_call. The blocks can live on the stack because the call returns
// only after the host has answered. Pointers are stored as 32-bit words, so the code needs a
// 32-bit target.
int32_t semi_open(const char *path, size_t len, semi_mode mode) {
    const uint32_t blk[3] = {(uint32_t)path, (uint32_t)mode, (uint32_t)len};
    return semi_call(semi_op::open, blk);
}

int32_t semi_close(int32_t handle) {
    const uint32_t blk[1] = {(uint32_t)handle};
    return semi_call(semi_op::close, blk);
}

// The host answers with the count not transferred.
int32_t semi_write(int32_t handle, const void *buf, size_t len) {
    const uint32_t blk[3] = {(uint32_t)handle, (uint32_t)buf, (uint32_t)len};
    int32_t left = semi_call(semi_op::write, blk);
    // With 100 bytes asked and 30 left the result is 70. A remainder above the request would wrap
    // the subtraction, so it gives -1.
    return left < 0 || (size_t)left > len ? -1 : (int32_t)(len - (size_t)left);
}

int32_t semi_read(int32_t handle, void *buf, size_t len) {
    const uint32_t blk[3] = {(uint32_t)handle, (uint32_t)buf, (uint32_t)len};
    int32_t left = semi_call(semi_op::read, blk);
    return left < 0 || (size_t)left > len ? -1 : (int32_t)(len - (size_t)left);
}

int32_t semi_seek(int32_t handle, uint32_t pos) {
    const uint32_t blk[2] = {(uint32_t)handle, pos};
    return semi_call(semi_op::seek, blk);
}

int32_t semi_flen(int32_t handle) {
    const uint32_t blk[1] = {(uint32_t)handle};
    return semi_call(semi_op::flen, blk);
}

int32_t semi_remove(const char *path, size_t len) {
    const uint32_t blk[2] = {(uint32_t)path, (uint32_t)len};
    return semi_call(semi_op::remove, blk);
}

int32_t semi_rename(const char *from, size_t from_len, const char *to, size_t to_len) {
    const uint32_t blk[4] = {(uint32_t)from, (uint32_t)from_len, (uint32_t)to, (uint32_t)to_len};
    return semi_call(semi_op::rename, blk);
}

int semi_errno(void) {
    return semi_call(semi_op::get_errno, nullptr);
}

size_t semi_cmdline(char *buf, size_t size) {
    // Not const, because the host writes the actual length back into the second word.
    uint32_t blk[2] = {(uint32_t)buf, (uint32_t)size};
    if (size == 0 || semi_call(semi_op::get_cmdline, blk) != 0) {
        return 0;
    }
    // Keeps room for the terminator: a reported length of 1024 in a 1024-byte buffer is cut to
    // 1023.
    size_t n = blk[1] < size ? blk[1] : size - 1;
    buf[n] = '\0';
    return n;
}

uint32_t semi_time(void) {
    return (uint32_t)semi_call(semi_op::time, nullptr);
}

void semi_exit(int status) {
    const uint32_t blk[2] = {0x20026, (uint32_t)status};   // application exit, with a status
    // The function is declared noreturn, so it must not fall through even if the host call comes
    // back.
    for (;;) {
        semi_call(semi_op::exit_extended, blk);
    }
}
