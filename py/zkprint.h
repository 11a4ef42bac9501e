// Output sinks and the formatter behind print(), repr(), tracebacks and printf.
#pragma once
#include "py/zkconfig.h"
#include "py/misc.h"
#include <stdarg.h>

#define PF_FLAG_LEFT_ADJUST (0x001)
#define PF_FLAG_SHOW_SIGN (0x002)
#define PF_FLAG_SPACE_SIGN (0x004)
#define PF_FLAG_SHOW_PREFIX (0x008)
#define PF_FLAG_PAD_AFTER_SIGN (0x010)
#define PF_FLAG_CENTER_ADJUST (0x020)
#define PF_FLAG_ADD_PERCENT (0x040)
#define PF_FLAG_SHOW_OCTAL_LETTER (0x080)
#define PF_FLAG_ALWAYS_DECIMAL (0x100)
#define PF_FLAG_NO_TRAILZ (0x40000)   // above the separator bits 9..16
#define PF_FLAG_SEP_POS (9)
// With a separator: the digits are grouped by four (binary, octal, hex) rather than three.
#define PF_FLAG_SEP_GROUP_4 (0x20000)

typedef void (*zk_print_strn_t)(void *data, const char *str, size_t len);

typedef struct _zk_print_t {
    void *data;
    zk_print_strn_t print_strn;
} zk_print_t;

// A sink with the separators used when objects are printed in the JSON kind.
typedef struct _zk_print_ext_t {
    zk_print_t base;
    const char *item_separator;
    const char *key_separator;
} zk_print_ext_t;

// The platform's console output (stdout on the host, the serial console on the board).
extern const zk_print_t zk_plat_print;
// Printer onto sys.stdout.
extern const zk_print_t zk_sys_stdout_print;

int zk_print_str(const zk_print_t *print, const char *str);
int zk_print_strn(const zk_print_t *print, const char *str, size_t len, unsigned int flags, char fill, int width);
int zk_print_float(const zk_print_t *print, zk_float_t f, char fmt, unsigned int flags, char fill, int width, int prec);
int zk_printf(const zk_print_t *print, const char *fmt, ...);
int zk_vprintf(const zk_print_t *print, const char *fmt, va_list args);
int zk_cprintf(const zk_print_t *print, zk_rom_error_text_t message, ...);
int zk_vcprintf(const zk_print_t *print, zk_rom_error_text_t message, va_list args);
void serial_write_compressed(zk_rom_error_text_t message);
// Formatting into a caller's array: returns the full length; NUL-terminated if size > 0.
int zk_snprintf(char *str, size_t size, const char *fmt, ...);
int zk_vsnprintf(char *str, size_t size, const char *fmt, va_list ap);

// zk_print_zk_int takes a value word; declared in obj.h.
