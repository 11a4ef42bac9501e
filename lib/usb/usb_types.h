// Wire-level USB definitions shared by the device stack, the controller drivers and the
// host-side tools: setup packets, descriptor codes, speeds and transfer results.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum usb_speed_t : uint8_t { USB_SPEED_FULL = 0, USB_SPEED_LOW = 1, USB_SPEED_HIGH = 2 };
enum usb_role_t : uint8_t { USB_ROLE_INVALID = 0, USB_ROLE_DEVICE = 1, USB_ROLE_HOST = 2 };

// Outcome of one endpoint transfer as the controller reports it.
enum usb_xfer_result_t : uint8_t {
    USB_XFER_SUCCESS = 0,
    USB_XFER_FAILED = 1,
    USB_XFER_STALLED = 2,
    USB_XFER_TIMEOUT = 3,
};

// The eight bytes of a control request, in wire order (little-endian fields).
struct __attribute__((packed)) usb_setup_t {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};
static_assert(sizeof(usb_setup_t) == 8, "setup packet is 8 bytes");

// bmRequestType fields.
constexpr uint8_t USB_DIR_IN = 0x80;
constexpr uint8_t USB_DIR_OUT = 0x00;
constexpr uint8_t USB_REQ_TYPE_MASK = 0x60;
constexpr uint8_t USB_REQ_TYPE_STANDARD = 0x00;
constexpr uint8_t USB_REQ_TYPE_CLASS = 0x20;
constexpr uint8_t USB_REQ_TYPE_VENDOR = 0x40;
constexpr uint8_t USB_REQ_RCPT_MASK = 0x1F;
constexpr uint8_t USB_REQ_RCPT_DEVICE = 0;
constexpr uint8_t USB_REQ_RCPT_INTERFACE = 1;
constexpr uint8_t USB_REQ_RCPT_ENDPOINT = 2;

static inline bool usb_setup_is_in(const usb_setup_t *s) { return (s->bmRequestType & USB_DIR_IN) != 0; }
static inline uint8_t usb_setup_type(const usb_setup_t *s) { return s->bmRequestType & USB_REQ_TYPE_MASK; }
static inline uint8_t usb_setup_recipient(const usb_setup_t *s) { return s->bmRequestType & USB_REQ_RCPT_MASK; }

// Standard requests.
enum : uint8_t {
    USB_REQ_GET_STATUS = 0,
    USB_REQ_CLEAR_FEATURE = 1,
    USB_REQ_SET_FEATURE = 3,
    USB_REQ_SET_ADDRESS = 5,
    USB_REQ_GET_DESCRIPTOR = 6,
    USB_REQ_SET_DESCRIPTOR = 7,
    USB_REQ_GET_CONFIGURATION = 8,
    USB_REQ_SET_CONFIGURATION = 9,
    USB_REQ_GET_INTERFACE = 10,
    USB_REQ_SET_INTERFACE = 11,
    USB_REQ_SYNCH_FRAME = 12,
};

// Feature selectors.
constexpr uint16_t USB_FEATURE_ENDPOINT_HALT = 0;
constexpr uint16_t USB_FEATURE_DEVICE_REMOTE_WAKEUP = 1;
constexpr uint16_t USB_FEATURE_TEST_MODE = 2;

// Descriptor types.
enum : uint8_t {
    USB_DESC_DEVICE = 1,
    USB_DESC_CONFIGURATION = 2,
    USB_DESC_STRING = 3,
    USB_DESC_INTERFACE = 4,
    USB_DESC_ENDPOINT = 5,
    USB_DESC_DEVICE_QUALIFIER = 6,
    USB_DESC_OTHER_SPEED_CONFIG = 7,
    USB_DESC_INTERFACE_ASSOCIATION = 0x0B,
    USB_DESC_BOS = 0x0F,
    USB_DESC_CS_INTERFACE = 0x24,
    USB_DESC_CS_ENDPOINT = 0x25,
};

// Interface classes the stack has drivers for.
enum : uint8_t {
    USB_CLASS_AUDIO = 1,
    USB_CLASS_CDC = 2,
    USB_CLASS_HID = 3,
    USB_CLASS_MSC = 8,
    USB_CLASS_CDC_DATA = 0x0A,
};

// Endpoint attributes.
enum usb_xfer_type_t : uint8_t {
    USB_XFER_CONTROL = 0,
    USB_XFER_ISOCHRONOUS = 1,
    USB_XFER_BULK = 2,
    USB_XFER_INTERRUPT = 3,
};

constexpr uint8_t USB_CONFIG_ATTR_RESERVED = 0x80;
constexpr uint8_t USB_CONFIG_ATTR_SELF_POWERED = 0x40;
constexpr uint8_t USB_CONFIG_ATTR_REMOTE_WAKEUP = 0x20;

struct __attribute__((packed)) usb_desc_device_t {
    uint8_t bLength, bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass, bDeviceSubClass, bDeviceProtocol, bMaxPacketSize0;
    uint16_t idVendor, idProduct, bcdDevice;
    uint8_t iManufacturer, iProduct, iSerialNumber, bNumConfigurations;
};
static_assert(sizeof(usb_desc_device_t) == 18, "device descriptor");

struct __attribute__((packed)) usb_desc_configuration_t {
    uint8_t bLength, bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumInterfaces, bConfigurationValue, iConfiguration, bmAttributes, bMaxPower;
};
static_assert(sizeof(usb_desc_configuration_t) == 9, "configuration descriptor");

struct __attribute__((packed)) usb_desc_interface_t {
    uint8_t bLength, bDescriptorType, bInterfaceNumber, bAlternateSetting, bNumEndpoints;
    uint8_t bInterfaceClass, bInterfaceSubClass, bInterfaceProtocol, iInterface;
};
static_assert(sizeof(usb_desc_interface_t) == 9, "interface descriptor");

struct __attribute__((packed)) usb_desc_endpoint_t {
    uint8_t bLength, bDescriptorType, bEndpointAddress, bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
};
static_assert(sizeof(usb_desc_endpoint_t) == 7, "endpoint descriptor");

static inline uint8_t usb_ep_num(uint8_t addr) { return addr & 0x0F; }
static inline bool usb_ep_is_in(uint8_t addr) { return (addr & 0x80) != 0; }
static inline uint8_t usb_ep_dir_index(uint8_t addr) { return usb_ep_is_in(addr) ? 1 : 0; }

// Little-endian access to descriptor bytes that may be unaligned.
static inline uint16_t usb_get_u16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline void usb_put_u16(uint8_t *p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
