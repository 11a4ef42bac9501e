// UARTs 0-3: register block and the kit's operations, with asynchronous transfers.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "mxc_device.h"

// Lays out the UART registers and declares two ways to move data: direct reads of the receive FIFO
// and asynchronous requests. MXC_UART_Init comes first, since it sets the rate and the enable bit
// that MXC_UART_TransactionAsync tests. It also overwrites the whole control register, so the
// setters for data size, parity, stop bits and flow control have to follow it. A started request
// is held per instance, and the interrupt has to call MXC_UART_AsyncHandler to move its bytes and
// run its callback.
typedef struct {
    mxc_reg_t ctrl;       // 0x00
    mxc_reg_t status;     // 0x04
    mxc_reg_t inten;      // 0x08
    mxc_reg_t intfl;      // 0x0C
    mxc_reg_t clkdiv;     // 0x10
    mxc_reg_t osr;        // 0x14
    mxc_reg_t txpeek;     // 0x18
    mxc_reg_t pnr;        // 0x1C
    mxc_reg_t fifo;       // 0x20
    // Three words fill 0x24 to 0x2F so that dma lands on 0x30.
    mxc_reg_reserved_t rsv_0x24[3];
    mxc_reg_t dma;        // 0x30
    mxc_reg_t wken;       // 0x34
    mxc_reg_t wkfl;       // 0x38
} mxc_uart_regs_t;
#define MXC_UART_REGS_SIZE 0x3Cu

// ctrl
#define MXC_F_UART_CTRL_RX_THD_VAL_POS 0            // 4 bits: receive interrupt level
#define MXC_F_UART_CTRL_PAR_EN (1u << 4)
#define MXC_F_UART_CTRL_PAR_ODD (1u << 5)
#define MXC_F_UART_CTRL_TX_FLUSH (1u << 8)
#define MXC_F_UART_CTRL_RX_FLUSH (1u << 9)
// The field holds the number of data bits minus 5, so 8 bits are stored as 3.
#define MXC_F_UART_CTRL_CHAR_SIZE_POS 10            // 2 bits: 5..8 data bits
#define MXC_F_UART_CTRL_STOPBITS (1u << 12)
#define MXC_F_UART_CTRL_HFC_EN (1u << 13)
#define MXC_F_UART_CTRL_ENABLE (1u << 15)
// status
#define MXC_F_UART_STATUS_TX_BUSY (1u << 0)
#define MXC_F_UART_STATUS_RX_BUSY (1u << 1)
#define MXC_F_UART_STATUS_RX_EM (1u << 4)
#define MXC_F_UART_STATUS_RX_FULL (1u << 5)
#define MXC_F_UART_STATUS_TX_EM (1u << 6)
#define MXC_F_UART_STATUS_TX_FULL (1u << 7)
#define MXC_F_UART_STATUS_RX_LVL_POS 8
#define MXC_F_UART_STATUS_TX_LVL_POS 12
// intfl / inten
#define MXC_F_UART_INTFL_RX_FERR (1u << 0)
#define MXC_F_UART_INTFL_RX_PAR (1u << 1)
#define MXC_F_UART_INTFL_RX_OV (1u << 3)
#define MXC_F_UART_INTFL_RX_THD (1u << 4)
#define MXC_F_UART_INTFL_TX_HE (1u << 6)
#define MXC_UART_FIFO_DEPTH 8

#define MXC_UART0 ((mxc_uart_regs_t *)MXC_BASE_UART0)
#define MXC_UART1 ((mxc_uart_regs_t *)MXC_BASE_UART1)
#define MXC_UART2 ((mxc_uart_regs_t *)MXC_BASE_UART2)
#define MXC_UART3 ((mxc_uart_regs_t *)MXC_BASE_UART3)
#define MXC_UART_INSTANCES 4
mxc_uart_regs_t *MXC_UART_GET_UART(int idx);
int MXC_UART_GET_IDX(mxc_uart_regs_t *uart);
// The interrupt numbers are not consecutive (14, 15, 34, 88), hence the chain. An index other than
// 0, 1 or 2 gives UART3_IRQn, and the argument may be evaluated three times.
#define MXC_UART_GET_IRQ(i) ((i) == 0 ? UART0_IRQn : (i) == 1 ? UART1_IRQn : (i) == 2 ? UART2_IRQn : UART3_IRQn)

typedef enum { MXC_UART_APB_CLK = 0, MXC_UART_IBRO_CLK = 2, MXC_UART_ERTCO_CLK = 3 } mxc_uart_clock_t;
typedef enum { MXC_UART_STOP_1 = 0, MXC_UART_STOP_2 = 1 } mxc_uart_stop_t;
// The two EVEN values set the same control bits, and so do the two ODD values.
typedef enum {
    MXC_UART_PARITY_DISABLE = 0,
    MXC_UART_PARITY_EVEN_0,
    MXC_UART_PARITY_EVEN_1,
    MXC_UART_PARITY_ODD_0,
    MXC_UART_PARITY_ODD_1,
} mxc_uart_parity_t;
typedef enum { MXC_UART_FLOW_DIS = 0, MXC_UART_FLOW_EN = 1 } mxc_uart_flow_t;

typedef struct mxc_uart_req_t mxc_uart_req_t;
typedef void (*mxc_uart_complete_cb_t)(mxc_uart_req_t *req, int result);
// The driver keeps the pointer and makes no copy, so the request and its buffers must stay valid
// until the callback has run.
struct mxc_uart_req_t {
    mxc_uart_regs_t *uart;
    const uint8_t *txData;
    uint8_t *rxData;
    uint32_t txLen;
    uint32_t rxLen;
    // Both counters restart at 0 with each transaction and advance in the interrupt, hence
    // volatile.
    volatile uint32_t txCnt;
    volatile uint32_t rxCnt;
    mxc_uart_complete_cb_t callback;
};

// Muxes the instance's TX/RX pins; baud from the given clock (the IBRO: 7.3728 MHz).
int MXC_UART_Init(mxc_uart_regs_t *uart, unsigned int baud, mxc_uart_clock_t clock);
int MXC_UART_Shutdown(mxc_uart_regs_t *uart);
// Returns the baud rate really produced, or a negative code.
int MXC_UART_SetFrequency(mxc_uart_regs_t *uart, unsigned int baud, mxc_uart_clock_t clock);
int MXC_UART_GetFrequency(mxc_uart_regs_t *uart);
int MXC_UART_SetDataSize(mxc_uart_regs_t *uart, int dataSize);
int MXC_UART_SetStopBits(mxc_uart_regs_t *uart, mxc_uart_stop_t stopBits);
int MXC_UART_SetParity(mxc_uart_regs_t *uart, mxc_uart_parity_t parity);
int MXC_UART_SetFlowCtrl(mxc_uart_regs_t *uart, mxc_uart_flow_t flowCtrl, int rtsThreshold);
void MXC_UART_EnableInt(mxc_uart_regs_t *uart, unsigned int mask);
void MXC_UART_DisableInt(mxc_uart_regs_t *uart, unsigned int mask);
int MXC_UART_ClearRXFIFO(mxc_uart_regs_t *uart);
int MXC_UART_ClearTXFIFO(mxc_uart_regs_t *uart);
unsigned int MXC_UART_GetStatus(mxc_uart_regs_t *uart);
unsigned int MXC_UART_GetRXFIFOAvailable(mxc_uart_regs_t *uart);
unsigned int MXC_UART_ReadRXFIFO(mxc_uart_regs_t *uart, unsigned char *bytes, unsigned int len);
// Returns at once; the callback reports completion (0) or an error code.
int MXC_UART_TransactionAsync(mxc_uart_req_t *req);
// Moves bytes between the FIFOs and the pending request; call from the interrupt.
int MXC_UART_AsyncHandler(mxc_uart_regs_t *uart);
int MXC_UART_AbortAsync(mxc_uart_regs_t *uart);
