// Everything the firmware uses of the USB device stack.
#pragma once
#include "lib/usb/usbd.h"
#include "lib/usb/cdc_device.h"
#include "lib/usb/msc_device.h"
#include "lib/usb/hid_device.h"
#include "lib/usb/midi_device.h"
