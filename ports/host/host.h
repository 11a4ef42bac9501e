// Host port of the interpreter: console, terminal modes and time.
#pragma once
#include "py/zkconfig.h"

extern bool host_crlf_output;   // convert LF to CR LF on the console (REPL mode)
void host_console_init(bool raw_tty);
void host_console_pushback(int c);   // the console returns c before anything it reads
void host_console_deinit(void);
bool host_console_is_raw(void);
bool host_console_at_eof(void);   // the console's input has ended (hang-up)   // the terminal is in raw mode under the REPL
void host_signals_init(void);
zk_uint_t zk_hal_ticks_ms(void);
zk_uint_t zk_hal_ticks_us(void);
void zk_hal_delay_ms(zk_uint_t ms);
void zk_hal_delay_us(zk_uint_t us);
