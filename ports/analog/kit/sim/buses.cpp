// I2C, SPI and UART operations of the chip kit over the simulated controllers: register
// accesses where the port reads registers itself (the I2C address probe, UART FIFOs and
// flags), whole transactions against the attached devices otherwise.
#include "i2c.h"
#include "spi.h"
#include "uart.h"
#include "mxc_sys.h"
#include "sim/chip/buses.h"
#include "sim/chip/chip.h"

// Drives the simulated I2C, SPI and UART controllers for callers of the kit. A register block
// pointer is turned into an instance index, which picks the static state, the pins and the
// peripheral clock. Init has to come before a transaction: it enables the clock, muxes the pins
// and sets the state that the transaction tests. I2C and SPI transactions finish inside the call,
// while a UART request is parked in uart_pending and moved along by MXC_UART_AsyncHandler. I2C and
// SPI rates derive from half the core clock, so from 60 MHz at 120 MHz.
static uint32_t pclk_hz(void) {
    return SystemCoreClock / 2;
}

// ---- I2C ----
static uint32_t i2c_hz[MXC_I2C_INSTANCES];

int MXC_I2C_GET_IDX(mxc_i2c_regs_t *i2c) {
    for (int i = 0; i < MXC_I2C_INSTANCES; i++) {
        if (MXC_I2C_GET_I2C(i) == i2c) {
            return i;
        }
    }
    return -1;
}

int MXC_I2C_Init(mxc_i2c_regs_t *i2c, int masterMode, unsigned int slaveAddr) {
    (void)slaveAddr;
    int idx = MXC_I2C_GET_IDX(i2c);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    if (!masterMode) {
        return E_NOT_SUPPORTED;
    }
    // The sum relies on the I2C clock enumerators being consecutive and in instance order; index 2
    // gives MXC_SYS_PERIPH_CLOCK_I2C2.
    MXC_SYS_ClockEnable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_I2C0 + idx));
    sim_bus_mux(sim_i2c_pins[idx], 2, true);
    i2c->ctrl = MXC_F_I2C_CTRL_EN | MXC_F_I2C_CTRL_MST_MODE;
    // A rate chosen earlier is kept, also across a shutdown; 100 kHz is set only when there is
    // none yet.
    if (i2c_hz[idx] == 0) {
        MXC_I2C_SetFrequency(i2c, 100000);
    }
    return E_NO_ERROR;
}

int MXC_I2C_Shutdown(mxc_i2c_regs_t *i2c) {
    int idx = MXC_I2C_GET_IDX(i2c);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    i2c->ctrl = 0;
    sim_bus_mux(sim_i2c_pins[idx], 2, false);
    MXC_SYS_ClockDisable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_I2C0 + idx));
    return E_NO_ERROR;
}

// Returns the rate really produced, not 0, on success. The half period is rounded down, so the bus
// may run a little faster than asked: at 60 MHz, 350000 Hz gives 85 cycles and a rate of 352941
// Hz.
int MXC_I2C_SetFrequency(mxc_i2c_regs_t *i2c, unsigned int hz) {
    int idx = MXC_I2C_GET_IDX(i2c);
    if (idx < 0 || hz == 0 || hz > 1000000) {
        return E_BAD_PARAM;
    }
    uint32_t half = pclk_hz() / (2 * hz);   // clock cycles per half period
    if (half < 2 || half > 65536) {
        return E_BAD_PARAM;
    }
    // The registers take the cycle count minus one, so 300 cycles are written as 299.
    i2c->clklo = half - 1;
    i2c->clkhi = half - 1;
    i2c_hz[idx] = pclk_hz() / (2 * half);
    return (int)i2c_hz[idx];
}

unsigned int MXC_I2C_GetFrequency(mxc_i2c_regs_t *i2c) {
    int idx = MXC_I2C_GET_IDX(i2c);
    return idx < 0 ? 0 : i2c_hz[idx];
}

void MXC_I2C_ClearFlags(mxc_i2c_regs_t *i2c, unsigned int flags0, unsigned int flags1) {
    i2c->intfl0 = flags0;
    i2c->intfl1 = flags1;
}

unsigned int MXC_I2C_GetFlags(mxc_i2c_regs_t *i2c) {
    return i2c->intfl0;
}

void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *i2c) {
    i2c->rxctrl0 |= MXC_F_I2C_RXCTRL0_FLUSH;
}

void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *i2c) {
    i2c->txctrl0 |= MXC_F_I2C_TXCTRL0_FLUSH;
}

int MXC_I2C_Start(mxc_i2c_regs_t *i2c) {
    i2c->mstctrl = MXC_F_I2C_MSTCTRL_START;
    return E_NO_ERROR;
}

int MXC_I2C_Stop(mxc_i2c_regs_t *i2c) {
    i2c->mstctrl = MXC_F_I2C_MSTCTRL_STOP;
    return E_NO_ERROR;
}

int MXC_I2C_WriteTXFIFO(mxc_i2c_regs_t *i2c, const unsigned char *bytes, unsigned int len) {
    for (unsigned int i = 0; i < len; i++) {
        i2c->fifo = bytes[i];
    }
    return (int)len;
}

int MXC_I2C_MasterTransaction(mxc_i2c_req_t *req) {
    // A null request becomes index -1, and the test below then stops before it reads any field of
    // req.
    int idx = req == NULL ? -1 : MXC_I2C_GET_IDX(req->i2c);
    if (idx < 0 || req->addr > 0x7F || (req->tx_len && req->tx_buf == NULL) || (req->rx_len && req->rx_buf == NULL)) {
        return E_BAD_PARAM;
    }
    uint32_t ctrl = req->i2c->ctrl;
    // Both bits must be set, as MXC_I2C_Init leaves them; after a shutdown the register is 0 and
    // the transaction is refused.
    if ((ctrl & (MXC_F_I2C_CTRL_EN | MXC_F_I2C_CTRL_MST_MODE)) != (MXC_F_I2C_CTRL_EN | MXC_F_I2C_CTRL_MST_MODE)) {
        return E_BAD_STATE;
    }
    int r = sim_i2c_transaction(idx, i2c_hz[idx], (uint8_t)req->addr, req->tx_buf, req->tx_len, req->rx_buf,
                                req->rx_len, req->restart != 0);
    // Every bus failure is reported as the same E_COMM_ERR, so callers cannot tell the causes
    // apart.
    return r == SIM_I2C_OK ? E_NO_ERROR : E_COMM_ERR;
}

// ---- SPI ----
struct spi_state_t {
    bool on;
    uint32_t hz;
    int mode, bits;
};
// Indexed by instance; the on flag is what the setters and the transaction check before they work.
static spi_state_t spi_state[MXC_SPI_INSTANCES];
static mxc_spi_regs_t *const spi_blocks[MXC_SPI_INSTANCES] = {MXC_SPI0, MXC_SPI1, MXC_SPI2, MXC_SPI3, MXC_SPI4};

mxc_spi_regs_t *MXC_SPI_GET_SPI(int idx) {
    return idx >= 0 && idx < MXC_SPI_INSTANCES ? spi_blocks[idx] : NULL;
}

int MXC_SPI_GET_IDX(mxc_spi_regs_t *spi) {
    for (int i = 0; i < MXC_SPI_INSTANCES; i++) {
        if (spi_blocks[i] == spi) {
            return i;
        }
    }
    return -1;
}

int MXC_SPI_Init(mxc_spi_regs_t *spi, int masterMode, mxc_spi_interface_t iface, int numTargets,
                 unsigned ssPolarity, unsigned int hz, mxc_spi_pins_t pins) {
    (void)numTargets;
    (void)ssPolarity;
    int idx = MXC_SPI_GET_IDX(spi);
    if (idx < 0 || iface != MXC_SPI_INTERFACE_STANDARD) {
        return E_BAD_PARAM;
    }
    if (!masterMode) {
        return E_NOT_SUPPORTED;
    }
    MXC_SYS_ClockEnable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_SPI0 + idx));
    // The pin row is ordered clock, MOSI, MISO, select 0, which differs from the field order of
    // mxc_spi_pins_t.
    const sim_pin_ref_t *p = sim_spi_pins[idx];
    if (pins.clock) sim_bus_mux(&p[0], 1, true);
    if (pins.mosi) sim_bus_mux(&p[1], 1, true);
    if (pins.miso) sim_bus_mux(&p[2], 1, true);
    if (pins.ss0) sim_bus_mux(&p[3], 1, true);
    // This must precede the rate call, which refuses an instance that is not on. It also resets
    // the mode to 0 and the word to 8 bits.
    spi_state[idx] = {true, 0, 0, 8};
    return MXC_SPI_SetFrequency(spi, hz) == E_NO_ERROR ? E_NO_ERROR : E_BAD_PARAM;
}

int MXC_SPI_Shutdown(mxc_spi_regs_t *spi) {
    int idx = MXC_SPI_GET_IDX(spi);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    spi_state[idx].on = false;
    sim_bus_mux(sim_spi_pins[idx], 4, false);
    MXC_SYS_ClockDisable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_SPI0 + idx));
    return E_NO_ERROR;
}

// The clock is the peripheral clock divided by 2^scale and by twice a half-period count
// of 1-255: the nearest rate at the finest scale that reaches it.
int MXC_SPI_SetFrequency(mxc_spi_regs_t *spi, unsigned int hz) {
    // At 60 MHz a request for 100 kHz needs 300 half-period cycles at scale 0, which is over 255.
    // Scale 1 halves the clock to 30 MHz and gives 150, so the rate is exact. The lowest rate
    // accepted there is 459 Hz, and lower ones run through all the scales and fail.
    int idx = MXC_SPI_GET_IDX(spi);
    if (idx < 0 || !spi_state[idx].on) {
        return E_BAD_STATE;
    }
    if (hz == 0 || hz > pclk_hz() / 2) {
        return E_BAD_PARAM;
    }
    for (int scale = 0; scale <= 8; scale++) {
        uint32_t clk = pclk_hz() >> scale;
        // Adding hz before the division rounds to the nearest count, so the result may exceed the
        // request: 25 MHz from 60 MHz gives 1 and thus 30 MHz.
        uint32_t n = (clk + hz) / (2 * hz);
        if (n == 0) {
            n = 1;
        }
        if (n <= 255) {
            spi_state[idx].hz = clk / (2 * n);
            // The scale goes into bits 16 and up, and the same count fills both half-period bytes,
            // for an even duty cycle.
            spi->clkctrl = (uint32_t)scale << 16 | n << 8 | n;
            return E_NO_ERROR;
        }
    }
    return E_BAD_PARAM;
}

unsigned int MXC_SPI_GetFrequency(mxc_spi_regs_t *spi) {
    int idx = MXC_SPI_GET_IDX(spi);
    return idx < 0 ? 0 : spi_state[idx].hz;
}

int MXC_SPI_SetDataSize(mxc_spi_regs_t *spi, int dataSize) {
    int idx = MXC_SPI_GET_IDX(spi);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    if (!spi_state[idx].on) {
        return E_BAD_STATE;
    }
    if (dataSize < 1 || dataSize > 16) {
        return E_BAD_PARAM;
    }
    spi_state[idx].bits = dataSize;
    return E_NO_ERROR;
}

int MXC_SPI_SetMode(mxc_spi_regs_t *spi, mxc_spi_mode_t mode) {
    int idx = MXC_SPI_GET_IDX(spi);
    if (idx < 0 || !spi_state[idx].on || (int)mode < 0 || (int)mode > 3) {
        return E_BAD_PARAM;
    }
    spi_state[idx].mode = (int)mode;
    // Bit 0 of the mode is the clock phase and bit 1 the polarity, so mode 2 sets CLKPOL alone.
    spi->ctrl2 = ((int)mode & 1 ? MXC_F_SPI_CTRL2_CLKPHA : 0) | ((int)mode & 2 ? MXC_F_SPI_CTRL2_CLKPOL : 0);
    return E_NO_ERROR;
}

int MXC_SPI_MasterTransaction(mxc_spi_req_t *req) {
    int idx = req == NULL ? -1 : MXC_SPI_GET_IDX(req->spi);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    if (!spi_state[idx].on) {
        return E_BAD_STATE;
    }
    uint32_t len = req->txLen > req->rxLen ? req->txLen : req->rxLen;
    // A buffer is passed on only if it covers the full length, so the model cannot run past its
    // end. With txLen 4 and rxLen 0, rx is null and the received bytes are discarded.
    const uint8_t *tx = req->txData != NULL && req->txLen == len ? req->txData : NULL;
    uint8_t *rx = req->rxData != NULL && req->rxLen == len ? req->rxData : NULL;
    sim_spi_transaction(idx, spi_state[idx].hz, spi_state[idx].mode, tx, (uint8_t)req->txDummyValue, rx, len,
                        req->ssDeassert != 0);
    req->txCnt = req->txLen;
    req->rxCnt = req->rxLen;
    if (req->completeCB != NULL) {
        // The callback runs before this function returns, in the caller's own context, with the
        // counters already filled in.
        req->completeCB(req, E_NO_ERROR);
    }
    return E_NO_ERROR;
}

// ---- UART ----
#define IBRO_HZ 7372800u
static mxc_uart_regs_t *const uart_blocks[MXC_UART_INSTANCES] = {MXC_UART0, MXC_UART1, MXC_UART2, MXC_UART3};
// One slot per instance, null when idle. The slot holds the caller's own request, so a second
// transaction is refused until it is emptied.
static mxc_uart_req_t *uart_pending[MXC_UART_INSTANCES];

mxc_uart_regs_t *MXC_UART_GET_UART(int idx) {
    return idx >= 0 && idx < MXC_UART_INSTANCES ? uart_blocks[idx] : NULL;
}

int MXC_UART_GET_IDX(mxc_uart_regs_t *uart) {
    for (int i = 0; i < MXC_UART_INSTANCES; i++) {
        if (uart_blocks[i] == uart) {
            return i;
        }
    }
    return -1;
}

// Returns the baud rate really produced, or a negative code. For 115200 from the 7.3728 MHz clock,
// 16-fold oversampling fits and the divisor is 4, which is exact. For 921600 only 8-fold fits,
// with divisor 1; anything faster is refused on that clock.
int MXC_UART_SetFrequency(mxc_uart_regs_t *uart, unsigned int baud, mxc_uart_clock_t clock) {
    if (MXC_UART_GET_IDX(uart) < 0 || baud == 0) {
        return E_BAD_PARAM;
    }
    uint32_t clk = clock == MXC_UART_IBRO_CLK ? IBRO_HZ : clock == MXC_UART_APB_CLK ? pclk_hz() : 32768u;
    uint32_t osr = clk / 16 >= baud ? 16 : clk / 8 >= baud ? 8 : 0;
    if (osr == 0) {
        return E_BAD_PARAM;
    }
    // Adding half the denominator rounds to the nearest divisor instead of down.
    uint32_t div = (clk + osr * baud / 2) / (osr * baud);
    if (div == 0 || div > 0xFFFFF) {
        return E_BAD_PARAM;
    }
    uart->osr = osr;
    uart->clkdiv = div;
    return (int)(clk / (osr * div));
}

int MXC_UART_GetFrequency(mxc_uart_regs_t *uart) {
    uint32_t osr = uart->osr, div = uart->clkdiv;
    // Gives 0 while either divider is unset, which also avoids a division by zero.
    return osr && div ? (int)(IBRO_HZ / (osr * div)) : 0;
}

int MXC_UART_Init(mxc_uart_regs_t *uart, unsigned int baud, mxc_uart_clock_t clock) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    MXC_SYS_ClockEnable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_UART0 + idx));
    int r = MXC_UART_SetFrequency(uart, baud, clock);
    // Success is a positive baud rate here, so only a negative value is an error; the function
    // itself returns 0.
    if (r < 0) {
        return r;
    }
    // A request left over from before is dropped without its callback.
    uart_pending[idx] = NULL;
    uart->inten = 0;
    // Sets 8 data bits (3 in the size field), a receive level of 1 byte, no parity, one stop bit
    // and no flow control, and flushes both FIFOs.
    uart->ctrl = MXC_F_UART_CTRL_ENABLE | (3u << MXC_F_UART_CTRL_CHAR_SIZE_POS) | 1u | MXC_F_UART_CTRL_RX_FLUSH | MXC_F_UART_CTRL_TX_FLUSH;
    sim_bus_mux(sim_uart_pins[idx], 2, true);
    return E_NO_ERROR;
}

int MXC_UART_Shutdown(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    uart->inten = 0;
    uart->ctrl = 0;
    // The request is forgotten without a callback; an owner waiting for one should call
    // MXC_UART_AbortAsync first.
    uart_pending[idx] = NULL;
    sim_bus_mux(sim_uart_pins[idx], 2, false);
    MXC_SYS_ClockDisable((mxc_sys_periph_clock_t)(MXC_SYS_PERIPH_CLOCK_UART0 + idx));
    return E_NO_ERROR;
}

int MXC_UART_SetDataSize(mxc_uart_regs_t *uart, int dataSize) {
    if (MXC_UART_GET_IDX(uart) < 0 || dataSize < 5 || dataSize > 8) {
        return E_BAD_PARAM;
    }
    // The old size is masked out first, as OR alone could not clear its bits. For 7 data bits the
    // field becomes 2.
    uint32_t ctrl = uart->ctrl & ~(3u << MXC_F_UART_CTRL_CHAR_SIZE_POS);
    uart->ctrl = ctrl | (uint32_t)(dataSize - 5) << MXC_F_UART_CTRL_CHAR_SIZE_POS;
    return E_NO_ERROR;
}

int MXC_UART_SetStopBits(mxc_uart_regs_t *uart, mxc_uart_stop_t stopBits) {
    if (MXC_UART_GET_IDX(uart) < 0 || (stopBits != MXC_UART_STOP_1 && stopBits != MXC_UART_STOP_2)) {
        return E_BAD_PARAM;
    }
    uint32_t ctrl = uart->ctrl & ~MXC_F_UART_CTRL_STOPBITS;
    uart->ctrl = ctrl | (stopBits == MXC_UART_STOP_2 ? MXC_F_UART_CTRL_STOPBITS : 0);
    return E_NO_ERROR;
}

int MXC_UART_SetParity(mxc_uart_regs_t *uart, mxc_uart_parity_t parity) {
    if (MXC_UART_GET_IDX(uart) < 0) {
        return E_BAD_PARAM;
    }
    // Both bits are cleared first, so that going from odd to even drops PAR_ODD. An unknown value
    // returns before the register is written.
    uint32_t ctrl = uart->ctrl & ~(MXC_F_UART_CTRL_PAR_EN | MXC_F_UART_CTRL_PAR_ODD);
    switch (parity) {
        case MXC_UART_PARITY_DISABLE: break;
        case MXC_UART_PARITY_EVEN_0: case MXC_UART_PARITY_EVEN_1: ctrl |= MXC_F_UART_CTRL_PAR_EN; break;
        case MXC_UART_PARITY_ODD_0: case MXC_UART_PARITY_ODD_1: ctrl |= MXC_F_UART_CTRL_PAR_EN | MXC_F_UART_CTRL_PAR_ODD; break;
        default: return E_BAD_PARAM;
    }
    uart->ctrl = ctrl;
    return E_NO_ERROR;
}

int MXC_UART_SetFlowCtrl(mxc_uart_regs_t *uart, mxc_uart_flow_t flowCtrl, int rtsThreshold) {
    (void)rtsThreshold;
    if (MXC_UART_GET_IDX(uart) < 0) {
        return E_BAD_PARAM;
    }
    uint32_t ctrl = uart->ctrl & ~MXC_F_UART_CTRL_HFC_EN;
    uart->ctrl = ctrl | (flowCtrl == MXC_UART_FLOW_EN ? MXC_F_UART_CTRL_HFC_EN : 0);
    return E_NO_ERROR;
}

void MXC_UART_EnableInt(mxc_uart_regs_t *uart, unsigned int mask) {
    uart->inten = uart->inten | mask;
}

void MXC_UART_DisableInt(mxc_uart_regs_t *uart, unsigned int mask) {
    uart->inten = uart->inten & ~mask;
}

int MXC_UART_ClearRXFIFO(mxc_uart_regs_t *uart) {
    uart->ctrl = uart->ctrl | MXC_F_UART_CTRL_RX_FLUSH;
    return E_NO_ERROR;
}

int MXC_UART_ClearTXFIFO(mxc_uart_regs_t *uart) {
    uart->ctrl = uart->ctrl | MXC_F_UART_CTRL_TX_FLUSH;
    return E_NO_ERROR;
}

unsigned int MXC_UART_GetStatus(mxc_uart_regs_t *uart) {
    return uart->status;
}

unsigned int MXC_UART_GetRXFIFOAvailable(mxc_uart_regs_t *uart) {
    // The level is a 4-bit field, enough for the FIFO depth of 8.
    return (uart->status >> MXC_F_UART_STATUS_RX_LVL_POS) & 0xF;
}

// Never waits: it stops at len or when the FIFO runs empty, and returns the number of bytes
// stored, which may be 0.
unsigned int MXC_UART_ReadRXFIFO(mxc_uart_regs_t *uart, unsigned char *bytes, unsigned int len) {
    unsigned int n = 0;
    while (n < len && !(uart->status & MXC_F_UART_STATUS_RX_EM)) {
        bytes[n++] = (unsigned char)uart->fifo;
    }
    return n;
}

// Continues from txCnt and stops when the FIFO is full, so it can be called repeatedly. If nothing
// drains meanwhile, an empty FIFO takes 8 bytes of a 20-byte request and the handler supplies the
// rest.
static void uart_fill_tx(mxc_uart_regs_t *uart, mxc_uart_req_t *req) {
    while (req->txCnt < req->txLen && !(uart->status & MXC_F_UART_STATUS_TX_FULL)) {
        uart->fifo = req->txData[req->txCnt++];
    }
}

int MXC_UART_TransactionAsync(mxc_uart_req_t *req) {
    int idx = req == NULL ? -1 : MXC_UART_GET_IDX(req->uart);
    if (idx < 0 || (req->txLen && req->txData == NULL) || (req->rxLen && req->rxData == NULL)) {
        return E_BAD_PARAM;
    }
    if (!(req->uart->ctrl & MXC_F_UART_CTRL_ENABLE)) {
        return E_BAD_STATE;
    }
    if (uart_pending[idx] != NULL) {
        return E_BUSY;
    }
    req->txCnt = 0;
    req->rxCnt = 0;
    // The request and its zeroed counters are in place before the interrupts are enabled below, so
    // the handler finds a complete request.
    uart_pending[idx] = req;
    unsigned int mask = (req->rxLen ? MXC_F_UART_INTFL_RX_THD : 0) | (req->txLen ? MXC_F_UART_INTFL_TX_HE : 0);
    uart_fill_tx(req->uart, req);
    MXC_UART_EnableInt(req->uart, mask);
    return E_NO_ERROR;
}

int MXC_UART_AsyncHandler(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    unsigned int fl = uart->intfl;
    // Only the error bits are written back; fl keeps the snapshot from which the result is chosen
    // further down.
    uart->intfl = fl & (MXC_F_UART_INTFL_RX_OV | MXC_F_UART_INTFL_RX_FERR | MXC_F_UART_INTFL_RX_PAR);
    mxc_uart_req_t *req = uart_pending[idx];
    // Without a request the received bytes stay in the FIFO, where MXC_UART_ReadRXFIFO can fetch
    // them.
    if (req == NULL) {
        return E_NO_ERROR;
    }
    // The FIFO is drained before errors are judged, so rxCnt also counts bytes that came in with a
    // failed transfer.
    while (req->rxCnt < req->rxLen && !(uart->status & MXC_F_UART_STATUS_RX_EM)) {
        req->rxData[req->rxCnt++] = (uint8_t)uart->fifo;
    }
    uart_fill_tx(uart, req);
    // Overflow takes precedence over framing and parity errors when several flags are set.
    int err = (fl & MXC_F_UART_INTFL_RX_OV) ? E_OVERFLOW : (fl & (MXC_F_UART_INTFL_RX_FERR | MXC_F_UART_INTFL_RX_PAR)) ? E_COMM_ERR : E_NO_ERROR;
    // An error ends the request early. Otherwise both directions must be complete, where txCnt
    // counts bytes put into the FIFO, so the last ones may still be on their way out.
    if (err != E_NO_ERROR || (req->rxCnt == req->rxLen && req->txCnt == req->txLen)) {
        // The slot is freed and the transmit interrupt turned off before the callback, so the
        // callback can start the next transaction. In the reverse order it would get E_BUSY, or
        // lose the interrupt it had just enabled.
        uart_pending[idx] = NULL;
        MXC_UART_DisableInt(uart, MXC_F_UART_INTFL_TX_HE);
        if (req->callback != NULL) {
            req->callback(req, err);
        }
    }
    return E_NO_ERROR;
}

// Ends the pending request with E_ABORT and leaves its counters as they stand, so the callback can
// see how far it got. With nothing pending it still returns success.
int MXC_UART_AbortAsync(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    mxc_uart_req_t *req = uart_pending[idx];
    uart_pending[idx] = NULL;
    MXC_UART_DisableInt(uart, MXC_F_UART_INTFL_TX_HE);
    if (req != NULL && req->callback != NULL) {
        req->callback(req, E_ABORT);
    }
    return E_NO_ERROR;
}
