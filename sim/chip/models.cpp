// The models of the simulated chip, in the order they are updated. A new peripheral model
// (USB controller, bus blocks) adds its line here.
#include "sim/chip/chip.h"
#include "sim/chip/buses.h"

extern const sim_model_t sim_model_usbhs;   // sim/chip/usbhs.cpp

const sim_model_t *const sim_models[] = {
    &sim_model_gpio0,
    &sim_model_gpio1,
    &sim_model_gpio2,
    &sim_model_gpio3,
    &sim_model_mcr,
    &sim_model_wires,
    &sim_model_rtc,
    &sim_model_systick,
    &sim_model_flash,
    &sim_model_uart_console,
    &sim_model_usbhs,
    &sim_model_i2c0,
    &sim_model_i2c1,
    &sim_model_i2c2,
    &sim_model_uart0,
    &sim_model_uart1,
    &sim_model_uart2,
    &sim_model_uart3,
};
const size_t sim_model_count = sizeof(sim_models) / sizeof(sim_models[0]);
