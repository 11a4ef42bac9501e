// Byte ring used by the class drivers for their receive and transmit queues. Touched only
// from the main thread (stack task and firmware), so it needs no locking.
#pragma once
#include <stdint.h>
#include <string.h>

struct usb_fifo_t {
    uint8_t *buf;
    uint16_t size;
    uint16_t head;    // next byte to read
    uint16_t count;
    bool overwritable;
};

static inline void usb_fifo_init(usb_fifo_t *f, uint8_t *buf, uint16_t size) {
    f->buf = buf; f->size = size; f->head = 0; f->count = 0; f->overwritable = false;
}
static inline uint32_t usb_fifo_count(const usb_fifo_t *f) { return f->count; }
static inline uint32_t usb_fifo_free(const usb_fifo_t *f) { return (uint32_t)(f->size - f->count); }
static inline void usb_fifo_clear(usb_fifo_t *f) { f->head = 0; f->count = 0; }

static inline uint8_t usb_fifo_at(const usb_fifo_t *f, uint32_t i) { return f->buf[(f->head + i) % f->size]; }

// Returns the bytes taken; an overwritable ring takes everything, keeping the newest bytes.
static inline uint32_t usb_fifo_write(usb_fifo_t *f, const uint8_t *src, uint32_t n) {
    uint32_t asked = n;
    if (f->overwritable && n > usb_fifo_free(f)) {
        if (n >= f->size) {      // only the newest bytes survive
            src += n - f->size;
            n = f->size;
        }
        uint32_t drop = n - usb_fifo_free(f);
        f->head = (uint16_t)((f->head + drop) % f->size);
        f->count = (uint16_t)(f->count - drop);
    }
    uint32_t room = usb_fifo_free(f);
    if (n > room) n = room;
    uint32_t tail = (f->head + f->count) % f->size;
    uint32_t first = f->size - tail;
    if (first > n) first = n;
    memcpy(f->buf + tail, src, first);
    memcpy(f->buf, src + first, n - first);
    f->count = (uint16_t)(f->count + n);
    return f->overwritable ? asked : n;
}

static inline uint32_t usb_fifo_peek_n(const usb_fifo_t *f, uint8_t *dst, uint32_t n) {
    if (n > f->count) n = f->count;
    uint32_t first = f->size - f->head;
    if (first > n) first = n;
    memcpy(dst, f->buf + f->head, first);
    memcpy(dst + first, f->buf, n - first);
    return n;
}

static inline void usb_fifo_drop(usb_fifo_t *f, uint32_t n) {
    if (n > f->count) n = f->count;
    f->head = (uint16_t)((f->head + n) % f->size);
    f->count = (uint16_t)(f->count - n);
}

static inline uint32_t usb_fifo_read(usb_fifo_t *f, uint8_t *dst, uint32_t n) {
    n = usb_fifo_peek_n(f, dst, n);
    usb_fifo_drop(f, n);
    return n;
}
