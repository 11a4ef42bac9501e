// Sizes of the device stack's static state. A firmware may override any of them on the
// compiler command line.
#pragma once

#ifndef USBD_MAX_INTERFACES
#define USBD_MAX_INTERFACES 16
#endif
#ifndef USBD_MAX_ENDPOINTS            // endpoint numbers 0..N-1 per direction
#define USBD_MAX_ENDPOINTS 16
#endif
#ifndef USBD_EVENT_QUEUE_SIZE
#define USBD_EVENT_QUEUE_SIZE 32
#endif
#ifndef USBD_EP0_SIZE
#define USBD_EP0_SIZE 64
#endif
// Control transfers whose data the stack itself holds (class requests with small payloads).
#ifndef USBD_CTRL_BUFSIZE
#define USBD_CTRL_BUFSIZE 64
#endif

#ifndef USBD_CDC_INSTANCES
#define USBD_CDC_INSTANCES 2
#endif
#ifndef USBD_CDC_RX_BUFSIZE
#define USBD_CDC_RX_BUFSIZE 1024
#endif
#ifndef USBD_CDC_TX_BUFSIZE
#define USBD_CDC_TX_BUFSIZE 1024
#endif
#ifndef USBD_CDC_EP_BUFSIZE           // one high-speed bulk packet
#define USBD_CDC_EP_BUFSIZE 512
#endif

#ifndef USBD_MSC_BUFSIZE              // bytes per data-stage chunk, a multiple of 512
#define USBD_MSC_BUFSIZE 4096
#endif

#ifndef USBD_HID_INSTANCES
#define USBD_HID_INSTANCES 1
#endif
#ifndef USBD_HID_EP_BUFSIZE
#define USBD_HID_EP_BUFSIZE 64
#endif

#ifndef USBD_MIDI_INSTANCES
#define USBD_MIDI_INSTANCES 1
#endif
#ifndef USBD_MIDI_RX_BUFSIZE
#define USBD_MIDI_RX_BUFSIZE 1024   // at least one high-speed packet
#endif
#ifndef USBD_MIDI_TX_BUFSIZE
#define USBD_MIDI_TX_BUFSIZE 256
#endif
#ifndef USBD_MIDI_EP_BUFSIZE
#define USBD_MIDI_EP_BUFSIZE 512
#endif
