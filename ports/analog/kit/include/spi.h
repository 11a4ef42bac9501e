// SPI controllers 0-4: register block and the kit's controller-mode operations.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "mxc_device.h"

typedef struct {
    mxc_reg_t fifo32;     // 0x00
    mxc_reg_t ctrl0;      // 0x04
    mxc_reg_t ctrl1;      // 0x08
    mxc_reg_t ctrl2;      // 0x0C
    mxc_reg_t sstime;     // 0x10
    mxc_reg_t clkctrl;    // 0x14
    mxc_reg_reserved_t rsv_0x18;
    mxc_reg_t dma;        // 0x1C
    mxc_reg_t intfl;      // 0x20
    mxc_reg_t inten;      // 0x24
    mxc_reg_t wkfl;       // 0x28
    mxc_reg_t wken;       // 0x2C
    mxc_reg_t stat;       // 0x30
} mxc_spi_regs_t;
#define MXC_SPI_REGS_SIZE 0x34u

#define MXC_F_SPI_CTRL0_EN (1u << 0)
#define MXC_F_SPI_CTRL0_MST_MODE (1u << 1)
#define MXC_F_SPI_CTRL2_CLKPHA (1u << 0)
#define MXC_F_SPI_CTRL2_CLKPOL (1u << 1)
#define MXC_F_SPI_STAT_BUSY (1u << 0)

#define MXC_SPI0 ((mxc_spi_regs_t *)MXC_BASE_SPI0)
#define MXC_SPI1 ((mxc_spi_regs_t *)MXC_BASE_SPI1)
#define MXC_SPI2 ((mxc_spi_regs_t *)MXC_BASE_SPI2)
#define MXC_SPI3 ((mxc_spi_regs_t *)MXC_BASE_SPI3)
#define MXC_SPI4 ((mxc_spi_regs_t *)MXC_BASE_SPI4)
#define MXC_SPI_INSTANCES 5
mxc_spi_regs_t *MXC_SPI_GET_SPI(int idx);
int MXC_SPI_GET_IDX(mxc_spi_regs_t *spi);

typedef enum { MXC_SPI_MODE_0 = 0, MXC_SPI_MODE_1, MXC_SPI_MODE_2, MXC_SPI_MODE_3 } mxc_spi_mode_t;
typedef enum { MXC_SPI_INTERFACE_STANDARD = 0 } mxc_spi_interface_t;

// Pins the controller takes (the instance's own; the flags say which).
typedef struct {
    bool clock, ss0, ss1, ss2, miso, mosi, sdio2, sdio3, vddioh;
} mxc_spi_pins_t;

typedef struct mxc_spi_req_t mxc_spi_req_t;
typedef void (*spi_complete_cb_t)(void *req, int result);
struct mxc_spi_req_t {
    mxc_spi_regs_t *spi;
    int ssIdx;
    int ssDeassert;             // release the target select at the end
    uint8_t *txData;            // null: send txDummyValue
    uint8_t *rxData;            // null: discard
    uint32_t txLen;
    uint32_t rxLen;
    uint32_t txCnt;
    uint32_t rxCnt;
    uint16_t txDummyValue;
    spi_complete_cb_t completeCB;
};

int MXC_SPI_Init(mxc_spi_regs_t *spi, int masterMode, mxc_spi_interface_t iface, int numTargets,
                 unsigned ssPolarity, unsigned int hz, mxc_spi_pins_t pins);
int MXC_SPI_Shutdown(mxc_spi_regs_t *spi);
// E_BAD_PARAM when the rate cannot be produced at all; the produced rate may differ.
int MXC_SPI_SetFrequency(mxc_spi_regs_t *spi, unsigned int hz);
unsigned int MXC_SPI_GetFrequency(mxc_spi_regs_t *spi);
int MXC_SPI_SetDataSize(mxc_spi_regs_t *spi, int dataSize);
int MXC_SPI_SetMode(mxc_spi_regs_t *spi, mxc_spi_mode_t mode);
// Blocking: exchanges max(txLen, rxLen) bytes; 0 when done.
int MXC_SPI_MasterTransaction(mxc_spi_req_t *req);
