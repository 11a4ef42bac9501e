// String buffers, padding, the printf engine, float printing and compressed messages.
#include "heap_env.h"

namespace {

using zktest::printed;
using TextTest = zktest::HeapTest;

// Checks how text is built and written: growable and fixed vstr_t buffers, UTF-8 encoding, format
// directives, padding, floats and the expansion of compressed messages. The helpers padded and
// float_text print through a zk_print_t whose callback appends to a std::string, so a test
// compares the complete output. Many cases sit on a boundary, such as a full buffer, a position
// past the end or a width that would start with a separator.
TEST_F(TextTest, VstrGrowthAndCuts) {
    vstr_t v;
    vstr_init(&v, 0);
    // A requested size of 0 still allocates one byte.
    EXPECT_EQ(v.alloc, 1u);
    vstr_t w;
    vstr_init(&w, 8);
    // Eight bytes fill the buffer exactly without growing it; the ninth forces the growth.
    vstr_add_strn(&w, "abcdefgh", 8);
    EXPECT_EQ(w.alloc, 8u);
    vstr_add_byte(&w, 'i');
    EXPECT_EQ(w.alloc, 32u);   // ((8 + 1 + 16) & ~7) + 8
    vstr_cut_out_bytes(&w, 9, 3);   // at the end: nothing
    EXPECT_EQ(w.len, 9u);
    vstr_cut_out_bytes(&w, 2, 3);
    EXPECT_EQ(std::string(w.buf, w.len), "abfghi");
    vstr_cut_out_bytes(&w, 4, 100);   // past the end truncates at the position
    EXPECT_EQ(std::string(w.buf, w.len), "abfg");
    // A position past the end is clamped to the end, so the character is appended.
    vstr_ins_byte(&w, 100, '!');
    vstr_ins_byte(&w, 0, '>');
    EXPECT_STREQ(vstr_null_terminated_str(&w), ">abfg!");
    // Cutting more bytes than there are leaves the string empty; the length does not wrap below
    // zero.
    vstr_cut_tail_bytes(&w, 50);
    EXPECT_EQ(w.len, 0u);
    // The result points at the end of the old allocation, not at the end of the text, and the
    // buffer grows by exactly the 5 bytes asked for: 32 + 5 = 37.
    char *ext = vstr_extend(&w, 5);
    EXPECT_EQ(ext, w.buf + 32);
    EXPECT_EQ(w.alloc, 37u);
}

TEST_F(TextTest, VstrUtf8Lengths) {
    // The code points lie on both sides of each step in encoded length, up to the last valid one,
    // 0x10ffff.
    const std::pair<uint32_t, size_t> cases[] = {
        {0x7f, 1}, {0x80, 2}, {0x7ff, 2}, {0x800, 3}, {0xffff, 3}, {0x10000, 4}, {0x10ffff, 4}};
    for (auto [c, n] : cases) {
        vstr_t v;
        // One byte of room makes the longer encodings grow the buffer while a character is added.
        vstr_init(&v, 1);
        vstr_add_char(&v, c);
        ASSERT_EQ(v.len, n) << std::hex << c;
        EXPECT_EQ(utf8_get_char((const byte *)v.buf), c);
        EXPECT_TRUE(utf8_check((const byte *)v.buf, v.len));
        EXPECT_EQ(utf8_charlen((const byte *)v.buf, v.len), 1u);
    }
}

TEST_F(TextTest, FixedVstrOverflowRaisesRuntimeError) {
    auto overflow = [](void *) {
        char buf[4];
        vstr_t v;
        vstr_init_fixed_buf(&v, sizeof(buf), buf);
        vstr_add_strn(&v, "abcd", 4);
        vstr_null_terminated_str(&v);   // no room for the NUL
    };
    EXPECT_EQ(zktest::raised_type(overflow, nullptr), &zk_type_RuntimeError);
}

TEST_F(TextTest, IntegerDirectives) {
    EXPECT_EQ(printed("%5d|%-5d|%05d", -42, -42, -42), "  -42|-42  |-0042");
    EXPECT_EQ(printed("%+d %+d % d", 0, 7, 7), "+0 +7  7");
    EXPECT_EQ(printed("%x %X %p", 255, 255, (void *)0x10), "ff FF 0x10");
    // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(printed("%u %d %d", 4294967295u, -2147483647 - 1, 0), "4294967295 -2147483648 0");
    EXPECT_EQ(printed("%08x|%-4x|", 0xbeefu, 1u), "0000beef|1   |");
    EXPECT_EQ(printed("%ld", 12L), "12");
}

TEST_F(TextTest, TextDirectives) {
    // The precision also applies to the replacement text for a null pointer, so %.0s prints
    // nothing at all.
    EXPECT_EQ(printed("%.3s|%s|%.0s|", "abcdef", (const char *)nullptr, (const char *)nullptr), "abc|(null)||");
    // A negative precision prints no characters here, whereas standard printf treats it as if no
    // precision were given.
    EXPECT_EQ(printed("%.*s|", -3, "abc"), "|");
    EXPECT_EQ(printed("%.*s|", 2, "abc"), "ab|");
    // %c keeps only the low byte: 0x141 becomes 0x41, which is 'A'.
    EXPECT_EQ(printed("%b %b %c", 0, 5, 0x141), "false true A");
    EXPECT_EQ(printed("%q|%5q|%-5q|%.2q", (qstr)ZK_QSTR_len, (qstr)ZK_QSTR_len, (qstr)ZK_QSTR_len, (qstr)ZK_QSTR_len),
        "len|  len|len  |le");
    EXPECT_EQ(printed("100%%"), "100%");
    EXPECT_EQ(printed("%S!", ZK_ERROR_TEXT("pystack exhausted")), "pystack exhausted!");
    EXPECT_EQ(printed("%"), "");   // the end of the string after % ends output
}

TEST_F(TextTest, SnprintfTruncatesAndCounts) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    // The result is the full length of 5, although only three characters and the NUL fit in the
    // buffer.
    EXPECT_EQ(zk_snprintf(buf, 4, "hello"), 5);
    EXPECT_STREQ(buf, "hel");
    char untouched = 'u';
    // With size 0 not even the NUL is written, but the length is still counted.
    EXPECT_EQ(zk_snprintf(&untouched, 0, "hello"), 5);
    EXPECT_EQ(untouched, 'u');
    char big[16];
    EXPECT_EQ(zk_snprintf(big, sizeof(big), "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(big, "12-ab");
}

std::string padded(const char *s, unsigned flags, char fill, int width) {
    std::string out;
    zk_print_t p = {&out, [](void *d, const char *str, size_t len) { ((std::string *)d)->append(str, len); }};
    // The returned count is compared with the bytes that reached the callback, so each table row
    // checks both.
    int n = zk_print_strn(&p, s, strlen(s), flags, fill, width);
    EXPECT_EQ((size_t)n, out.size());
    return out;
}

TEST_F(TextTest, PaddingWithFillsAndSeparators) {
    // The separator character itself is stored in the flag word, shifted to PF_FLAG_SEP_POS.
    const unsigned comma = ',' << PF_FLAG_SEP_POS;
    const unsigned under = '_' << PF_FLAG_SEP_POS;
    struct Case {
        const char *text;
        unsigned flags;
        char fill;
        int width;
        const char *expected;
    };
    // Zero fill continues the digit grouping, and a field never starts with a separator. For "1"
    // at width 8 the exact fit would be ",000,001", so one more zero is added and the result is 9
    // wide. "12" at width 6 fits exactly as "00,012". Centring puts the odd fill character on the
    // right, and a fill of '\0' pads with spaces.
    const Case cases[] = {
        {"1", comma, '0', 8, "0,000,001"},
        {"1_234", under, '0', 8, "0_001_234"},
        {"1234", under | PF_FLAG_SEP_GROUP_4, '0', 10, "0_0000_1234"},
        {"12", comma, '0', 6, "00,012"},
        {"ab", 0, ' ', 40, "                                      ab"},
        {"ab", PF_FLAG_LEFT_ADJUST, '*', 5, "ab***"},
        {"ab", PF_FLAG_CENTER_ADJUST, '-', 7, "--ab---"},
        {"ab", 0, '0', 20, "000000000000000000ab"},
        {"abc", 0, ' ', 2, "abc"},
        {"", 0, '\0', 3, "   "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(padded(c.text, c.flags, c.fill, c.width), c.expected) << c.text << " width " << c.width;
    }
}

std::string float_text(zk_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
    std::string out;
    zk_print_t p = {&out, [](void *d, const char *str, size_t len) { ((std::string *)d)->append(str, len); }};
    zk_print_float(&p, f, fmt, flags, fill, width, prec);
    return out;
}

TEST_F(TextTest, FloatPrinting) {
    EXPECT_EQ(float_text(1.5f, 'f', 0, ' ', 0, 2), "1.50");
    // The flag adds ".0" only to a result without an exponent, so 1e+10 in the next case stays as
    // it is.
    EXPECT_EQ(float_text(2.0f, 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 6), "2.0");
    EXPECT_EQ(float_text(1e10f, 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 6), "1e+10");
    // The flag only appends the sign; the value is not multiplied by 100.
    EXPECT_EQ(float_text(0.75f, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 2), "0.75%");
    EXPECT_EQ(float_text(-1.5f, 'f', PF_FLAG_PAD_AFTER_SIGN, '0', 8, 2), "-0001.50");
    EXPECT_EQ(float_text(1.5f, 'f', PF_FLAG_SHOW_SIGN, ' ', 7, 1), "   +1.5");
    EXPECT_EQ(printed("%.3f|%e", 3.14159, 1000.0), "3.142|1.000000e+03");
}

TEST_F(TextTest, EveryMessageRoundTrips) {
    ASSERT_GT(ZK_MSG_COUNT, 0);
    for (size_t k = 0; k < ZK_MSG_COUNT; k++) {
        const zk_msg_index_entry_t &e = zk_msg_index[k];
        zk_rom_error_text_t rec = &zk_msg_records[e.offset];
        size_t len = decompress_length(rec);
        ASSERT_EQ(len, strlen(e.text) + 1) << e.text;
        // The announced length includes the NUL, so the eight extra '#' bytes start right behind
        // it and buf[len] shows an overrun.
        std::string buf(len + 8, '#');
        decompress(rec, buf.data());
        EXPECT_STREQ(buf.c_str(), e.text);
        EXPECT_EQ(buf[len], '#') << "wrote past the announced length: " << e.text;
    }
    // The macro maps a literal to its record at compile time.
    char out[64];
    EXPECT_STREQ(decompress(ZK_ERROR_TEXT("memory allocation failed, heap is locked"), out),
        "memory allocation failed, heap is locked");
}

TEST_F(TextTest, CharacterClassesAreAscii) {
    // 0xa0, 0xe9 and 0xc9 are a space and letters in Latin-1, but the classification and case
    // mapping leave them out.
    EXPECT_TRUE(unichar_isspace('\t') && unichar_isspace(' ') && !unichar_isspace(0xa0));
    EXPECT_TRUE(unichar_isalpha('z') && !unichar_isalpha(0xe9) && !unichar_isalpha('1'));
    EXPECT_TRUE(unichar_isident('_') && unichar_isident('9') && !unichar_isident(0x100));
    EXPECT_EQ(unichar_toupper('q'), (unichar)'Q');
    EXPECT_EQ(unichar_tolower(0xc9), (unichar)0xc9);
    EXPECT_EQ(unichar_xdigit_value('f'), 15u);
    EXPECT_EQ(unichar_xdigit_value('B'), 11u);
    // The rejected inputs are a lead byte without its continuation, a lone continuation byte, the
    // lead byte 0xf8 and a second byte, 0x28, that is no continuation.
    const struct {
        const char *bytes;
        bool ok;
    } utf8[] = {{"a\xc3\xa9", true}, {"\xc3", false}, {"\x80", false}, {"\xf8\x80\x80\x80", false},
        {"\xe2\x82\xac", true}, {"\xe2\x28\xa1", false}};
    for (auto &c : utf8) {
        EXPECT_EQ(utf8_check((const byte *)c.bytes, strlen(c.bytes)), c.ok) << c.bytes;
    }
}

} // namespace
