// UTF-8 helpers and ASCII character classes (every class is false for codes >= 128).
#include "py/misc.h"

// Each class is a separate bit, so one table entry can hold several classes and has_attr can test
// for a set of them with a single mask.
enum : uint8_t {
    FL_PRINT = 0x01,
    FL_SPACE = 0x02,
    FL_DIGIT = 0x04,
    FL_ALPHA = 0x08,
    FL_UPPER = 0x10,
    FL_LOWER = 0x20,
    FL_XDIGIT = 0x40,
};

// The range tests are independent and their bits add up: 'b' gets FL_PRINT, FL_ALPHA, FL_LOWER and
// FL_XDIGIT. Being constexpr, it lets the table be filled at compile time.
static constexpr uint8_t attr_for(int c) {
    uint8_t a = 0;
    if (c >= 0x20 && c <= 0x7e) {
        a |= FL_PRINT;
    }
    if ((c >= 9 && c <= 13) || c == ' ') {
        a |= FL_SPACE;
    }
    if (c >= '0' && c <= '9') {
        a |= FL_DIGIT | FL_XDIGIT;
    }
    if (c >= 'A' && c <= 'Z') {
        a |= FL_ALPHA | FL_UPPER;
    }
    if (c >= 'a' && c <= 'z') {
        a |= FL_ALPHA | FL_LOWER;
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        a |= FL_XDIGIT;
    }
    return a;
}

struct attr_table_t {
    uint8_t v[128];
};
static constexpr attr_table_t make_attr_table() {
    attr_table_t t = {};
    for (int c = 0; c < 128; c++) {
        t.v[c] = attr_for(c);
    }
    return t;
}
static constexpr attr_table_t attr = make_attr_table();

static inline bool has_attr(unichar c, uint8_t fl) {
    // The bound comes first because the table has just 128 entries. With a combined mask, one
    // matching bit is enough.
    return c < 128 && (attr.v[c] & fl) != 0;
}

unichar utf8_get_char(const byte *s) {
    unichar ord = *s++;
    if (!UTF8_IS_NONASCII((byte)ord)) {
        return ord;
    }
    // Drops the marker bit, then the loop clears the remaining length bits up to the first zero
    // bit: 0xC3 becomes 0x43, then 0x03.
    ord &= 0x7F;
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    // Each continuation byte adds six bits: 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9. The loop ends
    // on the first other byte, so the byte after the character must be readable.
    while (UTF8_IS_CONT(*s)) {
        ord = (ord << 6) | (*s++ & 0x3F);
    }
    return ord;
}

const byte *utf8_next_char(const byte *s) {
    ++s;
    while (UTF8_IS_CONT(*s)) {
        ++s;
    }
    return s;
}

size_t utf8_ptr_to_index(const byte *s, const byte *ptr) {
    size_t i = 0;
    // Counts the characters that start before ptr by walking backwards; ptr equal to s gives 0.
    while (ptr > s) {
        if (!UTF8_IS_CONT(*--ptr)) {
            i++;
        }
    }
    return i;
}

size_t utf8_charlen(const byte *str, size_t len) {
    size_t charlen = 0;
    for (const byte *top = str + len; str < top; ++str) {
        if (!UTF8_IS_CONT(*str)) {
            ++charlen;
        }
    }
    return charlen;
}

bool utf8_check(const byte *p, size_t len) {
    const byte *end = p + len;
    while (p < end) {
        byte c = *p++;
        int need;
        if (c < 0x80) {
            continue;
        } else if (c < 0xC0) {
            return false;   // stray continuation byte
        } else if (c < 0xE0) {
            need = 1;
        } else if (c < 0xF0) {
            need = 2;
        } else if (c < 0xF8) {
            need = 3;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by len fails
        // without reading past end.
        if (end - p < need) {
            return false;
        }
        for (; need > 0; need--) {
            if (!UTF8_IS_CONT(*p++)) {
                return false;
            }
        }
    }
    return true;
}

bool unichar_isspace(unichar c) {
    return has_attr(c, FL_SPACE);
}

bool unichar_isalpha(unichar c) {
    return has_attr(c, FL_ALPHA);
}

bool unichar_isprint(unichar c) {
    return has_attr(c, FL_PRINT);
}

bool unichar_isdigit(unichar c) {
    return has_attr(c, FL_DIGIT);
}

bool unichar_isxdigit(unichar c) {
    return has_attr(c, FL_XDIGIT);
}

bool unichar_isident(unichar c) {
    return has_attr(c, FL_ALPHA | FL_DIGIT) || c == '_';
}

bool unichar_isalnum(unichar c) {
    return has_attr(c, FL_ALPHA | FL_DIGIT);
}

bool unichar_isupper(unichar c) {
    return has_attr(c, FL_UPPER);
}

bool unichar_islower(unichar c) {
    return has_attr(c, FL_LOWER);
}

unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 32 : c;
}

unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 32 : c;
}

zk_uint_t unichar_xdigit_value(unichar c) {
    // The caller must pass a hex digit. For 'a', 0x61 - 0x30 is 49; clearing the case bit gives
    // 17, and subtracting 7 gives 10.
    zk_uint_t n = c - '0';
    if (n > 9) {
        n &= ~('a' - 'A');
        n -= ('A' - ('9' + 1));
    }
    return n;
}
