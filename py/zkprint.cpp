// Output sinks, padding, the zk_printf formatter and expansion of compressed messages.
#include <string.h>
#include <stdarg.h>
#include "py/runtime.h"
#include "py/gc.h"
#include "py/formatfloat.h"

// Turns values and format strings into runs of bytes handed to a zk_print_t sink, a callback plus
// its data pointer. zk_vprintf is the centre: it parses each directive and passes the piece to
// print_int, zk_print_float or zk_print_strn, and zk_print_strn adds padding through write_pad.
// The returned counts are bytes offered to the sink, which cannot report a short write. Formatting
// into an array uses the same engine with a sink that drops what does not fit. Compressed messages
// are bit streams that decompress expands into a caller's buffer sized by decompress_length.
static const char pad_spaces[] = "                ";
static const char pad_zeros[] = "0000000000000000";
// Zero cycles with a separator: four periods of "000," and of "0000_" (and the other mixes).
static const char pad_sep3_comma[] = "000,000,000,000,";
static const char pad_sep3_under[] = "000_000_000_000_";
// The separator patterns hold whole cycles, 4 * 4 = 16 characters for groups of three and 4 * 5 =
// 20 for groups of four. write_pad relies on this to wrap from the end of a pattern to its start,
// and zk_print_strn repeats both lengths as literals.
static const char pad_sep4_comma[] = "0000,0000,0000,0000,";
static const char pad_sep4_under[] = "0000_0000_0000_0000_";

int zk_print_str(const zk_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// Writes n characters of padding for field positions starting at field_pos, for a field
// of the given width. A separator cycle is phased from the right end of the field.
static void write_pad(const zk_print_t *print, const char *src, size_t src_len, size_t cycle,
    int n, int field_pos, int width) {
    // Without a cycle the characters of the pattern are all alike, so each chunk can start at its
    // beginning.
    if (cycle == 0) {
        while (n > 0) {
            int chunk = n < (int)src_len ? n : (int)src_len;
            print->print_strn(print->data, src, chunk);
            n -= chunk;
        }
        return;
    }
    // Position i of the field is a separator when (width - i) is a multiple of the cycle;
    // in the pattern, index p is a separator when p % cycle == cycle - 1.
    int s = (int)cycle;
    // C++ remainders can be negative, hence the second addition and modulo. For "1,234" in a field
    // of 9 with cycle 4, field_pos 0 gives (3 - 9) % 4 = -2, so phase 2; four characters from
    // there are "0,00", and the field reads "0,001,234".
    int phase = (((s - 1 - (width - field_pos)) % s) + s) % s;
    while (n > 0) {
        // The first chunk stops at the end of the pattern, which is also the end of a cycle, so a
        // following chunk starts again at phase 0.
        int chunk = (int)src_len - phase;
        if (chunk > n) {
            chunk = n;
        }
        print->print_strn(print->data, src + phase, chunk);
        n -= chunk;
        phase = (phase + chunk) % s;
    }
}

// Writes str padded to width and returns the count including padding. Text longer than width is
// written whole, never cut. The separator character travels in flags from bit PF_FLAG_SEP_POS up
// and matters only with a '0' fill; str must already contain its own separators.
int zk_print_strn(const zk_print_t *print, const char *str, size_t len, unsigned int flags, char fill, int width) {
    int left_pad = 0;
    int right_pad = 0;
    int pad = width - (int)len;
    const char *src = pad_spaces;
    size_t src_len = 16;
    size_t cycle = 0;
    if (pad > 0) {
        if (fill == '0') {
            char sep = (char)((flags >> PF_FLAG_SEP_POS) & 0xff);
            if (sep == ',' || sep == '_') {
                bool group4 = (flags & PF_FLAG_SEP_GROUP_4) != 0;
                cycle = group4 ? 5 : 4;
                src = group4 ? (sep == ',' ? pad_sep4_comma : pad_sep4_under) : (sep == ',' ? pad_sep3_comma : pad_sep3_under);
                src_len = group4 ? 20 : 16;
                // The first position would be a separator when width is a multiple of the cycle.
                // "1,234" in width 8 would become ",001,234"; widening by one gives "0,001,234",
                // so the result is one longer than asked. Both pad and width must grow, since
                // write_pad takes its phase from width.
                if (width % (int)cycle == 0) {
                    // Never begin the field with a separator.
                    pad++;
                    width++;
                }
            } else {
                src = pad_zeros;
            }
        } else if (fill != '\0' && fill != ' ') {
            // Points at the parameter itself, which lives until this call returns. With a pattern
            // of length 1 the sink is called once per padding character.
            src = &fill;
            src_len = 1;
        }
        // Centring wins over left adjustment if both flags are set. An odd pad puts the extra
        // character on the right: 5 splits into 2 and 3.
        if (flags & PF_FLAG_CENTER_ADJUST) {
            left_pad = pad / 2;
            right_pad = pad - left_pad;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right_pad = pad;
        } else {
            left_pad = pad;
        }
    }
    if (left_pad > 0) {
        write_pad(print, src, src_len, cycle, left_pad, 0, width);
    }
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    if (right_pad > 0) {
        write_pad(print, src, src_len, cycle, right_pad, left_pad + (int)len, width);
    }
    return left_pad + (int)len + right_pad;
}

// One machine-word integer for the d, u, x, X, p, P directives.
static int print_int(const zk_print_t *print, zk_uint_t x, bool neg, unsigned base, char base_char,
    unsigned flags, char fill, int width) {
    char sign = 0;
    if (neg) {
        sign = '-';
    } else if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    // Filled from the end backwards, because digits come out lowest first. Base 10, the smallest
    // base passed in, needs at most 10 digits for 32 bits, plus a sign.
    char buf[16];
    char *b = buf + sizeof(buf);
    // The digit loop would produce nothing for zero, so its single digit is stored here.
    if (x == 0) {
        *--b = '0';
    } else {
        while (x != 0) {
            unsigned d = x % base;
            x /= base;
            *--b = (char)(d < 10 ? '0' + d : base_char + d - 10);
        }
    }
    int len = 0;
    if (sign) {
        // The sign goes out before the padding so that zeros land between it and the digits: -42
        // with "%05d" prints '-', then "42" in a width of 4, giving "-0042". Otherwise the sign
        // joins the digits and padding goes outside it.
        if (flags & PF_FLAG_PAD_AFTER_SIGN) {
            len += zk_print_strn(print, &sign, 1, flags, fill, 1);
            width--;
        } else {
            *--b = sign;
        }
    }
    len += zk_print_strn(print, b, buf + sizeof(buf) - b, flags, fill, width);
    return len;
}

int zk_print_float(const zk_print_t *print, zk_float_t f, char fmt, unsigned int flags, char fill, int width, int prec) {
    // room for the text plus ".0" or "%"; large precisions take a heap buffer
    char small[64];
    size_t size = zk_format_float_size(fmt, prec) + 3;   // at least MIN_BUF_SIZE + 3
    char *buf = size <= sizeof(small) ? small : (char *)m_malloc(size);
    char sign = '\0';
    if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    int len = zk_format_float(f, buf, size - 3 < MIN_BUF_SIZE ? MIN_BUF_SIZE : size - 3, fmt, prec, sign);
    buf[len] = '\0';
    if ((flags & PF_FLAG_ALWAYS_DECIMAL) && strpbrk(buf, ".eEnN") == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
        buf[len] = '\0';
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
        buf[len] = '\0';
    }
    char *s = buf;
    int n = 0;
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        n += zk_print_strn(print, buf, 1, flags, fill, 1);
        s++;
        len--;
        width--;
    }
    n += zk_print_strn(print, s, len, flags, fill, width);
    if (buf != small) {
        m_free(buf);
    }
    return n;
}

int zk_printf(const zk_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = zk_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int zk_vprintf(const zk_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        {
            const char *f = fmt;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            if (f > fmt) {
                print->print_strn(print->data, fmt, f - fmt);
                chrs += (int)(f - fmt);
                fmt = f;
            }
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;   // the '%'

        unsigned flags = 0;
        char fill = ' ';
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
            width = width * 10 + (*fmt - '0');
        }
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        if (*fmt == 'l') {
            ++fmt;
        }
        if (*fmt == '\0') {
            break;
        }
        switch (*fmt) {
            case '%':
                print->print_strn(print->data, "%", 1);
                chrs += 1;
                break;
            case 'b':
                if (va_arg(args, int)) {
                    chrs += zk_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += zk_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char c = (char)va_arg(args, int);
                chrs += zk_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'q': {
                qstr qst = va_arg(args, qstr);
                size_t len;
                const char *str = (const char *)qstr_data(qst, &len);
                if (prec >= 0 && (size_t)prec < len) {
                    len = prec;
                }
                chrs += zk_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 's': {
                const char *str = va_arg(args, const char *);
                if (str == nullptr) {
                    str = "(null)";
                }
                // memchr, not strnlen: both C libraries declare it in strict C++ mode.
                const char *nul = prec >= 0 ? (const char *)memchr(str, 0, (size_t)prec) : nullptr;
                size_t len = prec < 0 ? strlen(str) : nul != nullptr ? (size_t)(nul - str) : (size_t)prec;
                chrs += zk_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'S': {
                zk_rom_error_text_t msg = va_arg(args, zk_rom_error_text_t);
                if (msg == nullptr) {
                    break;
                }
                char *buf = (char *)__builtin_alloca(decompress_length(msg));
                decompress(msg, buf);
                size_t len = strlen(buf);
                if (prec >= 0 && (size_t)prec < len) {
                    len = prec;
                }
                chrs += zk_print_strn(print, buf, len, flags, fill, width);
                break;
            }
            case 'd': {
                zk_int_t v = va_arg(args, int);
                bool neg = v < 0;
                chrs += print_int(print, neg ? 0u - (zk_uint_t)v : (zk_uint_t)v, neg, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
                chrs += print_int(print, va_arg(args, unsigned), false, 10, 'a', flags, fill, width);
                break;
            case 'x':
                chrs += print_int(print, va_arg(args, unsigned), false, 16, 'a', flags, fill, width);
                break;
            case 'X':
                chrs += print_int(print, va_arg(args, unsigned), false, 16, 'A', flags, fill, width);
                break;
            case 'p':
            case 'P': {
                uintptr_t v = (uintptr_t)va_arg(args, void *);
                print->print_strn(print->data, "0x", 2);
                chrs += 2;
                chrs += print_int(print, (zk_uint_t)v, false, 16, *fmt == 'p' ? 'a' : 'A', flags, fill, width);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                zk_float_t f = (zk_float_t)va_arg(args, double);
                chrs += zk_print_float(print, f, *fmt, flags, fill, width, prec);
                break;
            }
            default:
                zk_assert(!"unknown printf directive");
                break;
        }
        ++fmt;
    }
    return chrs;
}

int zk_cprintf(const zk_print_t *print, zk_rom_error_text_t message, ...) {
    va_list ap;
    va_start(ap, message);
    int ret = zk_vcprintf(print, message, ap);
    va_end(ap);
    return ret;
}

// Expands the message on the stack and uses the result as the format string, so directives inside
// a message take their arguments from args.
int zk_vcprintf(const zk_print_t *print, zk_rom_error_text_t message, va_list args) {
    char *fmt = (char *)__builtin_alloca(decompress_length(message));
    decompress(message, fmt);
    return zk_vprintf(print, fmt, args);
}

// ---------------------------------------------------------------------------
// Formatting into a caller's array
// ---------------------------------------------------------------------------
typedef struct {
    char *cur;
    size_t remaining;
} strn_print_env_t;

// A sink that copies what fits and silently drops the rest. cur and remaining move together, so
// later calls continue where this one stopped.
static void strn_print_strn(void *data, const char *str, size_t len) {
    strn_print_env_t *env = (strn_print_env_t *)data;
    if (len > env->remaining) {
        len = env->remaining;
    }
    memcpy(env->cur, str, len);
    env->cur += len;
    env->remaining -= len;
}

int zk_vsnprintf(char *str, size_t size, const char *fmt, va_list ap) {
    strn_print_env_t env = {str, size};
    zk_print_t print = {&env, strn_print_strn};
    int len = zk_vprintf(&print, fmt, ap);
    if (size > 0) {
        // A full array gives up its last character for the NUL. With size 4, "hello" first stores
        // "hell", then becomes "hel", while the return value is still 5. Size 0 writes nothing, so
        // str is not touched.
        if (env.remaining == 0) {
            str[size - 1] = '\0';
        } else {
            *env.cur = '\0';
        }
    }
    return len;
}

int zk_snprintf(char *str, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = zk_vsnprintf(str, size, fmt, ap);
    va_end(ap);
    return ret;
}

#if defined(__arm__)
// On the board the C library's formatted output goes through the same engine; the host
// build keeps the C library's own, which host-side tools rely on.
extern "C" int vsnprintf(char *str, size_t size, const char *fmt, va_list ap) {
    return zk_vsnprintf(str, size, fmt, ap);
}
extern "C" int snprintf(char *str, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = zk_vsnprintf(str, size, fmt, ap);
    va_end(ap);
    return ret;
}
extern "C" int printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Goes straight to the platform console, not through sys.stdout.
    int ret = zk_vprintf(&zk_plat_print, fmt, ap);
    va_end(ap);
    return ret;
}
#endif

// ---------------------------------------------------------------------------
// Compressed messages
// ---------------------------------------------------------------------------
#if ZK_MSG_COMPRESSED
#define ZK_MSG_DECODER_TABLES
// Defines the array that py/zkmsg.h declares extern. That declaration must already be visible,
// because a const array at namespace scope otherwise has internal linkage in C++.
#define ZK_MSG_RECORDS(n) const zk_rom_error_text_record zk_msg_records[n]
#include "genhdr/messages.h"

// The first byte of a record is the expanded length in bytes without the NUL, so a message is at
// most 255 bytes and its buffer at most 256.
size_t decompress_length(zk_rom_error_text_t message) {
    return (size_t)((const byte *)message)[0] + 1;
}

typedef struct {
    const byte *p;
    byte mask;
} bit_reader_t;

// Takes bits from the highest of each byte downwards and moves to the next byte once the mask has
// run out.
static inline unsigned read_bit(bit_reader_t *r) {
    unsigned bit = (*r->p & r->mask) != 0;
    r->mask >>= 1;
    if (r->mask == 0) {
        r->p++;
        r->mask = 0x80;
    }
    return bit;
}

// Decodes one canonical prefix code, where zk_msg_lengths[k] counts the codes of k + 1 bits. limit
// is one past the last code of the current length and first the number of symbols up to that
// length. With counts 1, 1, 2 the bits 1, 1, 0 give code 6, limit 8 and first 4, so the symbol is
// zk_msg_values[4 + 6 - 8], entry 2.
static byte decode_symbol(bit_reader_t *r) {
    int code = 0;
    int limit = zk_msg_lengths[0];
    int first = zk_msg_lengths[0];
    for (int k = 0;;) {
        code = code * 2 + (int)read_bit(r);
        k++;
        if (limit > 0 && code < limit) {
            break;
        }
        if (k >= (int)sizeof(zk_msg_lengths)) {
            return ' ';   // not a valid code: never produced by the build
        }
        limit = limit * 2 + zk_msg_lengths[k];
        first += zk_msg_lengths[k];
    }
    return zk_msg_values[first + code - limit];
}

static void add_symbol_char(vstr_t *out, size_t max, unichar c) {
    // Never write past the length the record announces.
    if (c < 0x80) {
        if (out->len < max) {
            out->buf[out->len++] = (char)c;
        }
    } else if (out->len + 2 <= max) {
        // Values from 0x80 to 0xFF become two UTF-8 bytes, for example 0xE9 becomes C3 A9.
        out->buf[out->len++] = (char)(0xC0 | (c >> 6));
        out->buf[out->len++] = (char)(0x80 | (c & 0x3F));
    } else {
        // Declares the output full, which ends the loop in decompress instead of storing half a
        // character.
        out->len = max;
    }
}

// Expands a record into buf, which must hold decompress_length(message) bytes, and returns buf. A
// symbol is one of three things: 1 announces an interned string, the word range selects a
// dictionary word, and the rest are characters. The stream has no end mark; the announced length
// stops it.
char *decompress(zk_rom_error_text_t message, char *buf) {
    const byte *rec = (const byte *)message;
    size_t length = rec[0];
    vstr_t out;
    vstr_init_fixed_buf(&out, length + 1, buf);
    bit_reader_t r = {rec + 1, 0x80};
    while (out.len < length) {
        byte sym = decode_symbol(&r);
        if (sym == 1) {
            unsigned q = 0;
            for (int i = 0; i < ZK_MSG_QSTR_BITS; i++) {
                q = (q << 1) | read_bit(&r);
            }
            size_t qlen;
            const byte *qdata = qstr_data(q, &qlen);
            // Cut to the space left, since this copy bypasses the check in add_symbol_char.
            if (qlen > length - out.len) {
                qlen = length - out.len;
            }
            memcpy(out.buf + out.len, qdata, qlen);
            out.len += qlen;
        } else if (sym >= ZK_MSG_WORD_START && sym <= ZK_MSG_WORD_END) {
            size_t n = sym - ZK_MSG_WORD_START;
            const char *w = zk_msg_words;
            size_t wlen = 2;
            // Words are packed without separators, grouped by length from 2 upwards. With group
            // counts 3 and 2, word 4 skips three two-letter words (6 bytes), leaving n = 1 in the
            // three-letter group, so it starts at byte 6 + 3 = 9.
            for (size_t k = 0; k < sizeof(zk_msg_wlencount); k++, wlen++) {
                if (n < zk_msg_wlencount[k]) {
                    break;
                }
                n -= zk_msg_wlencount[k];
                w += zk_msg_wlencount[k] * wlen;
            }
            w += n * wlen;
            for (size_t i = 0; i < wlen; i++) {
                add_symbol_char(&out, length, (byte)w[i]);
            }
        } else {
            add_symbol_char(&out, length, sym);
        }
    }
    buf[out.len] = '\0';
    return buf;
}
#else
size_t decompress_length(zk_rom_error_text_t message) {
    return strlen((const char *)message) + 1;
}

char *decompress(zk_rom_error_text_t message, char *buf) {
    strcpy(buf, (const char *)message);
    return buf;
}
#endif

// The message is passed as an argument, not as the format, so a '%' in it is printed as it is.
void serial_write_compressed(zk_rom_error_text_t message) {
    zk_printf(&zk_sys_stdout_print, "%S", message);
}
