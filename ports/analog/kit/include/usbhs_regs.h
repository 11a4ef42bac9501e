// The high-speed USB device controller: one register block with common registers, a set of
// endpoint registers selected by `index`, and one FIFO port per endpoint. Endpoint 0 is the
// control endpoint (64-byte packets); endpoints 1..11 are configured by the driver as IN,
// OUT or both, single-buffered, with packets up to 1024 bytes (512 for bulk at high speed).
//
// Flow on endpoint 0 (device side):
//   setup arrives      -> csr0.OUTPKTRDY, intrin bit 0; read 8 bytes from fifo[0], then
//                         write SERV_OUTPKTRDY (| DATAEND when there is no data stage) or
//                         SENDSTALL; until then the host's next stage is NAKed.
//   IN data stage      -> load fifo[0], write INPKTRDY (| DATAEND with the last packet);
//                         intrin bit 0 when the host took it.
//   OUT data stage     -> csr0.OUTPKTRDY per packet; write SERV_OUTPKTRDY (| DATAEND with
//                         the last one).
//   status completed   -> intrin bit 0 with no csr0 flag set.
//   a new setup before the previous transfer ended sets SETUPEND (clear: SERV_SETUPEND).
// Other endpoints: IN loads the FIFO and sets INPKTRDY (intrin bit n once sent); OUT sees
// OUTPKTRDY with the byte count in `count` (introut bit n), reads the FIFO and clears it.
// The interrupt flag registers clear when read.
#pragma once
#include <stdint.h>
#include "mxc_device.h"

typedef struct {
    mxc_reg_t faddr;      // 0x00 function address (7 bits)
    mxc_reg_t power;      // 0x04
    mxc_reg_t intrin;     // 0x08 IN endpoint flags (bit 0: endpoint 0), clear on read
    mxc_reg_t introut;    // 0x0C OUT endpoint flags, clear on read
    mxc_reg_t intrinen;   // 0x10
    mxc_reg_t introuten;  // 0x14
    mxc_reg_t intrusb;    // 0x18 bus flags, clear on read
    mxc_reg_t intrusben;  // 0x1C
    mxc_reg_t frame;      // 0x20 last frame number
    mxc_reg_t index;      // 0x24 endpoint whose registers 0x2C-0x44 show
    mxc_reg_t testmode;   // 0x28
    mxc_reg_t inmaxp;     // 0x2C IN packet size (0: IN direction unused)
    mxc_reg_t csr0;       // 0x30 endpoint 0 control / status (index 0); incsrl otherwise
    mxc_reg_t incsru;     // 0x34
    mxc_reg_t outmaxp;    // 0x38 OUT packet size (0: OUT direction unused)
    mxc_reg_t outcsrl;    // 0x3C
    mxc_reg_t outcsru;    // 0x40
    mxc_reg_t count;      // 0x44 bytes waiting in the OUT FIFO (count0 for endpoint 0)
    mxc_reg_reserved_t rsv_0x48[14];
    mxc_reg_t fifo[16];   // 0x80 FIFO ports: a word access moves four bytes
    mxc_reg_reserved_t rsv_0xc0[16];
    mxc_reg_t fifo8[16];  // 0x100 the same FIFOs, one byte per access
} mxc_usbhs_regs_t;
#define MXC_USBHS ((mxc_usbhs_regs_t *)MXC_BASE_USBHS)
#define MXC_USBHS_REGS_SIZE 0x140u
#define MXC_USBHS_NUM_EP 12u

// power
#define MXC_F_USBHS_POWER_SUSPEND_EN (1u << 0)
#define MXC_F_USBHS_POWER_SUSPEND (1u << 1)
#define MXC_F_USBHS_POWER_RESUME (1u << 2)     // drive resume signalling (remote wake-up)
#define MXC_F_USBHS_POWER_RESET (1u << 3)      // reads 1 while the bus is in reset
#define MXC_F_USBHS_POWER_HS_MODE (1u << 4)    // reads 1 after a high-speed handshake
#define MXC_F_USBHS_POWER_HS_ENABLE (1u << 5)
#define MXC_F_USBHS_POWER_SOFTCONN (1u << 6)   // the D+ pull-up: the host sees the device

// intrusb / intrusben
#define MXC_F_USBHS_INTRUSB_SUSPEND (1u << 0)
#define MXC_F_USBHS_INTRUSB_RESUME (1u << 1)
#define MXC_F_USBHS_INTRUSB_RESET (1u << 2)
#define MXC_F_USBHS_INTRUSB_SOF (1u << 3)
#define MXC_F_USBHS_INTRUSB_DISCON (1u << 5)   // the cable went away (VBUS lost)

// csr0
#define MXC_F_USBHS_CSR0_OUTPKTRDY (1u << 0)
#define MXC_F_USBHS_CSR0_INPKTRDY (1u << 1)
#define MXC_F_USBHS_CSR0_SENTSTALL (1u << 2)
#define MXC_F_USBHS_CSR0_DATAEND (1u << 3)
#define MXC_F_USBHS_CSR0_SETUPEND (1u << 4)
#define MXC_F_USBHS_CSR0_SENDSTALL (1u << 5)
#define MXC_F_USBHS_CSR0_SERV_OUTPKTRDY (1u << 6)
#define MXC_F_USBHS_CSR0_SERV_SETUPEND (1u << 7)

// incsrl (endpoints 1..11)
#define MXC_F_USBHS_INCSRL_INPKTRDY (1u << 0)
#define MXC_F_USBHS_INCSRL_FIFONOTEMPTY (1u << 1)
#define MXC_F_USBHS_INCSRL_FLUSHFIFO (1u << 3)
#define MXC_F_USBHS_INCSRL_SENDSTALL (1u << 4)
#define MXC_F_USBHS_INCSRL_SENTSTALL (1u << 5)
#define MXC_F_USBHS_INCSRL_CLRDATATOG (1u << 6)

// outcsrl
#define MXC_F_USBHS_OUTCSRL_OUTPKTRDY (1u << 0)
#define MXC_F_USBHS_OUTCSRL_FLUSHFIFO (1u << 4)
#define MXC_F_USBHS_OUTCSRL_SENDSTALL (1u << 5)
#define MXC_F_USBHS_OUTCSRL_SENTSTALL (1u << 6)
#define MXC_F_USBHS_OUTCSRL_CLRDATATOG (1u << 7)
