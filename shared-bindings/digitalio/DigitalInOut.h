// digitalio: DigitalInOut over one pin, its enumerations, the port layer, and the
// digital-I/O protocol through which drivers take either a pin or any such object.
#pragma once
#include "shared-bindings/microcontroller/Pin.h"
#include "py/obj.h"

typedef enum { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 } digitalio_direction_t;
typedef enum { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 } digitalio_drive_mode_t;
typedef enum { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 } digitalio_pull_t;
typedef enum {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_DRIVE_MODE = 2,
} digitalinout_result_t;

typedef struct {
    zk_obj_base_t base;
    const mcu_pin_obj_t *pin;   // NULL once deinitialised
    bool open_drain;
    uint8_t vssel;              // the supply used when driving
} digitalio_digitalinout_obj_t;

extern const zk_obj_type_t digitalio_digitalinout_type;
extern const zk_obj_type_t digitalio_direction_type;
extern const zk_obj_type_t digitalio_drive_mode_type;
extern const zk_obj_type_t digitalio_pull_type;

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self, const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self, digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value, digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self, digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self, digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);

// The protocol record a type provides (in its protocol slot) to act as a DigitalInOut.
typedef struct {
    qstr name;   // ZK_QSTR_DigitalInOut
    void (*deinit)(zk_obj_t self);
    bool (*deinited)(zk_obj_t self);
    digitalinout_result_t (*switch_to_input)(zk_obj_t self, digitalio_pull_t pull);
    digitalinout_result_t (*switch_to_output)(zk_obj_t self, bool value, digitalio_drive_mode_t drive_mode);
    digitalio_direction_t (*get_direction)(zk_obj_t self);
    void (*set_value)(zk_obj_t self, bool value);
    bool (*get_value)(zk_obj_t self);
    digitalinout_result_t (*set_drive_mode)(zk_obj_t self, digitalio_drive_mode_t drive_mode);
    digitalio_drive_mode_t (*get_drive_mode)(zk_obj_t self);
    digitalinout_result_t (*set_pull)(zk_obj_t self, digitalio_pull_t pull);
    digitalio_pull_t (*get_pull)(zk_obj_t self);
} digitalinout_p_t;

// Drivers: a pin becomes a new DigitalInOut they own (*owns_pin true; from the port heap
// when use_port_allocation is set); any object with the protocol, or the methods and
// attributes of one, is used as it is. None is accepted when allow_none.
zk_obj_t digitalinout_protocol_from_pin(zk_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation, bool *owns_pin);
void digitalinout_protocol_deinit(zk_obj_t obj);
bool digitalinout_protocol_deinited(zk_obj_t obj);
digitalinout_result_t digitalinout_protocol_switch_to_input(zk_obj_t obj, digitalio_pull_t pull);
digitalinout_result_t digitalinout_protocol_switch_to_output(zk_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
void digitalinout_protocol_set_value(zk_obj_t obj, bool value);
bool digitalinout_protocol_get_value(zk_obj_t obj);
