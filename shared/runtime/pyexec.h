// The execution driver: runs a file, a typed statement or a pasted block under one
// handler, and the friendly and raw REPLs of the console.
#pragma once
#include "py/obj.h"
#include "py/reader.h"

typedef enum {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
} pyexec_mode_kind_t;
extern pyexec_mode_kind_t pyexec_mode_kind;

typedef struct _pyexec_result_t {
    int32_t return_code;
    zk_obj_t exception;
    int32_t exception_line;
    char exception_filename[33];
} pyexec_result_t;

#define PYEXEC_FORCED_EXIT (0x100)
#define PYEXEC_EXCEPTION (0x200)
#define PYEXEC_DEEP_SLEEP (0x400)
#define PYEXEC_RELOAD (0x800)

#define EXEC_FLAG_PRINT_EOF (0x01)
#define EXEC_FLAG_ALLOW_DEBUGGING (0x02)
#define EXEC_FLAG_IS_REPL (0x04)
#define EXEC_FLAG_SOURCE_IS_RAW_CODE (0x08)
#define EXEC_FLAG_SOURCE_IS_VSTR (0x10)
#define EXEC_FLAG_SOURCE_IS_FILENAME (0x20)
#define EXEC_FLAG_SOURCE_IS_READER (0x40)
#define EXEC_FLAG_NO_INTERRUPT (0x80)
#define EXEC_FLAG_SOURCE_IS_ATEXIT (0x100)

// An at-exit callback: the function and its stored arguments.
typedef struct _pyexec_atexit_t {
    zk_obj_t func;
    size_t n_pos;
    size_t n_kw;
    zk_obj_t *args;
} pyexec_atexit_t;

int pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_vstr(vstr_t *vstr, bool is_repl, pyexec_result_t *result);
int pyexec_exit_handler(const pyexec_atexit_t *callback, pyexec_result_t *result);
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);
int parse_compile_execute(const void *source, int input_kind, unsigned exec_flags, pyexec_result_t *result);
bool zk_repl_continue_with_input(const char *input);

// The full version line shown by the REPL banner.
extern const char pyexec_version_line[];

// Console. Each port supplies the byte input, the raw output and the line-end choice;
// the cooked output and the printer are shared (shared/runtime/stdout_helpers.cpp).
int zk_hal_stdin_rx_chr(void);
void zk_hal_stdout_tx_strn(const char *str, size_t len);
bool zk_hal_stdout_crlf(void);   // the cooked form turns a lone LF into CR LF
void zk_hal_stdout_tx_strn_cooked(const char *str, size_t len);
void zk_hal_stdout_tx_str(const char *str);
uintptr_t zk_hal_stdio_poll(uintptr_t poll_flags);
void zk_hal_set_interrupt_char(int c);
extern int zk_interrupt_char;
