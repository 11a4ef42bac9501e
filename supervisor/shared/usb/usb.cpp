// Starts the device stack once per start-up (after boot.py) with descriptors built from the
// enabled interfaces, runs it as background work queued by the controller interrupt, and
// answers the stack's descriptor and device-state callbacks.
#include "supervisor/shared/usb/usb.h"
#include "lib/usb/dcd.h"
#include "lib/usb/usb_device.h"
#include "mxc_sys.h"
#include "shared-bindings/storage/__init__.h"
#include "shared-module/usb_cdc/usb_cdc.h"
#include "shared-module/usb_hid/usb_hid.h"
#include "shared-module/usb_midi/usb_midi.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/usb/usb_desc.h"
#include "supervisor/shared/usb/usb_msc.h"
#include "supervisor/shared/workflow.h"
#include <string.h>

namespace {

const usb_identification_t default_identification = {0x0456, 0x003D, "Analog Devices, Inc.", "MAX32690 EvKit"};
usb_descriptors_t descriptors;
char serial_number_hex_string[25];
background_callback_t usb_callback;
bool usb_started;

void *heap_alloc(size_t n) { return port_malloc(n, false); }

void usb_background_do(void *) { usb_background(); }

}  // namespace

void usb_set_defaults(void) {
    storage_usb_set_defaults();
    usb_cdc_set_defaults();
    usb_hid_set_defaults();
    usb_midi_set_defaults();
}

void usb_setup_with_vm(void) {
    usb_hid_setup_devices();
    usb_midi_setup_ports();
}

void usb_gc_collect(void) { usb_hid_gc_collect(); }

void usb_add_interface_string(uint8_t index, const char *text) {
    if (index > MAX_INTERFACE_STRINGS) reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES);
}

bool usb_build_descriptors(const usb_identification_t *id) {
    uint8_t raw[13];
    port_get_unique_id(raw);
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 12; i++) {
        serial_number_hex_string[2 * i] = hex[raw[i] >> 4];
        serial_number_hex_string[2 * i + 1] = hex[raw[i] & 15];
    }
    serial_number_hex_string[24] = 0;

    usb_desc_input_t in{};
    in.vid = id->vid;
    in.pid = id->pid;
    in.manufacturer = id->manufacturer_name;
    in.product = id->product_name;
    in.serial = serial_number_hex_string;
    in.cdc_console = usb_cdc_console_is_enabled;
    in.cdc_data = usb_cdc_data_is_enabled;
    in.msc = storage_usb_is_enabled;
    in.hid = usb_hid_enabled();
    in.hid_boot_device = usb_hid_boot_device();
    in.hid_report_descriptor_length = (uint16_t)usb_hid_report_descriptor_length();
    in.hid_interface_name = usb_hid_interface_name();
    in.midi = usb_midi_is_enabled;
    in.midi_streaming_name = usb_midi_streaming_interface_name();
    in.midi_audio_name = usb_midi_audio_control_interface_name();
    in.midi_in_jack_name = usb_midi_in_jack_name();
    in.midi_out_jack_name = usb_midi_out_jack_name();
    switch (usb_desc_build(&in, &descriptors, heap_alloc)) {
        case USB_DESC_OK:
            return true;
        case USB_DESC_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            reset_into_safe_mode(SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO);
        case USB_DESC_TOO_MANY_ENDPOINTS:
            reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_ENDPOINTS);
        case USB_DESC_TOO_MANY_INTERFACE_NAMES:
            reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES);
        default:
            return false;
    }
}

void usb_init(void) {
    const usb_identification_t *id = custom_usb_identification ? custom_usb_identification : &default_identification;
    if (!usb_build_descriptors(id)) return;
    MXC_SYS_ClockSourceEnable(MXC_SYS_CLOCK_IPO);
    MXC_SYS_ClockEnable(MXC_SYS_PERIPH_CLOCK_USB);
    MXC_SYS_Reset_Periph(MXC_SYS_RESET0_USB);
    usb_hid_build_report_descriptor();
    // Without memory for the class drivers' buffers the board goes on without USB.
    usb_started = tud_rhport_init(0, USB_ROLE_DEVICE, USB_SPEED_HIGH);
    if (usb_cdc_console_is_enabled) tud_cdc_n_set_wanted_char(0, 0x03);
}

void usb_background(void) {
    if (!usb_started) return;
    tud_task_ext(0, false);
    tud_cdc_n_write_flush(0);
}

// For waits that cannot run background work (console output in the middle of a print):
// sleeps until the controller's next interrupt unless it has queued an event for the
// stack already. A spin here would also keep the interrupt from being taken on the
// simulated board, where it is taken only where the processor waits or reads the clock.
void usb_wait_for_event(void) {
    common_hal_mcu_disable_interrupts();
    if (usb_started && !tud_task_event_ready()) port_wait_for_interrupt();
    common_hal_mcu_enable_interrupts();
}

void usb_background_schedule(void) { background_callback_add(&usb_callback, usb_background_do, nullptr); }

void usb_irq_handler(int instance) {
    dcd_int_handler((uint8_t)instance);
    usb_callback.fun = usb_background_do;
    background_callback_add_core(&usb_callback);
}

bool usb_connected(void) { return usb_started && tud_ready(); }

void usb_disconnect(void) {
    if (usb_started) tud_disconnect();
}

// ---- stack callbacks ----

const uint8_t *tud_descriptor_device_cb(void) { return descriptors.device; }

const uint8_t *tud_descriptor_configuration_cb(uint8_t index) { return index == 0 ? descriptors.configuration : nullptr; }

const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t langid) {
    if (index > MAX_INTERFACE_STRINGS || index >= descriptors.num_strings) return nullptr;
    return descriptors.strings[index];
}

void tud_mount_cb(void) { usb_msc_mount(); }
void tud_umount_cb(void) { usb_msc_umount(); }
void tud_suspend_cb(bool remote_wakeup_en) {}
void tud_resume_cb(void) {}
