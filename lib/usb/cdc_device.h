// CDC abstract-control-model serial ports (up to USBD_CDC_INSTANCES), numbered in the order
// their interfaces appear in the configuration.
#pragma once
#include "lib/usb/usbd.h"

struct __attribute__((packed)) cdc_line_coding_t {
    uint32_t bit_rate;
    uint8_t stop_bits;   // 0: 1, 1: 1.5, 2: 2 stop bits
    uint8_t parity;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t data_bits;
};
static_assert(sizeof(cdc_line_coding_t) == 7, "line coding is 7 bytes");

// A terminal has the port open (DTR set by the host on a configured device).
bool tud_cdc_n_connected(uint8_t itf);
// Line-state bits: 1 DTR, 2 RTS.
uint8_t tud_cdc_n_get_line_state(uint8_t itf);
void tud_cdc_n_get_line_coding(uint8_t itf, cdc_line_coding_t *coding);
// Character reported through tud_cdc_rx_wanted_cb when it arrives; -1 for none.
void tud_cdc_n_set_wanted_char(uint8_t itf, int wanted);

uint32_t tud_cdc_n_available(uint8_t itf);
uint32_t tud_cdc_n_read(uint8_t itf, void *buffer, uint32_t bufsize);
int32_t tud_cdc_n_read_char(uint8_t itf);   // -1 when empty
bool tud_cdc_n_peek(uint8_t itf, uint8_t *c);
void tud_cdc_n_read_flush(uint8_t itf);

// Queues bytes for the host; returns how many fit. While no terminal is connected, new bytes
// overwrite the oldest ones instead of being refused.
uint32_t tud_cdc_n_write(uint8_t itf, const void *buffer, uint32_t bufsize);
// Starts sending what is queued; returns the bytes handed to the controller (0 if busy or
// nothing queued).
uint32_t tud_cdc_n_write_flush(uint8_t itf);
uint32_t tud_cdc_n_write_available(uint8_t itf);
bool tud_cdc_n_write_clear(uint8_t itf);

// Callbacks (defaults do nothing).
void tud_cdc_rx_cb(uint8_t itf);
void tud_cdc_rx_wanted_cb(uint8_t itf, char wanted_char);
void tud_cdc_tx_complete_cb(uint8_t itf);
void tud_cdc_line_state_cb(uint8_t itf, bool dtr, bool rts);
void tud_cdc_line_coding_cb(uint8_t itf, const cdc_line_coding_t *coding);
void tud_cdc_send_break_cb(uint8_t itf, uint16_t duration_ms);

extern const usbd_class_driver_t usbd_cdc_driver;
