// The settings file: which lines match a key, quoted and unquoted values with their
// escapes, the typed lookups and the errors they print. The file is served from memory.
#include <gtest/gtest.h>
#include <string>
#include <cmath>

#include "interp_env.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/settings_file.h"
#include "py/runtime.h"

// ---- the stand-ins for the volume and the console ----
static std::string g_file;
static bool g_have_file = true;
static size_t g_pos;
static int g_fail_at = -1;   // byte offset at which the read fails
static std::string g_console;

bool settings_file_open(settings_file_t *file) {
    file->failed = false;
    g_pos = 0;
    return g_have_file;
}
int settings_file_read_byte(settings_file_t *file) {
    if (file->failed) {
        return -1;
    }
    if (g_fail_at >= 0 && g_pos == (size_t)g_fail_at) {
        file->failed = true;
        return 0;
    }
    return g_pos < g_file.size() ? (unsigned char)g_file[g_pos++] : -1;
}
void settings_file_close(settings_file_t *file) {
}
uint32_t serial_write_substring(const char *text, uint32_t length) {
    g_console.append(text, length);
    return length;
}
void serial_write(const char *text) {
    g_console += text;
}

namespace {

struct Settings : ::testing::Test {
    void SetUp() override {
        g_have_file = true;
        g_fail_at = -1;
        g_console.clear();
    }
    // The raw text of key, or "<err N>".
    std::string raw(const std::string &file, const char *key) {
        g_file = file;
        vstr_t v;
        char storage[256];
        vstr_init_fixed_buf(&v, sizeof(storage), storage);
        settings_err_t err = settings_get_raw_vstr(key, &v);
        if (err != SETTINGS_OK) {
            return "<err " + std::to_string(err) + ">";
        }
        return std::string(v.buf, v.len);
    }
};

TEST_F(Settings, WhichLineMatches) {
    struct Case {
        const char *file, *key, *want;
    } cases[] = {
        {"A = 1\n", "A", "1"},
        {"A=1\n", "A", "1"},                                  // no spaces around =
        {"  \tA \t=  1  \n", "A", "1"},                        // surrounding white space
        {"AB = 1\nA = 2\n", "A", "2"},                         // a longer key does not match
        {"# A = 1\nA = 2\n", "A", "2"},                        // comment line
        {"\n\nA = 3", "A", "3"},                               // blank lines, no final newline
        {"a = 1\n", "A", "<err 4>"},                           // case-sensitive
        {"A = 1\nA = 2\n", "A", "1"},                          // the first one counts
        {"[table]\nA = 1\n", "A", "<err 4>"},                  // keys under a table header
        {"B = 1\n[t]\nA = 1\n", "A", "<err 4>"},
        {"A\n= 1\n", "A", "<err 4>"},                          // = on the next line
        {"A =\n", "A", "<err 5>"},                             // empty value
        {"A = \r\n", "A", "<err 5>"},
        {"A = two words  \t\r\n", "A", "two words"},           // trailing white space trimmed
        {"A = 5 # five\n", "A", "5"},
        {"A = #x\n", "A", ""},                                 // a value that starts with #
        {"A = \"q\"\n", "A", "q"},
        {"A = \"q\"   # c\n", "A", "q"},
        {"A = \"q\" x\n", "A", "<err 5>"},                     // text after the closing quote
        {"A = \"q\n\"\n", "A", "<err 5>"},                     // no multi-line strings
        {"A = \"q", "A", "<err 5>"},                           // no closing quote
    };
    for (const auto &c : cases) {
        EXPECT_EQ(raw(c.file, c.key), c.want) << "file: " << c.file;
    }
    EXPECT_EQ(raw(std::string("B = 1\n\0A = 1\n", 13), "A"), "<err 4>");   // a 0 byte ends the scan
}

TEST_F(Settings, Escapes) {
    struct Case {
        const char *value, *want;
    } cases[] = {
        {R"("a\u00e9b")", "a\xc3\xa9" "b"},
        {R"("\U0001F40D")", "\xf0\x9f\x90\x8d"},
        {R"("\b\t\n\v\f\r")", "\b\t\n\v\f\r"},
        {R"("\"\\\q")", "\"\\q"},                   // any other byte stands for itself
        {R"("\U00110000")", "<err 2>"},              // beyond the last code point
        {R"("\u00e")", "<err 5>"},                   // too few hex digits
        {R"("\u00g0")", "<err 5>"},
        {R"("\ud800")", "\xed\xa0\x80"},              // surrogates are not refused
    };
    for (const auto &c : cases) {
        EXPECT_EQ(raw(std::string("K = ") + c.value + "\n", "K"), c.want) << c.value;
    }
    EXPECT_EQ(raw("K = \"a\\\n", "K"), "<err 5>");    // escape at the end of the line
}

TEST_F(Settings, OpenAndReadFailures) {
    g_have_file = false;
    EXPECT_EQ(raw("A = 1\n", "A"), "<err 1>");
    g_have_file = true;
    g_fail_at = 6;   // the read of the second line fails: it reads as a 0 byte
    EXPECT_EQ(raw("B = 1\nA = 1\n", "A"), "<err 4>");
}

TEST_F(Settings, FixedBufferCountsWhatDoesNotFit) {
    g_file = "K = \"abcdef\"\n";
    char buf[8];
    bool quoted;
    EXPECT_EQ(settings_get_buf_terminated("K", buf, 6, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(settings_get_buf_terminated("K", buf, 7, &quoted), SETTINGS_OK);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_TRUE(quoted);
}

TEST_F(Settings, Integers) {
    struct Case {
        const char *line;
        settings_err_t err;
        zk_int_t value;
        const char *console;
    } cases[] = {
        {"N = 0x10000\n", SETTINGS_OK, 65536, ""},
        {"N = 010\n", SETTINGS_OK, 8, ""},
        {"N = -42\n", SETTINGS_OK, -42, ""},
        {"N = 2147483647\n", SETTINGS_OK, 2147483647, ""},
        {"N = \"0x10000\"\n", SETTINGS_ERR_BAD_VALUE, 7, "Invalid format"},
        {"N = 12 34\n", SETTINGS_ERR_BAD_VALUE, 7, "Invalid format"},
        {"N = 12abc\n", SETTINGS_ERR_BAD_VALUE, 7, "Invalid format"},
        {"N = -\n", SETTINGS_ERR_BAD_VALUE, 7, "Invalid format"},
        {"N = 2147483648\n", SETTINGS_ERR_BAD_VALUE, 7, "Invalid format"},   // not clamped
        {"N = 000000000000001\n", SETTINGS_OK, 1, ""},                       // 15 characters fit
        {"N = 0000000000000001\n", SETTINGS_ERR_LENGTH, 7, "Internal error"},
        {"N = \"\\U00110000\"\n", SETTINGS_ERR_UNICODE, 7, "Invalid unicode escape"},
        {"M = 1\n", SETTINGS_ERR_NOT_FOUND, 7, nullptr},
    };
    for (const auto &c : cases) {
        g_file = c.line;
        g_console.clear();
        zk_int_t v = 7;
        EXPECT_EQ(settings_get_int("N", &v), c.err) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
        if (c.console == nullptr || *c.console == '\0') {
            EXPECT_EQ(g_console, "") << c.line;
        } else {
            EXPECT_EQ(g_console, std::string("An error occurred while retrieving 'N':\r\n") + c.console + "\r\n") << c.line;
        }
    }
}

TEST_F(Settings, Floats) {
    struct Case {
        const char *text;
        settings_err_t err;
        float value;
    } cases[] = {
        {"1.5", SETTINGS_OK, 1.5f},
        {"-2", SETTINGS_OK, -2.0f},
        {"+.25e1", SETTINGS_OK, 2.5f},
        {"3.", SETTINGS_OK, 3.0f},
        {"-inf", SETTINGS_OK, -INFINITY},
        {"Infinity", SETTINGS_ERR_BAD_VALUE, 9},
        {"inf ", SETTINGS_OK, INFINITY},     // trailing spaces are trimmed from the value
        {"1e", SETTINGS_ERR_BAD_VALUE, 9},
        {"1.0.0", SETTINGS_ERR_BAD_VALUE, 9},
        {".", SETTINGS_ERR_BAD_VALUE, 9},
        {"\"1.0\"", SETTINGS_ERR_BAD_VALUE, 9},
    };
    for (const auto &c : cases) {
        g_file = std::string("F = ") + c.text + "\n";
        zk_float_t v = 9;
        EXPECT_EQ(settings_get_float("F", &v), c.err) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    g_file = "F = nan\n";
    zk_float_t v = 0;
    EXPECT_EQ(settings_get_float("F", &v), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(v));
}

TEST_F(Settings, ObjectsAndStrings) {
    static byte heap[64 * 1024];
    static byte pystack[4096];
    zktest::start_interpreter(heap, sizeof(heap), pystack, sizeof(pystack));
    g_file =
        "B = true\n"
        "I = 0x20\n"
        "F = 2.5\n"
        "S = \"true\"\n"
        "W = two words\n"
        "X = \"\\xff\"\n"
        "U = \"\xff\"\n";
    zk_obj_t o;
    ASSERT_EQ(settings_get_obj("B", &o), SETTINGS_OK);
    EXPECT_EQ(o, zk_const_true);
    ASSERT_EQ(settings_get_obj("I", &o), SETTINGS_OK);
    EXPECT_EQ(o, ZK_OBJ_NEW_SMALL_INT(32));
    ASSERT_EQ(settings_get_obj("F", &o), SETTINGS_OK);
    EXPECT_EQ(zk_obj_get_float(o), 2.5f);
    ASSERT_EQ(settings_get_obj("S", &o), SETTINGS_OK);   // quoted: a str, never converted
    ASSERT_TRUE(zk_obj_is_str(o));
    EXPECT_STREQ(zk_obj_str_get_str(o), "true");
    EXPECT_EQ(settings_get_obj("W", &o), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_obj("Z", &o), SETTINGS_ERR_NOT_FOUND);
    ASSERT_EQ(settings_get_obj("X", &o), SETTINGS_OK);
    EXPECT_STREQ(zk_obj_str_get_str(o), "xff");
    // A byte that is not UTF-8 cannot become a str.
    EXPECT_EQ(settings_get_obj("U", &o), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(g_console, "");   // the object lookup never prints
}

}  // namespace
