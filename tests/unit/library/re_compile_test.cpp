// The regex compiler's byte program: exact encodings of each construct (prefix, suffix,
// offsets, slots, class pairs) and the two failure kinds of the passes.
#include "extmod/re.h"
#include "py/runtime.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

struct Compiled {
    re_compile_status_t status;
    std::vector<uint8_t> code;
    int len = 0;
    int sub = 0;
};

Compiled compile(const std::string &pat) {
    int top;
    zk_stack_set_top(&top);
    zk_stack_set_limit(256 * 1024);
    Compiled c;
    int bytelen = 0;
    c.status = re_compile_size(pat.data(), pat.size(), &bytelen);
    if (c.status != RE_COMPILE_OK) {
        return c;
    }
    re_prog_t *prog = (re_prog_t *)calloc(1, sizeof(re_prog_t) + bytelen);
    prog->bytelen = bytelen;
    c.status = re_compile_emit(pat.data(), pat.size(), prog);
    c.code.assign(prog->insts, prog->insts + bytelen);
    c.len = prog->len;
    c.sub = prog->sub;
    free(prog);
    return c;
}

// The fixed prefix and suffix around a body.
std::vector<uint8_t> program(std::vector<uint8_t> body) {
    std::vector<uint8_t> v = {0x62, 0x03, 0x02, 0x60, 0xFB, 0x7E, 0x00};
    v.insert(v.end(), body.begin(), body.end());
    v.insert(v.end(), {0x7E, 0x01, 0x7F});
    return v;
}

struct EncodingCase {
    const char *pattern;
    std::vector<uint8_t> body;
    int len;   // instructions, prefix and suffix included
    int sub;
};

TEST(ReCompile, Encodings) {
    const EncodingCase cases[] = {
        {"", {}, 6, 0},
        {"a", {0x01, 'a'}, 7, 0},
        {"a*", {0x61, 0x04, 0x01, 'a', 0x60, 0xFA}, 9, 0},
        {"a*?", {0x62, 0x04, 0x01, 'a', 0x60, 0xFA}, 9, 0},
        {"a+", {0x01, 'a', 0x62, 0xFC}, 8, 0},
        {"a+?", {0x01, 'a', 0x61, 0xFC}, 8, 0},
        {"a?", {0x61, 0x02, 0x01, 'a'}, 8, 0},
        {"a??", {0x62, 0x02, 0x01, 'a'}, 8, 0},
        {"a|b", {0x61, 0x04, 0x01, 'a', 0x60, 0x02, 0x01, 'b'}, 10, 0},
        // Each alternative's JMP leads to the next stop point.
        {"a|b|c", {0x61, 0x04, 0x01, 'a', 0x60, 0x04, 0x61, 0x04, 0x01, 'b', 0x60, 0x02, 0x01, 'c'}, 13, 0},
        {"(a)", {0x7E, 0x02, 0x01, 'a', 0x7E, 0x03}, 9, 1},
        {"(?:ab)*", {0x61, 0x06, 0x01, 'a', 0x01, 'b', 0x60, 0xF8}, 10, 0},
        {"(a)(b)", {0x7E, 0x02, 0x01, 'a', 0x7E, 0x03, 0x7E, 0x04, 0x01, 'b', 0x7E, 0x05}, 12, 2},
        {"((a))", {0x7E, 0x02, 0x7E, 0x04, 0x01, 'a', 0x7E, 0x05, 0x7E, 0x03}, 11, 2},
        {"[a-c\\d]", {0x03, 0x02, 'a', 'c', 0x00, 'd'}, 7, 0},
        {"[^x-]", {0x04, 0x02, 'x', 'x', '-', '-'}, 7, 0},
        {"[\\n-]", {0x03, 0x02, 0x0A, 0x0A, '-', '-'}, 7, 0},
        {"[]", {0x03, 0x00}, 7, 0},
        {"\\d\\W\\n\\q.^$", {0x05, 'd', 0x05, 'W', 0x01, 0x0A, 0x01, 'q', 0x02, 0x50, 0x51}, 13, 0},
        {"\\a\\b\\f\\r\\t\\v", {0x01, 0x07, 0x01, 0x08, 0x01, 0x0C, 0x01, 0x0D, 0x01, 0x09, 0x01, 0x0B}, 12, 0},
    };
    for (const EncodingCase &c : cases) {
        Compiled r = compile(c.pattern);
        ASSERT_EQ(r.status, RE_COMPILE_OK) << c.pattern;
        EXPECT_EQ(r.code, program(c.body)) << c.pattern;
        EXPECT_EQ(r.len, c.len) << c.pattern;
        EXPECT_EQ(r.sub, c.sub) << c.pattern;
    }
}

TEST(ReCompile, Failures) {
    struct {
        std::string pattern;
        re_compile_status_t status;
    } cases[] = {
        {"*", RE_COMPILE_BAD},
        {"a**", RE_COMPILE_BAD},
        {"^*", RE_COMPILE_BAD},
        {"(|*)", RE_COMPILE_BAD},
        {"\\", RE_COMPILE_BAD},
        {"[ab", RE_COMPILE_BAD},
        {"[a\\", RE_COMPILE_BAD},
        {"(a", RE_COMPILE_BAD},
        {"(?=a)", RE_COMPILE_BAD},
        {"a)", RE_COMPILE_LEFTOVER},
        {"())", RE_COMPILE_LEFTOVER},
        {std::string("a\0b", 3), RE_COMPILE_LEFTOVER},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(compile(c.pattern).status, c.status) << c.pattern;
    }
}

std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) {
        r += s;
    }
    return r;
}

TEST(ReCompile, SignedByteLimits) {
    // 63 groups use slots up to 127; the 64th group's end slot does not fit.
    EXPECT_EQ(compile(repeat("(a)", 63)).status, RE_COMPILE_OK);
    EXPECT_EQ(compile(repeat("(a)", 64)).status, RE_COMPILE_BAD);
    // A class holds at most 127 items.
    EXPECT_EQ(compile("[" + repeat("a", 127) + "]").status, RE_COMPILE_OK);
    EXPECT_EQ(compile("[" + repeat("a", 128) + "]").status, RE_COMPILE_BAD);
    // A star's backward JMP spans the body and 4 bytes: 62 CHARs (124 bytes) fit, 63 do not.
    EXPECT_EQ(compile("(?:" + repeat("a", 62) + ")*").status, RE_COMPILE_OK);
    EXPECT_EQ(compile("(?:" + repeat("a", 63) + ")*").status, RE_COMPILE_BAD);
    // Long alternations stay in range because each JMP only reaches the next one.
    std::string alts = "x";
    for (int i = 0; i < 200; i++) {
        alts += "|y";
    }
    EXPECT_EQ(compile(alts).status, RE_COMPILE_OK);
}

} // namespace
