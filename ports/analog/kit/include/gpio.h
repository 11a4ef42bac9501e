// GPIO ports 0-4: register blocks and the kit's pin operations.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "mxc_device.h"

typedef struct {
    mxc_reg_t en0;         // 0x00 GPIO function (1) or alternate function (0)
    mxc_reg_t en0_set;     // 0x04
    mxc_reg_t en0_clr;     // 0x08
    mxc_reg_t outen;       // 0x0C output enable
    mxc_reg_t outen_set;   // 0x10
    mxc_reg_t outen_clr;   // 0x14
    mxc_reg_t out;         // 0x18 output latch
    mxc_reg_t out_set;     // 0x1C
    mxc_reg_t out_clr;     // 0x20
    mxc_reg_t in;          // 0x24 pad level (read only)
    mxc_reg_t intmode;     // 0x28
    mxc_reg_t intpol;      // 0x2C
    mxc_reg_t inen;        // 0x30 input enable
    mxc_reg_t inten;       // 0x34
    mxc_reg_t inten_set;   // 0x38
    mxc_reg_t inten_clr;   // 0x3C
    mxc_reg_t intfl;       // 0x40
    mxc_reg_reserved_t rsv_0x44;
    mxc_reg_t intfl_clr;   // 0x48
    mxc_reg_t wken;        // 0x4C
    mxc_reg_t wken_set;    // 0x50
    mxc_reg_t wken_clr;    // 0x54
    mxc_reg_reserved_t rsv_0x58;
    mxc_reg_t dualedge;    // 0x5C
    mxc_reg_t padctrl0;    // 0x60 pull-up select
    mxc_reg_t padctrl1;    // 0x64 pull-down select
    mxc_reg_t en1;         // 0x68 alternate function select bit 1
    mxc_reg_t en1_set;     // 0x6C
    mxc_reg_t en1_clr;     // 0x70
    mxc_reg_t en2;         // 0x74 alternate function select bit 2
    mxc_reg_t en2_set;     // 0x78
    mxc_reg_t en2_clr;     // 0x7C
    mxc_reg_reserved_t rsv_0x80[10];
    mxc_reg_t hysen;       // 0xA8
    mxc_reg_t srsel;       // 0xAC
    mxc_reg_t ds0;         // 0xB0 drive strength bit 0
    mxc_reg_t ds1;         // 0xB4 drive strength bit 1
    mxc_reg_t ps;          // 0xB8 pull strength (1 = strong)
    mxc_reg_reserved_t rsv_0xbc;
    mxc_reg_t vssel;       // 0xC0 supply select (1 = VDDIOH)
} mxc_gpio_regs_t;
static_assert(offsetof(mxc_gpio_regs_t, padctrl0) == 0x60, "GPIO register layout");
static_assert(offsetof(mxc_gpio_regs_t, vssel) == 0xC0, "GPIO register layout");
typedef mxc_gpio_regs_t mxc_gpio_reva_regs_t;
#define MXC_GPIO_REGS_SIZE 0xC4u

// Misc control block: port 4 lives here (P4.0, P4.1).
typedef struct {
    mxc_reg_reserved_t rsv_0x00[2];
    mxc_reg_t rst;          // 0x08
    mxc_reg_reserved_t rsv_0x0c[5];
    mxc_reg_t gpio4_ctrl;   // 0x20 per pin n: out value 4n, out enable 4n+1, pull disable 4n+2, in value 4n+3
    mxc_reg_reserved_t rsv_0x24[3];
    mxc_reg_t outen;        // 0x30 alternate function enable: P4.0 bit 1, P4.1 bit 0
} mxc_mcr_regs_t;
static_assert(offsetof(mxc_mcr_regs_t, gpio4_ctrl) == 0x20, "MCR register layout");
#define MXC_MCR_REGS_SIZE 0x34u
#define MXC_F_MCR_GPIO4_CTRL_DO(n) (1u << (4 * (n) + 0))
#define MXC_F_MCR_GPIO4_CTRL_OE(n) (1u << (4 * (n) + 1))
#define MXC_F_MCR_GPIO4_CTRL_PDIS(n) (1u << (4 * (n) + 2))
#define MXC_F_MCR_GPIO4_CTRL_IN(n) (1u << (4 * (n) + 3))
#define MXC_F_MCR_OUTEN_P4(n) ((n) == 0 ? 2u : 1u)

#define MXC_GPIO0 ((mxc_gpio_regs_t *)MXC_BASE_GPIO0)
#define MXC_GPIO1 ((mxc_gpio_regs_t *)MXC_BASE_GPIO1)
#define MXC_GPIO2 ((mxc_gpio_regs_t *)MXC_BASE_GPIO2)
#define MXC_GPIO3 ((mxc_gpio_regs_t *)MXC_BASE_GPIO3)
#define MXC_GPIO4 ((mxc_gpio_regs_t *)MXC_BASE_GPIO4)
#define MXC_MCR ((mxc_mcr_regs_t *)MXC_BASE_MCR)

// Port number <-> register block (NULL / -1 when out of range).
mxc_gpio_regs_t *MXC_GPIO_GET_GPIO(int idx);
int MXC_GPIO_GET_IDX(mxc_gpio_regs_t *port);

#define MXC_GPIO_PIN_0 (1u << 0)
#define MXC_GPIO_PIN_1 (1u << 1)
#define MXC_GPIO_PIN_12 (1u << 12)
#define MXC_GPIO_PIN_14 (1u << 14)

typedef enum {
    MXC_GPIO_FUNC_IN,
    MXC_GPIO_FUNC_OUT,
    MXC_GPIO_FUNC_ALT1,
    MXC_GPIO_FUNC_ALT2,
    MXC_GPIO_FUNC_ALT3,
    MXC_GPIO_FUNC_ALT4,
} mxc_gpio_func_t;

typedef enum {
    MXC_GPIO_PAD_NONE,
    MXC_GPIO_PAD_PULL_UP,
    MXC_GPIO_PAD_PULL_DOWN,
    MXC_GPIO_PAD_WEAK_PULL_UP,
    MXC_GPIO_PAD_WEAK_PULL_DOWN,
} mxc_gpio_pad_t;

typedef enum {
    MXC_GPIO_VSSEL_VDDIO,
    MXC_GPIO_VSSEL_VDDIOH,
} mxc_gpio_vssel_t;

typedef enum {
    MXC_GPIO_DRVSTR_0,
    MXC_GPIO_DRVSTR_1,
    MXC_GPIO_DRVSTR_2,
    MXC_GPIO_DRVSTR_3,
} mxc_gpio_drvstr_t;

typedef struct {
    mxc_gpio_regs_t *port;
    uint32_t mask;
    mxc_gpio_func_t func;
    mxc_gpio_pad_t pad;
    mxc_gpio_vssel_t vssel;
    mxc_gpio_drvstr_t drvstr;
} mxc_gpio_cfg_t;

// Enables the clocks of the ports in portMask (bit n = port n); 0 on success.
int MXC_GPIO_Init(uint32_t portMask);
int MXC_GPIO_Shutdown(uint32_t portMask);
int MXC_GPIO_Reset(uint32_t portMask);
int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg);
int MXC_GPIO_RevA_SetAF(mxc_gpio_reva_regs_t *port, mxc_gpio_func_t func, uint32_t mask);
int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask);
int MXC_GPIO_SetDriveStrength(mxc_gpio_regs_t *port, mxc_gpio_drvstr_t drvstr, uint32_t mask);
void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask);
void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask);
void MXC_GPIO_OutPut(mxc_gpio_regs_t *port, uint32_t mask, uint32_t val);
void MXC_GPIO_OutToggle(mxc_gpio_regs_t *port, uint32_t mask);
uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask);
uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask);
