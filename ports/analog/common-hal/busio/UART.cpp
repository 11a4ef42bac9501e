// busio.UART on the MAX32690's UARTs: asynchronous kit transfers, completed reads land in
// the receiving UART's ring buffer, from which reads are served.
#include "shared-bindings/busio/busio.h"
#include "ports/analog/common-hal/busio/pin_tables.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/shared/tick.h"
#include "py/runtime.h"
#include "py/nlr.h"
#include "py/misc.h"
#include "uart.h"
#include "mxc_device.h"

// Runs UART transfers as asynchronous driver requests that the callers wait on. A read counts the
// bytes already buffered, requests the remainder into the caller's memory, and the completion
// callback appends those to the ring buffer of the UART in context; the read then copies its
// result out of its own ring. Per-UART flags link the waiting code with the callback and interrupt
// handler, so they are set before a request starts. Ring updates outside the handler run with
// interrupts off. Construct must finish before a transfer, and deinit silences the interrupt
// before freeing the ring.
#define UART_COUNT 4
static uint8_t uarts_active;
static volatile bool uart_status[UART_COUNT];    // a transfer is in progress
static volatile bool uart_reading[UART_COUNT];   // ... and it is a read
static volatile int uart_err;
static busio_uart_obj_t *context;                // receives completed reads
static busio_uart_obj_t *uart_objs[UART_COUNT];
static mxc_uart_req_t uart_req[UART_COUNT];

// Appends until the ring is full and drops the remaining new bytes, so older unread data is never
// overwritten.
static void ring_put(busio_ringbuf_t *r, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n && r->count < r->size; i++) {
        // The write position follows from head and count, wrapped by a mask that works only for
        // power-of-two sizes: with size 8, head 6 and count 3 the byte goes to 9 & 7 = 1.
        r->buf[(r->head + r->count) & (r->size - 1)] = p[i];
        r->count++;
    }
}

// Removes the oldest bytes first and returns how many there were, which is less than n when the
// ring runs empty.
static size_t ring_get(busio_ringbuf_t *r, uint8_t *p, size_t n) {
    size_t i = 0;
    for (; i < n && r->count > 0; i++) {
        p[i] = r->buf[r->head];
        r->head = (r->head + 1) & (r->size - 1);
        r->count--;
    }
    return i;
}

static int uart_index(mxc_uart_regs_t *regs) {
    return MXC_UART_GET_IDX(regs);
}

static void uart_callback(mxc_uart_req_t *req, int error) {
    int idx = uart_index(req->uart);
    if (idx < 0) {
        return;
    }
    // Ends the wait loop in read or write, which spins on this flag.
    uart_status[idx] = false;
    uart_reading[idx] = false;
    uart_err = error;
    // The callback can run from the interrupt handler or from write, which calls the driver's
    // handler itself, so the ring is guarded here too.
    common_hal_mcu_disable_interrupts();
    // A write request has rxLen zero, so its completion copies nothing.
    if (context != NULL && context->ringbuf != NULL && req->rxLen > 0) {
        ring_put(context->ringbuf, req->rxData, req->rxCnt);
    }
    common_hal_mcu_enable_interrupts();
}

// Bytes that arrive while no read waits go to the ring buffer too, so that in_waiting and
// polling see them.
static void uart_isr(void) {
    // The same handler is installed for each UART's interrupt, so it checks all the active ones
    // instead of assuming which one fired.
    for (int i = 0; i < UART_COUNT; i++) {
        if (!(uarts_active & (1u << i))) {
            continue;
        }
        mxc_uart_regs_t *regs = MXC_UART_GET_UART(i);
        // Runs before the FIFO is drained: it may complete a read and clear uart_reading, and the
        // bytes left over then follow that read's bytes in order.
        MXC_UART_AsyncHandler(regs);
        busio_uart_obj_t *u = uart_objs[i];
        // While a read is pending the FIFO belongs to its request; draining it here would take
        // bytes the request is waiting for.
        if (!uart_reading[i] && u != NULL && u->ringbuf != NULL) {
            uint8_t tmp[8];
            unsigned int n;
            // Empties the FIFO in pieces of up to 8 bytes, so 20 waiting bytes take reads of 8, 8
            // and 4, then one that returns 0.
            while ((n = MXC_UART_ReadRXFIFO(regs, tmp, sizeof(tmp))) > 0) {
                if (u == context) {
                    ring_put(u->ringbuf, tmp, n);
                }
            }
        }
    }
}

static void release_pins(busio_uart_obj_t *self) {
    common_hal_reset_pin(self->rx_pin);
    common_hal_reset_pin(self->tx_pin);
    common_hal_reset_pin(self->cts_pin);
    common_hal_reset_pin(self->rts_pin);
    self->rx_pin = self->tx_pin = self->cts_pin = self->rts_pin = NULL;
}

void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx,
                                     const mcu_pin_obj_t *rts, const mcu_pin_obj_t *cts, const mcu_pin_obj_t *rs485_dir,
                                     bool rs485_invert, uint32_t baudrate, uint8_t bits, busio_uart_parity_t parity,
                                     uint8_t stop, zk_float_t timeout, uint32_t receiver_buffer_size) {
    if (rs485_dir != NULL || rs485_invert) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("RS485"));
    }
    if (tx == NULL || rx == NULL) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("UART needs TX & RX"));
    }
    int id = tx->port == rx->port ? busio_find_set(busio_uart_sets, UART_COUNT, tx->port, tx->mask | rx->mask) : -1;
    if (id < 0) {
        raise_ValueError_invalid_pins();
    }
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32 and
    // is refused. The ring's index masks depend on this, and zero needs its own test because it
    // would pass the other.
    if (receiver_buffer_size == 0 || (receiver_buffer_size & (receiver_buffer_size - 1)) != 0) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("Invalid %q"), ZK_QSTR_receiver_buffer_size);
    }
    if (uarts_active & (1u << id)) {
        zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q in use"), ZK_QSTR_UART);
    }
    mxc_uart_regs_t *regs = MXC_UART_GET_UART(id);
    self->uart_id = (uint8_t)id;
    self->uart_regs = regs;
    self->uart_map = NULL;
    if (MXC_UART_Init(regs, baudrate, MXC_UART_IBRO_CLK) != E_NO_ERROR) {
        zk_raise_RuntimeError_varg(ZK_ERROR_TEXT("%q init failed"), ZK_QSTR_UART);
    }
    common_hal_mcu_pin_claim(tx);
    common_hal_mcu_pin_claim(rx);
    self->tx_pin = tx;
    self->rx_pin = rx;
    // Comparing the two null tests finds the case where just one flow control pin was given; both
    // or neither is accepted.
    if ((cts == NULL) != (rts == NULL) || bits != 8) {
        // Refused after the pins were taken: give them back before raising.
        MXC_UART_Shutdown(regs);
        release_pins(self);
        if (bits != 8) {
            zk_raise_ValueError_varg(ZK_ERROR_TEXT("%q must be %d"), ZK_QSTR_bits, 8);
        }
        zk_raise_ValueError(ZK_ERROR_TEXT("Both RX and TX required for flow control"));
    }
    if (cts != NULL) {
        MXC_UART_SetFlowCtrl(regs, MXC_UART_FLOW_EN, 8);
        common_hal_mcu_pin_claim(cts);
        common_hal_mcu_pin_claim(rts);
        self->cts_pin = cts;
        self->rts_pin = rts;
    }
    MXC_UART_SetDataSize(regs, bits);
    // A stop value other than 2 selects one stop bit.
    MXC_UART_SetStopBits(regs, stop == 2 ? MXC_UART_STOP_2 : MXC_UART_STOP_1);
    MXC_UART_SetParity(regs, parity == BUSIO_UART_PARITY_EVEN ? MXC_UART_PARITY_EVEN_0
                             : parity == BUSIO_UART_PARITY_ODD ? MXC_UART_PARITY_ODD_0 : MXC_UART_PARITY_DISABLE);
    self->baudrate = baudrate;
    self->bits = bits;
    self->stop_bits = stop;
    self->parity = parity != BUSIO_UART_PARITY_NONE;
    self->error = 0;
    uarts_active |= (uint8_t)(1u << id);
    // A negative timeout or one above 100 seconds becomes 1 second; zero is kept.
    self->timeout = (timeout < 0 || timeout > 100) ? (zk_float_t)1.0 : timeout;
    // These allocators return null instead of raising, which leaves the chance to shut down the
    // UART, free the pins and clear the active bit before m_malloc_fail raises.
    busio_ringbuf_t *rb = (busio_ringbuf_t *)m_malloc_maybe(sizeof(busio_ringbuf_t));
    uint8_t *data = rb != NULL ? (uint8_t *)m_malloc_maybe_without_collect(receiver_buffer_size) : NULL;
    if (data == NULL) {
        if (rb != NULL) {
            m_free(rb);
        }
        MXC_UART_Shutdown(regs);
        release_pins(self);
        uarts_active &= (uint8_t)~(1u << id);
        m_malloc_fail(receiver_buffer_size);
    }
    rb->buf = data;
    rb->size = receiver_buffer_size;
    rb->head = 0;
    rb->count = 0;
    self->ringbuf = rb;
    // The object and its ring are complete before the interrupt is enabled below, as the handler
    // may use both at once.
    uart_objs[id] = self;
    context = self;
    IRQn_Type irq = MXC_UART_GET_IRQ(id);
    NVIC_ClearPendingIRQ(irq);
    NVIC_DisableIRQ(irq);
    NVIC_SetPriority(irq, 1);
    MXC_NVIC_SetVector(irq, uart_isr);
    // Lets received data raise the interrupt even with no read pending, which is how unrequested
    // bytes reach the handler.
    MXC_UART_EnableInt(regs, MXC_F_UART_INTFL_RX_THD);
    NVIC_EnableIRQ(irq);
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) {
    return self->rx_pin == NULL && self->tx_pin == NULL;
}

void common_hal_busio_uart_deinit(busio_uart_obj_t *self) {
    if (common_hal_busio_uart_deinited(self)) {
        return;
    }
    mxc_uart_regs_t *regs = (mxc_uart_regs_t *)self->uart_regs;
    // The interrupt goes off first, so the handler cannot run against a ring that is being freed.
    NVIC_DisableIRQ(MXC_UART_GET_IRQ(self->uart_id));
    MXC_UART_AbortAsync(regs);
    MXC_UART_Shutdown(regs);
    self->error = -5;
    release_pins(self);
    if (context == self) {
        context = NULL;
    }
    uart_objs[self->uart_id] = NULL;
    if (self->ringbuf != NULL) {
        // The data block is freed before the struct, since its address is stored there.
        m_free(self->ringbuf->buf);
        m_free(self->ringbuf);
        self->ringbuf = NULL;
    }
    uart_status[self->uart_id] = false;
    uart_reading[self->uart_id] = false;
    uarts_active &= (uint8_t)~(1u << self->uart_id);
}

// Stops the driver's request and clears both flags, so that no wait continues and the handler may
// drain the FIFO again.
static void abort_transfer(busio_uart_obj_t *self) {
    MXC_UART_AbortAsync((mxc_uart_regs_t *)self->uart_regs);
    uart_status[self->uart_id] = false;
    uart_reading[self->uart_id] = false;
}

// An exception out of a wait (Ctrl-C) must not leave the controller writing into the
// caller's buffer.
struct abort_node_t {
    // Must stay the first member: the jump callback receives a pointer to the node, and
    // abort_on_jump casts it to the whole struct.
    nlr_jump_callback_node_t node;
    busio_uart_obj_t *self;
};
static abort_node_t *abort_top;
static void abort_on_jump(void *ctx) {
    abort_node_t *n = (abort_node_t *)ctx;
    abort_transfer(n->self);
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    if (len == 0) {
        return 0;
    }
    mxc_uart_regs_t *regs = (mxc_uart_regs_t *)self->uart_regs;
    int id = self->uart_id;
    IRQn_Type irq = MXC_UART_GET_IRQ(id);
    // Bytes already received serve the read first; only the rest is waited for.
    common_hal_mcu_disable_interrupts();
    // Fixes how much must still be requested. With 3 bytes buffered and len 8, the request asks
    // for 5.
    size_t have = self->ringbuf != NULL ? self->ringbuf->count : 0;
    common_hal_mcu_enable_interrupts();
    if (have < len) {
        // A time-out turned the interrupt off; every transfer turns it on again, or the
        // UART would never receive after its first time-out.
        NVIC_EnableIRQ(irq);
        // Both flags are set before the request starts. It could complete before the call returns,
        // and setting them afterwards would undo the callback's work and leave the loop waiting
        // until the timeout.
        uart_status[id] = true;
        uart_reading[id] = true;
        uarts_active |= (uint8_t)(1u << id);
        mxc_uart_req_t *req = &uart_req[id];
        *req = {};
        req->uart = regs;
        // The caller's buffer is a landing area first: the new bytes arrive at its start, the
        // callback appends them to the ring, and ring_get later rewrites the buffer in order,
        // older bytes first.
        req->rxData = data;
        req->rxLen = (uint32_t)(len - have);
        req->callback = uart_callback;
        if (MXC_UART_TransactionAsync(req) != E_NO_ERROR) {
            abort_transfer(self);
            NVIC_DisableIRQ(irq);
            zk_raise_RuntimeError(ZK_ERROR_TEXT("UART read error"));
        }
        abort_node_t guard;
        guard.self = self;
        // Event handling in the loop may raise, and this makes such a jump abort the request. The
        // guard lives on this stack frame, so it has to be popped on each path out of the loop.
        nlr_push_jump_callback(&guard.node, abort_on_jump);
        (void)abort_top;
        uint64_t start = supervisor_ticks_ms64();
        // The timeout is in seconds and the ticks in milliseconds: 0.25 gives a limit of 250, and
        // the wait fails once more than 250 ms have passed.
        uint64_t limit = (uint64_t)(self->timeout * 1000);
        while (uart_status[id]) {
            zk_event_handle_nowait();
            if (supervisor_ticks_ms64() - start > limit) {
                // False removes the guard without running it, because the abort follows
                // explicitly. The request must be stopped before raising, as it still points at
                // the caller's buffer.
                nlr_pop_jump_callback(false);
                abort_transfer(self);
                NVIC_DisableIRQ(irq);
                zk_raise_RuntimeError(ZK_ERROR_TEXT("UART transaction timeout"));
            }
        }
        nlr_pop_jump_callback(false);
        if (uart_err != E_NO_ERROR) {
            zk_raise_RuntimeError(ZK_ERROR_TEXT("UART read error"));
        }
    }
    common_hal_mcu_disable_interrupts();
    // May return fewer than len bytes, for instance when the ring is smaller than the request and
    // could not hold them all.
    size_t n = self->ringbuf != NULL ? ring_get(self->ringbuf, data, len) : 0;
    common_hal_mcu_enable_interrupts();
    return n;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    if (len == 0) {
        return 0;
    }
    mxc_uart_regs_t *regs = (mxc_uart_regs_t *)self->uart_regs;
    int id = self->uart_id;
    NVIC_EnableIRQ(MXC_UART_GET_IRQ(id));
    // Set before the request starts, for the same reason as in read. uart_reading is left false,
    // so the handler keeps emptying the receive FIFO during the write.
    uart_status[id] = true;
    uarts_active |= (uint8_t)(1u << id);
    mxc_uart_req_t *req = &uart_req[id];
    *req = {};
    req->uart = regs;
    req->txData = data;
    req->txLen = (uint32_t)len;
    req->callback = uart_callback;
    if (MXC_UART_TransactionAsync(req) != E_NO_ERROR) {
        abort_transfer(self);
        NVIC_DisableIRQ(MXC_UART_GET_IRQ(id));
        zk_raise_ValueError(ZK_ERROR_TEXT("All UART peripherals are in use"));
    }
    // The request keeps a pointer to the caller's data, so the function must not return while it
    // is active. Calling the driver's handler here moves the transfer along besides the interrupt.
    while (uart_status[id]) {
        MXC_UART_AsyncHandler(regs);
        zk_port_background_tasks();
        if (uart_err != E_NO_ERROR && uart_status[id]) {
            abort_transfer(self);
            break;
        }
    }
    return len;
}

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self) {
    return self->baudrate;
}

void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate) {
    self->baudrate = baudrate;
}

zk_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    return self->timeout;
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, zk_float_t timeout) {
    self->timeout = timeout;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    // A released object has no ring and reports 0. Bytes still in the hardware FIFO are not
    // counted.
    return self->ringbuf != NULL ? self->ringbuf->count : 0;
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    MXC_UART_ClearRXFIFO((mxc_uart_regs_t *)self->uart_regs);
    // head and count must change together; an interrupt between the two stores could append a byte
    // to a half-reset ring.
    common_hal_mcu_disable_interrupts();
    if (self->ringbuf != NULL) {
        self->ringbuf->head = 0;
        self->ringbuf->count = 0;
    }
    common_hal_mcu_enable_interrupts();
}

bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self) {
    return !(MXC_UART_GetStatus((mxc_uart_regs_t *)self->uart_regs) & 1u);
}
