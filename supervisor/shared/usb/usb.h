// USB glue between the supervisor and the device stack: start-up, the background task, the
// controller interrupt, and what the class modules tell the descriptor builder.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include "shared-bindings/supervisor/supervisor.h"

void usb_set_defaults(void);
void usb_setup_with_vm(void);
void usb_init(void);
bool usb_build_descriptors(const usb_identification_t *identification);
void usb_add_interface_string(uint8_t index, const char *text);
void usb_background(void);
// Sleeps until the controller has something for the stack (see usb.cpp).
void usb_wait_for_event(void);
void usb_background_schedule(void);
void usb_irq_handler(int instance);
bool usb_connected(void);
void usb_disconnect(void);
void usb_gc_collect(void);
