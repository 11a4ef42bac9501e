// The host console: terminal input through a reader thread that plays the serial
// receive interrupt (it watches for the interrupt character), and output to stdout.
#include "ports/host/host.h"
#include "shared/runtime/pyexec.h"
#include "py/runtime.h"
#include "py/gc.h"
#include "extmod/modatexit.h"

#include <errno.h>
#include <string.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

bool host_crlf_output = false;
int zk_interrupt_char = -1;

// The console reader only stores into the pending-exception word, so the scheduler's
// critical sections need no mask here (weak: test doubles of the board bring their own).
__attribute__((weak)) void common_hal_mcu_disable_interrupts(void) {
}

__attribute__((weak)) void common_hal_mcu_enable_interrupts(void) {
}

// ---- output ----
void zk_hal_stdout_tx_strn(const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, str, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                // Nobody reads the output any more (zarnik ... | head): stop, rather
                // than run on with nowhere to print.
                host_console_deinit();
                _exit(1);
            }
            return;   // any other failure: drop the output
        }
        str += n;
        len -= (size_t)n;
    }
}

bool zk_hal_stdout_crlf(void) {
    return host_crlf_output;
}

// ---- input: a reader thread fills a ring buffer ----
#define RX_BUF_SIZE (4096)
static byte rx_buf[RX_BUF_SIZE];
static volatile size_t rx_head, rx_tail;
static volatile bool rx_eof;
static bool rx_eof_cancel_sent;
static pthread_mutex_t rx_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t rx_cond = PTHREAD_COND_INITIALIZER;
static bool rx_started;
static bool tty_raw;
static struct termios orig_termios;

static void *rx_thread(void *arg) {
    (void)arg;
    for (;;) {
        byte c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        pthread_mutex_lock(&rx_lock);
        if (n <= 0) {
            rx_eof = true;
            pthread_cond_broadcast(&rx_cond);
            pthread_mutex_unlock(&rx_lock);
            return NULL;
        }
        // Only a terminal we drive in raw mode delivers Ctrl-C as a byte; elsewhere the
        // system sends SIGINT, and a 0x03 in piped data is just data.
        if (tty_raw && zk_interrupt_char >= 0 && c == (byte)zk_interrupt_char) {
            // As the serial interrupt does: drop what is waiting, schedule the interrupt.
            rx_head = 0;
            rx_tail = 0;
            pthread_mutex_unlock(&rx_lock);
            zk_sched_keyboard_interrupt();
            continue;
        }
        size_t next = (rx_head + 1) % RX_BUF_SIZE;
        if (next != rx_tail) {
            rx_buf[rx_head] = c;
            rx_head = next;
        }
        pthread_cond_broadcast(&rx_cond);
        pthread_mutex_unlock(&rx_lock);
    }
}

static void restore_terminal(void) {
    if (tty_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &orig_termios);
        tty_raw = false;
    }
}

void host_console_init(bool raw_tty) {
    if (raw_tty && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &orig_termios) == 0) {
        struct termios t = orig_termios;
        t.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
        t.c_iflag &= ~(IXON | ICRNL | INLCR);
        t.c_oflag &= ~(OPOST);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) {
            tty_raw = true;
            atexit(restore_terminal);
        }
    }
    if (!rx_started) {
        pthread_t th;
        if (pthread_create(&th, NULL, rx_thread, NULL) == 0) {
            pthread_detach(th);
            rx_started = true;
        }
    }
}

bool host_console_at_eof(void) {
    pthread_mutex_lock(&rx_lock);
    bool eof = rx_eof && rx_head == rx_tail;
    pthread_mutex_unlock(&rx_lock);
    return eof;
}

bool host_console_is_raw(void) {
    return tty_raw;
}

void host_console_deinit(void) {
    restore_terminal();
}

// A byte read before the console started (the first byte of piped input).
static int rx_pushback = -1;

void host_console_pushback(int c) {
    rx_pushback = c;
}

static int rx_try_get(void) {
    int c = -1;
    pthread_mutex_lock(&rx_lock);
    if (rx_pushback >= 0) {
        c = rx_pushback;
        rx_pushback = -1;
    } else if (rx_head != rx_tail) {
        c = rx_buf[rx_tail];
        rx_tail = (rx_tail + 1) % RX_BUF_SIZE;
    }
    pthread_mutex_unlock(&rx_lock);
    return c;
}

int zk_hal_stdin_rx_chr(void) {
    if (!rx_started) {
        host_console_init(false);
    }
    for (;;) {
        zk_port_background_tasks();
        zk_handle_pending(true);
        int c = rx_try_get();
        if (c >= 0) {
            return c;
        }
        pthread_mutex_lock(&rx_lock);
        if (rx_head == rx_tail) {
            if (rx_eof) {
                pthread_mutex_unlock(&rx_lock);
                // End of input reads as Ctrl-D. A terminal that hung up under the REPL
                // first gets a Ctrl-C, so a half-typed line cannot keep it waiting.
                if (tty_raw && !rx_eof_cancel_sent) {
                    rx_eof_cancel_sent = true;
                    return 0x03;
                }
                return 0x04;
            }
            struct timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            ts.tv_nsec += 10 * 1000 * 1000;
            if (ts.tv_nsec >= 1000000000) {
                ts.tv_sec++;
                ts.tv_nsec -= 1000000000;
            }
            pthread_cond_timedwait(&rx_cond, &rx_lock, &ts);
        }
        pthread_mutex_unlock(&rx_lock);
    }
}

uintptr_t zk_hal_stdio_poll(uintptr_t poll_flags) {
    if (!rx_started) {
        host_console_init(false);   // start the reader so that waiting input is seen
    }
    uintptr_t ret = 0;
    pthread_mutex_lock(&rx_lock);
    bool readable = rx_head != rx_tail || rx_eof;
    pthread_mutex_unlock(&rx_lock);
    if ((poll_flags & 1) && readable) {
        ret |= 1;
    }
    if (poll_flags & 4) {
        ret |= 4;
    }
    return ret;
}

void zk_hal_set_interrupt_char(int c) {
    zk_interrupt_char = c;
}

// ---- Ctrl-C when the terminal is not in raw mode ----
static void sigint_handler(int sig) {
    (void)sig;
    if (zk_interrupt_char < 0) {
        // No user code is running (compiling, or shutting down): nothing can take the
        // interrupt, so leave as an interrupted command does.
        if (tty_raw) {
            tcsetattr(STDIN_FILENO, TCSANOW, &orig_termios);
        }
        _exit(130);
    }
    zk_sched_keyboard_interrupt();
}

void host_signals_init(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = sigint_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);
}

// ---- time ----
zk_uint_t zk_hal_ticks_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (zk_uint_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

zk_uint_t zk_hal_ticks_us(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (zk_uint_t)(ts.tv_sec * 1000000 + ts.tv_nsec / 1000);
}

void zk_hal_delay_ms(zk_uint_t ms) {
    zk_uint_t start = zk_hal_ticks_ms();
    while (zk_hal_ticks_ms() - start < ms) {
        zk_port_background_tasks();
        zk_handle_pending(true);
        usleep(1000);
    }
}

void zk_hal_delay_us(zk_uint_t us) {
    usleep(us);
}

// ---- port hooks ----
void zk_port_background_tasks(void) {
}

void gc_collect_port_roots(void) {
    atexit_gc_collect();
}

void nlr_jump_fail(void *val) {
    fprintf(stderr, "FATAL: uncaught exception %p\n", val);
    restore_terminal();
    _exit(2);
}

void zk_assert_fail(const char *expr, const char *file, int line) {
    fprintf(stderr, "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    restore_terminal();
    _exit(2);
}

// The hardware random source of the host: the kernel's generator.
#include <fcntl.h>
bool zk_port_random_bytes(byte *buf, size_t n) {
    int fd = open("/dev/urandom", O_RDONLY);
    if (fd < 0) {
        return false;
    }
    ssize_t r = read(fd, buf, n);
    close(fd);
    return r == (ssize_t)n;
}

// The board's 1/1024-second tick counter, from the host's monotonic clock.
uint64_t port_get_raw_ticks(uint32_t *subticks) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    static struct timespec start;
    if (start.tv_sec == 0 && start.tv_nsec == 0) {
        start = ts;
    }
    long long ns = (long long)(ts.tv_sec - start.tv_sec) * 1000000000LL + (ts.tv_nsec - start.tv_nsec);
    long long units = ns * 32768 / 1000000000LL;   // 1/32768-second units
    if (subticks != NULL) {
        *subticks = (uint32_t)(units % 32);
    }
    return (uint64_t)(units / 32);
}

// On the host the clock starts at the host's own UTC time rather than 2000-01-01.
int32_t port_rtc_initial_offset(void) {
    time_t now = time(NULL);
    uint32_t sub;
    long long up = (long long)(port_get_raw_ticks(&sub) / 1024);
    return (int32_t)((long long)now - 946684800LL - up);
}
