// What the run cycle needs of the drive and of USB, gathered in one place: the internal
// volume's set-up and protection, the file search, and the USB start and per-run set-up.
#pragma once
#include <stdbool.h>
#include <stdint.h>
#include "lib/fat/ff.h"

// The internal volume.
bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present(void);
void filesystem_flush(void);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_ignore_write_protection(bool ignore);
FATFS *filesystem_tovra_fatfs(void);   // null when there is no internal volume
bool filesystem_file_exists(const char *path);
// The current directory becomes the root (or the given directory, if it exists).
void filesystem_chdir_root(void);
void filesystem_chdir(const char *path);
// Unmounts every volume whose mount record lives in the interpreter heap.
void filesystem_unmount_heap_volumes(void);

// USB: defaults before boot.py, the start after it, and the per-interpreter objects.
void usb_set_defaults(void);
void usb_init(void);
void usb_setup_with_vm(void);
void usb_gc_collect(void);
bool usb_connected(void);
void workflow_background(void);   // the USB task, once
void workflow_reset(void);

// Pins and the chip's identity.
void reset_all_pins(void);
void port_get_unique_id(uint8_t uid[13]);

// The console's copy of boot.py's output (main.cpp).
void supervisor_boot_output_capture(const char *str, size_t len);
bool supervisor_vm_is_running(void);
const char *supervisor_previous_traceback(void);
