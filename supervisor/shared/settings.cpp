// The settings-file scanner and its typed lookups. Every lookup opens /settings.toml on
// the internal volume, scans it from the top for the key and closes it again.
#include "supervisor/shared/settings.h"
#include "supervisor/shared/settings_file.h"
#include "supervisor/shared/serial.h"
#include "py/runtime.h"
#include "py/parsenum.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// ---- the value sink: a growable buffer, or a fixed one that counts what did not fit ----
typedef struct {
    // When this is non-null, bytes are appended to it and buf is not touched; when it is null,
    // they go to buf, up to buf_size.
    vstr_t *vstr;
    char *buf;
    size_t buf_size;
    // Counts each byte offered, stored or not, so the user of a fixed buffer learns that a value
    // did not fit: 20 bytes offered to a 16-byte buffer store 16 and leave this at 20.
    size_t len;
} sink_t;

static void sink_add(sink_t *s, char c) {
    if (s->vstr != nullptr) {
        vstr_add_byte(s->vstr, (byte)c);
    } else if (s->len < s->buf_size) {
        s->buf[s->len] = c;
    }
    s->len++;
}

// The size of the code point picks one to four bytes: the lead byte carries the top bits and each
// following byte six more. U+00E9 is below 0x800, so it becomes 0xc3 (0xc0 | 3) and 0xa9 (0x80 |
// 0x29). The last branch has no upper bound of its own; scan_quoted refuses values from 0x110000
// up before calling.
static void sink_add_utf8(sink_t *s, uint32_t cp) {
    if (cp < 0x80) {
        sink_add(s, (char)cp);
    } else if (cp < 0x800) {
        sink_add(s, (char)(0xc0 | (cp >> 6)));
        sink_add(s, (char)(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        sink_add(s, (char)(0xe0 | (cp >> 12)));
        sink_add(s, (char)(0x80 | ((cp >> 6) & 0x3f)));
        sink_add(s, (char)(0x80 | (cp & 0x3f)));
    } else {
        sink_add(s, (char)(0xf0 | (cp >> 18)));
        sink_add(s, (char)(0x80 | ((cp >> 12) & 0x3f)));
        sink_add(s, (char)(0x80 | ((cp >> 6) & 0x3f)));
        sink_add(s, (char)(0x80 | (cp & 0x3f)));
    }
}

// Trailing spaces, tabs and carriage returns are not part of an unquoted value.
static void sink_trim(sink_t *s, size_t value_start) {
    for (;;) {
        if (s->len <= value_start) {
            return;
        }
        char c;
        if (s->vstr != nullptr) {
            c = s->vstr->buf[s->vstr->len - 1];
        } else if (s->len <= s->buf_size) {
            c = s->buf[s->len - 1];
        } else {
            return;   // the end was not stored; the value does not fit anyway
        }
        if (c != ' ' && c != '\t' && c != '\r') {
            return;
        }
        // Both counts must drop together: s->len is the length reported to the caller, while
        // vstr->len is what the buffer itself holds.
        s->len--;
        if (s->vstr != nullptr) {
            s->vstr->len--;
        }
    }
}

// ---- the scanner ----
enum { END = -1 };

// Newline is left out because it ends an entry: skip_space must stop there and not run on into the
// next line. Carriage return counts as space, so the \r of a CRLF line end is passed over.
static bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

typedef struct {
    const settings_source_t *src;
    // Once a read reports the end, this stays set and next() keeps returning END without calling
    // the source again, so a caller may safely ask for another byte after the end.
    bool at_end;
} reader_t;

static int next(reader_t *r) {
    if (r->at_end) {
        return END;
    }
    int c = r->src->read_byte(r->src->ctx);
    if (c < 0) {
        r->at_end = true;
        return END;
    }
    return c;
}

static int skip_space(reader_t *r) {
    int c;
    do {
        c = next(r);
    } while (is_space(c));
    return c;
}

// Consumes the newline as well, so the next read starts a fresh line. It must not be called when
// the newline has just been read, or it would swallow the whole following line.
static void skip_line(reader_t *r) {
    int c;
    do {
        c = next(r);
    } while (c != '\n' && c != END);
}

// A quoted value after its opening quote.
static settings_err_t scan_quoted(reader_t *r, sink_t *s) {
    // Bytes reach the sink as they are read, so after an error it may already hold part of the
    // value. Callers have to go by the returned error, not by the length.
    for (;;) {
        int c = next(r);
        // A 0 byte is also what the file source returns for a failed read, so a string cut off by
        // a read error is refused instead of being returned short.
        if (c == '\n' || c == 0 || c == END) {
            return SETTINGS_ERR_BAD_VALUE;   // no multi-line strings
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            sink_add(s, (char)c);
            continue;
        }
        c = next(r);
        switch (c) {
            case '\n':
            case 0:
            case END:
                return SETTINGS_ERR_BAD_VALUE;
            case 'b':
                sink_add(s, 0x08);
                break;
            case 't':
                sink_add(s, 0x09);
                break;
            case 'n':
                sink_add(s, 0x0a);
                break;
            case 'v':
                sink_add(s, 0x0b);
                break;
            case 'f':
                sink_add(s, 0x0c);
                break;
            case 'r':
                sink_add(s, 0x0d);
                break;
            case 'u':
            case 'U': {
                int digits = c == 'u' ? 4 : 8;
                // Room for the eight digits of a \U escape and the terminator.
                char hex[9];
                for (int i = 0; i < digits; i++) {
                    int h = next(r);
                    hex[i] = h == END ? 0 : (char)h;
                }
                hex[digits] = 0;
                char *end;
                unsigned long cp = strtoul(hex, &end, 16);
                if (end != hex + digits) {
                    return SETTINGS_ERR_BAD_VALUE;
                }
                if (cp >= 0x110000) {
                    return SETTINGS_ERR_UNICODE;
                }
                sink_add_utf8(s, (uint32_t)cp);
                break;
            }
            default:
                sink_add(s, (char)c);   // the escaped byte stands for itself
                break;
        }
    }
    // Only spaces and a comment may follow the closing quote: "a" # note is accepted, "a" b is a
    // bad value.
    int c = skip_space(r);
    if (c == '\n' || c == END || c == '#') {
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

// The source cannot be rewound, so the key is compared while the bytes arrive, in a single pass.
// The first line that has the key and an equals sign decides the result, even when its value is
// malformed; a later duplicate is not looked at.
settings_err_t settings_scan(const settings_source_t *src, const char *key, vstr_t *vstr,
    char *buf, size_t buf_size, size_t *len, bool *quoted) {
    reader_t r = {src, false};
    sink_t s = {vstr, buf, buf_size, 0};
    size_t value_start = vstr != nullptr ? vstr->len : 0;
    *quoted = false;
    *len = 0;
    for (;;) {
        int c = skip_space(&r);
        if (c == END) {
            return SETTINGS_ERR_NOT_FOUND;
        }
        if (c == '\n') {
            continue;
        }
        if (c == '[' || c == 0) {
            // A table header (its keys are never seen) or a 0 byte ends the search.
            return SETTINGS_ERR_NOT_FOUND;
        }
        const char *k = key;
        // For key AB, the line AC=1 stops with k still at B, so the line is skipped. The line
        // ABC=1 uses up the key but leaves c at C, which is not an equals sign, so a longer name
        // that starts with the key does not match. The cast matches the source's 0 to 255 range
        // where char is signed.
        while (*k != '\0' && c == (byte)*k) {
            c = next(&r);
            k++;
        }
        if (*k != '\0') {
            // If the mismatch was the newline itself, the line is already used up; skipping again
            // would lose the next entry.
            if (c != '\n') {
                skip_line(&r);
            }
            continue;
        }
        if (is_space(c)) {
            c = skip_space(&r);
        }
        if (c != '=') {
            if (c != '\n') {
                skip_line(&r);
            }
            continue;
        }
        c = skip_space(&r);
        if (c == '\n' || c == 0 || c == END) {
            return SETTINGS_ERR_BAD_VALUE;   // an empty value
        }
        settings_err_t err;
        if (c == '"') {
            *quoted = true;
            err = scan_quoted(&r, &s);
        } else {
            // An unquoted value stops at the first '#': for 5 # five the loop collects "5 " and
            // sink_trim cuts it to "5". A value that contains '#' has to be quoted.
            while (c != '\n' && c != 0 && c != '#' && c != END) {
                sink_add(&s, (char)c);
                c = next(&r);
            }
            sink_trim(&s, value_start);
            err = SETTINGS_OK;
        }
        *len = s.len;
        return err;
    }
}

// ---- the file ----
typedef struct {
    settings_file_t file;
} file_source_t;

static int file_read_byte(void *ctx) {
    return settings_file_read_byte((settings_file_t *)ctx);
}

static settings_err_t scan_file(const char *key, vstr_t *vstr, char *buf, size_t buf_size, size_t *len, bool *quoted) {
    settings_file_t file;
    *quoted = false;
    *len = 0;
    // The outputs are set before this point, so a failed open still leaves quoted false and the
    // length zero.
    if (!settings_file_open(&file)) {
        return SETTINGS_ERR_OPEN;
    }
    settings_source_t src = {&file, file_read_byte};
    settings_err_t err = settings_scan(&src, key, vstr, buf, buf_size, len, quoted);
    // Reached whatever the scan returned, so each successful open is paired with a close.
    settings_file_close(&file);
    return err;
}

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    size_t len;
    return scan_file(key, vstr, nullptr, 0, &len, quoted);
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    // The quoted flag is dropped here, so the caller cannot tell the text "5" from the number 5.
    return settings_get_vstr(key, vstr, &quoted);
}

// With a non-zero value_len the buffer is terminated on every path, and is empty after a lookup
// error. With value_len 16, a 15-byte value fits; a 16-byte one loses its last byte to the
// terminator and gives SETTINGS_ERR_LENGTH.
settings_err_t settings_get_buf_terminated(const char *key, char *value, size_t value_len, bool *quoted) {
    size_t len;
    settings_err_t err = scan_file(key, nullptr, value, value_len, &len, quoted);
    if (err != SETTINGS_OK) {
        if (value_len > 0) {
            value[0] = '\0';
        }
        return err;
    }
    if (len < value_len) {
        value[len] = '\0';
    } else if (value_len > 0) {
        value[value_len - 1] = '\0';
    }
    return len + 1 > value_len ? SETTINGS_ERR_LENGTH : SETTINGS_OK;
}

// ---- converting unquoted text ----
settings_err_t settings_parse_bool(const char *text, bool *value) {
    if (strcmp(text, "true") == 0) {
        *value = true;
    } else if (strcmp(text, "false") == 0) {
        *value = false;
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

settings_err_t settings_parse_int(const char *text, zk_int_t *value) {
    char *end;
    // strtol leaves errno alone on success, so an old ERANGE would otherwise make a good value
    // fail.
    errno = 0;
    // Base 0 lets the prefix choose the base: 0x10 gives 16 and 010 gives 8. Parsing stops at the
    // first character that does not fit, so 1.5 leaves end at the point and is refused below.
    long v = strtol(text, &end, 0);
    if (end == text) {
        return SETTINGS_ERR_BAD_VALUE;   // no digits
    }
    // A value beyond 32 bits is refused rather than clamped.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    // sink_trim keeps a trailing vertical tab or form feed, so those are passed over here.
    while (is_space((byte)*end) || *end == '\n') {
        end++;
    }
    if (*end != '\0') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = (zk_int_t)v;
    return SETTINGS_OK;
}

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number the way the interpreter's float parser takes it: digits with an
// optional fraction and exponent. Checked here so that no exception is ever raised
// (the reset-window length is read before any interpreter exists).
static bool float_syntax_ok(const char *p) {
    size_t mantissa_digits = 0;
    while (is_digit(*p)) {
        p++;
        mantissa_digits++;
    }
    if (*p == '.') {
        p++;
        while (is_digit(*p)) {
            p++;
            mantissa_digits++;
        }
    }
    // Digits on either side of the point are enough: "1." and ".5" pass, while "." alone does not.
    if (mantissa_digits == 0) {
        return false;
    }
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') {
            p++;
        }
        if (!is_digit(*p)) {
            return false;
        }
        while (is_digit(*p)) {
            p++;
        }
    }
    return *p == '\0';
}

settings_err_t settings_parse_float(const char *text, zk_float_t *value) {
    const char *p = text;
    bool negative = false;
    // float_syntax_ok accepts no leading sign, so it is taken off here and applied again to the
    // result; a second sign, as in "+-1", is refused.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    if (strcmp(p, "inf") == 0) {
        *value = negative ? -__builtin_inff() : __builtin_inff();
        return SETTINGS_OK;
    }
    if (strcmp(p, "nan") == 0) {
        *value = negative ? -__builtin_nanf("") : __builtin_nanf("");
        return SETTINGS_OK;
    }
    if (!float_syntax_ok(p)) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    // The interpreter's own conversion: the same value as a float literal, and no C
    // library conversion (with its allocator) in the firmware.
    zk_float_t f = 0.0f;
    zk_parse_float_internal(p, strlen(p), &f);
    *value = negative ? -f : f;
    return SETTINGS_OK;
}

// ---- typed lookups ----
// Looks the key up into a stack buffer; a quoted value is the wrong type.
static settings_err_t get_unquoted(const char *key, char *buf, size_t size) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, size, &quoted);
    // The length error takes precedence: a quoted value too long for the buffer reports
    // SETTINGS_ERR_LENGTH, not a wrong type.
    if (err == SETTINGS_OK && quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

// SETTINGS_OK also lands in the default case, so callers can pass on their result without testing
// it first.
static void print_error(const char *key, settings_err_t err) {
    const char *why;
    switch (err) {
        case SETTINGS_ERR_UNICODE:
            why = "Invalid unicode escape";
            break;
        case SETTINGS_ERR_LENGTH:
            why = "Internal error";
            break;
        case SETTINGS_ERR_BAD_VALUE:
            why = "Invalid format";
            break;
        default:
            return;   // a missing file or key is not an error
    }
    serial_write("An error occurred while retrieving '");
    serial_write(key);
    serial_write("':\r\n");
    serial_write(why);
    serial_write("\r\n");
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    char buf[16];
    settings_err_t err = get_unquoted(key, buf, sizeof(buf));
    if (err == SETTINGS_OK) {
        err = settings_parse_bool(buf, value);
    }
    return err;
}

static settings_err_t get_int(const char *key, zk_int_t *value) {
    char buf[16];
    settings_err_t err = get_unquoted(key, buf, sizeof(buf));
    if (err == SETTINGS_OK) {
        err = settings_parse_int(buf, value);
    }
    return err;
}

static settings_err_t get_float(const char *key, zk_float_t *value) {
    char buf[48];
    settings_err_t err = get_unquoted(key, buf, sizeof(buf));
    if (err == SETTINGS_OK) {
        err = settings_parse_float(buf, value);
    }
    return err;
}

settings_err_t settings_get_int(const char *key, zk_int_t *value) {
    settings_err_t err = get_int(key, value);
    print_error(key, err);
    return err;
}

settings_err_t settings_get_float(const char *key, zk_float_t *value) {
    settings_err_t err = get_float(key, value);
    print_error(key, err);
    return err;
}

settings_err_t settings_get_obj(const char *key, zk_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 64);
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
    if (err != SETTINGS_OK) {
        // Each path that does not pass the buffer to the new string object must clear it.
        vstr_clear(&vstr);
        return err;
    }
    if (quoted) {
        // Text objects must hold valid UTF-8; the file may not.
        if (!utf8_check((const byte *)vstr.buf, vstr.len)) {
            vstr_clear(&vstr);
            return SETTINGS_ERR_BAD_VALUE;
        }
        *value = zk_obj_new_str_from_vstr(&vstr);
        return SETTINGS_OK;
    }
    vstr_clear(&vstr);
    bool b;
    if (settings_get_bool(key, &b) == SETTINGS_OK) {
        *value = b ? zk_const_true : zk_const_false;
        return SETTINGS_OK;
    }
    zk_int_t i;
    // get_int is used instead of settings_get_int because failing here is normal: 1.5 has to fall
    // through to the float lookup without an error on the console. Each attempt scans the file
    // again.
    if (get_int(key, &i) == SETTINGS_OK) {
        *value = zk_obj_new_int(i);
        return SETTINGS_OK;
    }
    zk_float_t f;
    // This buffer is larger than the 16 bytes used for bool and int, so a 20-character number
    // fails those two for length and can still be read here. So can 3000000000, which is beyond
    // the integer range and becomes a float.
    err = get_float(key, &f);
    if (err == SETTINGS_OK) {
        *value = zk_obj_new_float(f);
        return SETTINGS_OK;
    }
    return err == SETTINGS_ERR_LENGTH ? SETTINGS_ERR_LENGTH : SETTINGS_ERR_BAD_VALUE;
}
