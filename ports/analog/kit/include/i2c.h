// I2C controllers 0-2: register block and the kit's controller-mode operations.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "mxc_device.h"

typedef struct {
    mxc_reg_t ctrl;       // 0x00
    mxc_reg_t status;     // 0x04
    mxc_reg_t intfl0;     // 0x08
    mxc_reg_t inten0;     // 0x0C
    mxc_reg_t intfl1;     // 0x10
    mxc_reg_t inten1;     // 0x14
    mxc_reg_t fifolen;    // 0x18
    mxc_reg_t rxctrl0;    // 0x1C
    mxc_reg_t rxctrl1;    // 0x20
    mxc_reg_t txctrl0;    // 0x24
    mxc_reg_t txctrl1;    // 0x28
    mxc_reg_t fifo;       // 0x2C
    mxc_reg_t mstctrl;    // 0x30
    mxc_reg_t clklo;      // 0x34
    mxc_reg_t clkhi;      // 0x38
    mxc_reg_t hsclk;      // 0x3C
    mxc_reg_t timeout;    // 0x40
    mxc_reg_reserved_t rsv_0x44;
    mxc_reg_t dma;        // 0x48
    mxc_reg_t slave;      // 0x4C
} mxc_i2c_regs_t;
#define MXC_I2C_REGS_SIZE 0x50u

#define MXC_F_I2C_CTRL_EN (1u << 0)
#define MXC_F_I2C_CTRL_MST_MODE (1u << 1)
#define MXC_F_I2C_STATUS_BUSY (1u << 0)
#define MXC_F_I2C_INTFL0_DONE (1u << 0)
#define MXC_F_I2C_INTFL0_ADDR_NACK_ERR (1u << 10)
#define MXC_F_I2C_INTFL0_DATA_ERR (1u << 11)
#define MXC_F_I2C_INTFL0_STOP (1u << 9)
#define MXC_F_I2C_INTFL0_ADDR_ACK (1u << 23)
#define MXC_F_I2C_RXCTRL0_FLUSH (1u << 7)
#define MXC_F_I2C_TXCTRL0_FLUSH (1u << 7)
#define MXC_F_I2C_MSTCTRL_START (1u << 0)
#define MXC_F_I2C_MSTCTRL_RESTART (1u << 1)
#define MXC_F_I2C_MSTCTRL_STOP (1u << 2)
#define MXC_I2C_FIFO_DEPTH 8

#define MXC_I2C0 ((mxc_i2c_regs_t *)MXC_BASE_I2C0)
#define MXC_I2C1 ((mxc_i2c_regs_t *)MXC_BASE_I2C1)
#define MXC_I2C2 ((mxc_i2c_regs_t *)MXC_BASE_I2C2)
#define MXC_I2C_INSTANCES 3
#define MXC_I2C_GET_I2C(i) ((i) == 0 ? MXC_I2C0 : (i) == 1 ? MXC_I2C1 : (i) == 2 ? MXC_I2C2 : (mxc_i2c_regs_t *)0)
int MXC_I2C_GET_IDX(mxc_i2c_regs_t *i2c);

typedef struct mxc_i2c_req_t mxc_i2c_req_t;
typedef void (*mxc_i2c_complete_cb_t)(mxc_i2c_req_t *req, int result);
struct mxc_i2c_req_t {
    mxc_i2c_regs_t *i2c;
    unsigned int addr;          // 7-bit target address
    unsigned char *tx_buf;
    unsigned int tx_len;
    unsigned char *rx_buf;
    unsigned int rx_len;
    int restart;                // keep the bus (no stop) at the end
    mxc_i2c_complete_cb_t callback;
};

// masterMode 1: controller. Muxes the instance's pins (SCL/SDA of its main pin set).
int MXC_I2C_Init(mxc_i2c_regs_t *i2c, int masterMode, unsigned int slaveAddr);
int MXC_I2C_Shutdown(mxc_i2c_regs_t *i2c);
// Returns the rate actually produced (Hz), or a negative code.
int MXC_I2C_SetFrequency(mxc_i2c_regs_t *i2c, unsigned int hz);
unsigned int MXC_I2C_GetFrequency(mxc_i2c_regs_t *i2c);
void MXC_I2C_ClearFlags(mxc_i2c_regs_t *i2c, unsigned int flags0, unsigned int flags1);
unsigned int MXC_I2C_GetFlags(mxc_i2c_regs_t *i2c);
void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *i2c);
void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *i2c);
int MXC_I2C_Start(mxc_i2c_regs_t *i2c);
int MXC_I2C_Stop(mxc_i2c_regs_t *i2c);
int MXC_I2C_WriteTXFIFO(mxc_i2c_regs_t *i2c, const unsigned char *bytes, unsigned int len);
// Blocking: 0 when every byte was acknowledged, E_COMM_ERR on a missing acknowledge.
int MXC_I2C_MasterTransaction(mxc_i2c_req_t *req);
