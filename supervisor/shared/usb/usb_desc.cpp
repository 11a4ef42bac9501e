// Builds the composite device's descriptors byte for byte from the enabled interfaces.
// Every endpoint gets a number of its own, IN or OUT, because the controller uses each
// endpoint number in one direction only.
#include "supervisor/shared/usb/usb_desc.h"
#include <string.h>

namespace {

struct builder_t {
    const usb_desc_input_t *in;
    usb_descriptors_t *out;
    descriptor_counts_t c;
    const char *texts[MAX_INTERFACE_STRINGS + 1];
    uint8_t current_interface_string;
    size_t collected_interface_strings_length;
    bool too_many_strings;
};

uint8_t add_string(builder_t *b, const char *text) {
    uint8_t index = b->current_interface_string;
    if (index > MAX_INTERFACE_STRINGS) {
        b->too_many_strings = true;
        return 0;
    }
    b->texts[index] = text;
    b->collected_interface_strings_length += strlen(text);
    b->current_interface_string++;
    return index;
}

uint8_t in_endpoint(builder_t *b) {
    b->c.num_in_endpoints++;
    return (uint8_t)(0x80 | b->c.current_endpoint++);
}

uint8_t out_endpoint(builder_t *b) {
    b->c.num_out_endpoints++;
    return b->c.current_endpoint++;
}

void put_endpoint(uint8_t *p, uint8_t addr, uint8_t type, uint16_t size, uint8_t interval) {
    const uint8_t e[7] = {7, 5, addr, type, (uint8_t)size, (uint8_t)(size >> 8), interval};
    memcpy(p, e, 7);
}

uint8_t *cdc_block(builder_t *b, uint8_t *p, const char *control_name, const char *data_name) {
    uint8_t comm = b->c.current_interface++;
    uint8_t data = b->c.current_interface++;
    uint8_t notif = in_endpoint(b);
    uint8_t ep_in = in_endpoint(b);
    uint8_t ep_out = out_endpoint(b);
    uint8_t s_control = add_string(b, control_name);
    uint8_t s_data = add_string(b, data_name);
    const uint8_t head[36] = {
        8, 0x0B, comm, 2, 2, 2, 0, 0,                // interface association
        9, 4, comm, 0, 1, 2, 2, 0, s_control,        // communication interface
        5, 0x24, 0, 0x10, 0x01,                      // header: CDC 1.10
        5, 0x24, 1, 1, data,                         // call management
        4, 0x24, 2, 2,                               // abstract control management
        5, 0x24, 6, comm, data,                      // union
    };
    memcpy(p, head, sizeof(head));
    put_endpoint(p + 36, notif, 3, 64, 16);
    const uint8_t data_itf[9] = {9, 4, data, 0, 2, 0x0A, 0, 0, s_data};
    memcpy(p + 43, data_itf, 9);
    put_endpoint(p + 52, ep_out, 2, 512, 0);
    put_endpoint(p + 59, ep_in, 2, 512, 0);
    return p + USB_CDC_DESCRIPTOR_LENGTH;
}

uint8_t *msc_block(builder_t *b, uint8_t *p) {
    uint8_t itf = b->c.current_interface++;
    uint8_t ep_in = in_endpoint(b);
    uint8_t ep_out = out_endpoint(b);
    const uint8_t d[9] = {9, 4, itf, 0, 2, 8, 6, 0x50, add_string(b, "Tovrin Mass Storage")};
    memcpy(p, d, 9);
    put_endpoint(p + 9, ep_in, 2, 512, 0);
    put_endpoint(p + 16, ep_out, 2, 512, 0);
    return p + USB_MSC_DESCRIPTOR_LENGTH;
}

uint8_t *hid_block(builder_t *b, uint8_t *p) {
    uint8_t itf = b->c.current_interface++;
    uint8_t ep_in = in_endpoint(b);
    uint8_t ep_out = out_endpoint(b);
    uint8_t boot = b->in->hid_boot_device;
    const char *name = b->in->hid_interface_name ? b->in->hid_interface_name : "Tovrin HID";
    uint16_t len = b->in->hid_report_descriptor_length;
    const uint8_t d[18] = {
        9, 4, itf, 0, 2, 3, (uint8_t)(boot ? 1 : 0), boot, add_string(b, name),
        9, 0x21, 0x11, 0x01, 0, 1, 0x22, (uint8_t)len, (uint8_t)(len >> 8),
    };
    memcpy(p, d, 18);
    put_endpoint(p + 18, ep_in, 3, 64, 8);
    put_endpoint(p + 25, ep_out, 3, 64, 8);
    return p + USB_HID_DESCRIPTOR_LENGTH;
}

uint8_t *midi_block(builder_t *b, uint8_t *p) {
    const usb_desc_input_t *in = b->in;
    uint8_t ac = b->c.current_interface++;
    uint8_t ms = b->c.current_interface++;
    uint8_t ep_in = in_endpoint(b);
    uint8_t ep_out = out_endpoint(b);
    uint8_t s_streaming = add_string(b, in->midi_streaming_name ? in->midi_streaming_name : "Tovrin MIDI");
    uint8_t s_audio = add_string(b, in->midi_audio_name ? in->midi_audio_name : "Tovrin Audio");
    uint8_t s_in_jack = add_string(b, in->midi_in_jack_name ? in->midi_in_jack_name : "Tovrin usb_midi.ports[0]");
    uint8_t s_out_jack = add_string(b, in->midi_out_jack_name ? in->midi_out_jack_name : "Tovrin usb_midi.ports[0]");
    const uint8_t d[64] = {
        9, 4, ac, 0, 0, 1, 1, 0, s_audio,              // audio control interface
        9, 0x24, 1, 0x00, 0x01, 9, 0, 1, ms,           // its header: ADC 1.00, one streaming interface
        9, 4, ms, 0, 2, 1, 3, 0, s_streaming,          // MIDI streaming interface
        7, 0x24, 1, 0x00, 0x01, 37, 0,                 // its header: MSC 1.00
        6, 0x24, 2, 1, 1, s_in_jack,                   // embedded IN jack 1
        6, 0x24, 2, 2, 2, 0,                           // external IN jack 2
        9, 0x24, 3, 1, 3, 1, 2, 1, s_out_jack,         // embedded OUT jack 3, from jack 2
        9, 0x24, 3, 2, 4, 1, 1, 1, 0,                  // external OUT jack 4, from jack 1
    };
    memcpy(p, d, 64);
    put_endpoint(p + 64, ep_out, 2, 512, 0);
    const uint8_t cs_out[5] = {5, 0x25, 1, 1, 1};      // carries embedded IN jack 1
    memcpy(p + 71, cs_out, 5);
    put_endpoint(p + 76, ep_in, 2, 512, 0);
    const uint8_t cs_in[5] = {5, 0x25, 1, 1, 3};       // carries embedded OUT jack 3
    memcpy(p + 83, cs_in, 5);
    return p + USB_MIDI_DESCRIPTOR_LENGTH;
}

}  // namespace

usb_desc_result_t usb_desc_build(const usb_desc_input_t *in, usb_descriptors_t *out, void *(*alloc)(size_t)) {
    builder_t b;
    memset(&b, 0, sizeof(b));
    memset(out, 0, sizeof(*out));
    b.in = in;
    b.out = out;
    b.current_interface_string = 1;

    uint8_t *dev = static_cast<uint8_t *>(alloc(18));
    if (!dev) return USB_DESC_NO_MEMORY;
    const uint8_t d[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, (uint8_t)in->vid, (uint8_t)(in->vid >> 8),
                           (uint8_t)in->pid, (uint8_t)(in->pid >> 8), 0x00, 0x01, 1, 2, 3, 1};
    memcpy(dev, d, 18);
    out->device = dev;
    add_string(&b, in->manufacturer);
    add_string(&b, in->product);
    add_string(&b, in->serial);

    size_t total = 9;
    if (in->cdc_console) total += USB_CDC_DESCRIPTOR_LENGTH;
    if (in->cdc_data) total += USB_CDC_DESCRIPTOR_LENGTH;
    if (in->msc) total += USB_MSC_DESCRIPTOR_LENGTH;
    if (in->hid) total += USB_HID_DESCRIPTOR_LENGTH;
    if (in->midi) total += USB_MIDI_DESCRIPTOR_LENGTH;
    uint8_t *cfg = static_cast<uint8_t *>(alloc(total));
    if (!cfg) return USB_DESC_NO_MEMORY;
    const uint8_t head[9] = {9, 2, (uint8_t)total, (uint8_t)(total >> 8), 0, 1, 0, 0xA0, 50};
    memcpy(cfg, head, 9);
    b.c = {0, 1, 1, 1};
    uint8_t *p = cfg + 9;
    if (in->cdc_console) p = cdc_block(&b, p, "Tovrin CDC control", "Tovrin CDC data");
    if (in->cdc_data) p = cdc_block(&b, p, "Tovrin CDC2 control", "Tovrin CDC2 data");
    if (in->msc) p = msc_block(&b, p);
    if (in->hid) {
        if (in->hid_boot_device && b.c.current_interface != 0) return USB_DESC_BOOT_DEVICE_NOT_INTERFACE_ZERO;
        p = hid_block(&b, p);
    }
    if (in->midi) p = midi_block(&b, p);
    if (b.too_many_strings) return USB_DESC_TOO_MANY_INTERFACE_NAMES;
    cfg[4] = b.c.current_interface;
    out->configuration = cfg;
    out->counts = b.c;
    if (b.c.current_endpoint > USB_NUM_ENDPOINT_PAIRS || b.c.num_in_endpoints > USB_NUM_ENDPOINT_PAIRS ||
        b.c.num_out_endpoints > USB_NUM_ENDPOINT_PAIRS)
        return USB_DESC_TOO_MANY_ENDPOINTS;

    // String descriptors: one block, each text widened to 16-bit characters.
    uint8_t n = b.current_interface_string;
    size_t bytes = 2 * b.collected_interface_strings_length + 2 * n + 4;
    uint16_t *block = static_cast<uint16_t *>(alloc(bytes));
    if (!block) return USB_DESC_NO_MEMORY;
    uint16_t *w = block;
    w[0] = 0x0304;   // language table: English (US)
    w[1] = 0x0409;
    out->strings[0] = w;
    w += 2;
    for (uint8_t i = 1; i < n; i++) {
        size_t len = strlen(b.texts[i]);
        if (len > 126) len = 126;
        out->strings[i] = w;
        *w++ = (uint16_t)(0x0300 | (2 * len + 2));
        for (size_t k = 0; k < len; k++) *w++ = (uint8_t)b.texts[i][k];
    }
    out->num_strings = n;
    return USB_DESC_OK;
}
