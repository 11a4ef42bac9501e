// I2C, SPI and UART of the chip kit on the real chip: not driven by this build yet, so
// every operation that would start the controller reports E_NOT_SUPPORTED (the port then
// raises its init-failed error) and nothing touches the blocks' registers.
#include "i2c.h"
#include "spi.h"
#include "uart.h"

// Gives bus code a full set of kit calls that answer consistently without moving any data. Setup
// and transfer calls fail, shutdown and cleanup calls succeed or do nothing, and status queries
// return zero. The index lookups do work: they compare a pointer with the known blocks, for I2C
// through MXC_I2C_GET_I2C and for SPI and UART through the tables below. No state is kept, so the
// calls depend on no order.
int MXC_I2C_GET_IDX(mxc_i2c_regs_t *i2c) {
    for (int i = 0; i < MXC_I2C_INSTANCES; i++) {
        if (MXC_I2C_GET_I2C(i) == i2c) return i;
    }
    return -1;
}
int MXC_I2C_Init(mxc_i2c_regs_t *, int, unsigned int) { return E_NOT_SUPPORTED; }
// Succeeds, so cleaning up after the refused init does not produce a second error.
int MXC_I2C_Shutdown(mxc_i2c_regs_t *) { return E_NO_ERROR; }
int MXC_I2C_SetFrequency(mxc_i2c_regs_t *, unsigned int) { return E_NOT_SUPPORTED; }
// A caller must not divide by this result, as it is zero whatever frequency was asked for.
unsigned int MXC_I2C_GetFrequency(mxc_i2c_regs_t *) { return 0; }
void MXC_I2C_ClearFlags(mxc_i2c_regs_t *, unsigned int, unsigned int) {}
unsigned int MXC_I2C_GetFlags(mxc_i2c_regs_t *) { return 0; }
void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *) {}
void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *) {}
int MXC_I2C_Start(mxc_i2c_regs_t *) { return E_NOT_SUPPORTED; }
int MXC_I2C_Stop(mxc_i2c_regs_t *) { return E_NOT_SUPPORTED; }
int MXC_I2C_WriteTXFIFO(mxc_i2c_regs_t *, const unsigned char *, unsigned int) { return E_NOT_SUPPORTED; }
int MXC_I2C_MasterTransaction(mxc_i2c_req_t *) { return E_NOT_SUPPORTED; }

// The position in the table is the instance number, so the order matters. An index out of range
// gives nullptr, and a pointer not listed gives -1.
static mxc_spi_regs_t *const spi_blocks[MXC_SPI_INSTANCES] = {MXC_SPI0, MXC_SPI1, MXC_SPI2, MXC_SPI3, MXC_SPI4};
mxc_spi_regs_t *MXC_SPI_GET_SPI(int idx) { return idx >= 0 && idx < MXC_SPI_INSTANCES ? spi_blocks[idx] : nullptr; }
int MXC_SPI_GET_IDX(mxc_spi_regs_t *spi) {
    for (int i = 0; i < MXC_SPI_INSTANCES; i++) {
        if (spi_blocks[i] == spi) return i;
    }
    return -1;
}
int MXC_SPI_Init(mxc_spi_regs_t *, int, mxc_spi_interface_t, int, unsigned, unsigned int, mxc_spi_pins_t) { return E_NOT_SUPPORTED; }
// As with I2C, teardown succeeds even though the init before it was refused.
int MXC_SPI_Shutdown(mxc_spi_regs_t *) { return E_NO_ERROR; }
int MXC_SPI_SetFrequency(mxc_spi_regs_t *, unsigned int) { return E_NOT_SUPPORTED; }
unsigned int MXC_SPI_GetFrequency(mxc_spi_regs_t *) { return 0; }
int MXC_SPI_SetDataSize(mxc_spi_regs_t *, int) { return E_NOT_SUPPORTED; }
int MXC_SPI_SetMode(mxc_spi_regs_t *, mxc_spi_mode_t) { return E_NOT_SUPPORTED; }
int MXC_SPI_MasterTransaction(mxc_spi_req_t *) { return E_NOT_SUPPORTED; }

// The two lookups below are inverse to each other over this table: index 2 gives MXC_UART2, and
// that pointer gives 2 again.
static mxc_uart_regs_t *const uart_blocks[MXC_UART_INSTANCES] = {MXC_UART0, MXC_UART1, MXC_UART2, MXC_UART3};
mxc_uart_regs_t *MXC_UART_GET_UART(int idx) { return idx >= 0 && idx < MXC_UART_INSTANCES ? uart_blocks[idx] : nullptr; }
int MXC_UART_GET_IDX(mxc_uart_regs_t *uart) {
    for (int i = 0; i < MXC_UART_INSTANCES; i++) {
        if (uart_blocks[i] == uart) return i;
    }
    return -1;
}
int MXC_UART_Init(mxc_uart_regs_t *, unsigned int, mxc_uart_clock_t) { return E_NOT_SUPPORTED; }
int MXC_UART_Shutdown(mxc_uart_regs_t *) { return E_NO_ERROR; }
int MXC_UART_SetFrequency(mxc_uart_regs_t *, unsigned int, mxc_uart_clock_t) { return E_NOT_SUPPORTED; }
int MXC_UART_GetFrequency(mxc_uart_regs_t *) { return 0; }
int MXC_UART_SetDataSize(mxc_uart_regs_t *, int) { return E_NOT_SUPPORTED; }
int MXC_UART_SetStopBits(mxc_uart_regs_t *, mxc_uart_stop_t) { return E_NOT_SUPPORTED; }
int MXC_UART_SetParity(mxc_uart_regs_t *, mxc_uart_parity_t) { return E_NOT_SUPPORTED; }
int MXC_UART_SetFlowCtrl(mxc_uart_regs_t *, mxc_uart_flow_t, int) { return E_NOT_SUPPORTED; }
void MXC_UART_EnableInt(mxc_uart_regs_t *, unsigned int) {}
void MXC_UART_DisableInt(mxc_uart_regs_t *, unsigned int) {}
int MXC_UART_ClearRXFIFO(mxc_uart_regs_t *) { return E_NO_ERROR; }
int MXC_UART_ClearTXFIFO(mxc_uart_regs_t *) { return E_NO_ERROR; }
unsigned int MXC_UART_GetStatus(mxc_uart_regs_t *) { return 0; }
// Agrees with MXC_UART_ReadRXFIFO, which stores nothing and returns 0. A reader sees an empty FIFO
// for good, so a loop that waits for bytes needs a timeout of its own.
unsigned int MXC_UART_GetRXFIFOAvailable(mxc_uart_regs_t *) { return 0; }
unsigned int MXC_UART_ReadRXFIFO(mxc_uart_regs_t *, unsigned char *, unsigned int) { return 0; }
// The request is turned down at once and not kept, so no completion follows and a caller must not
// wait for one.
int MXC_UART_TransactionAsync(mxc_uart_req_t *) { return E_NOT_SUPPORTED; }
// With every transaction refused, nothing is in flight, which leaves the handler and the abort no
// work.
int MXC_UART_AsyncHandler(mxc_uart_regs_t *) { return E_NO_ERROR; }
int MXC_UART_AbortAsync(mxc_uart_regs_t *) { return E_NO_ERROR; }
