// String internals that Python programs cannot observe directly: interning on creation,
// buffer adoption, shared contents surviving a collection, and the UTF-8 walkers.
#include <gtest/gtest.h>
#include "interp_env.h"
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <random>
#include <string>
#include <vector>
extern "C++" {
#include "py/gc.h"
#include "py/objstr.h"
#include "py/runtime.h"
}

namespace {

// The tests call the string functions of the runtime directly and look at pointers, hashes and
// terminators as well as text. Each runs in an interpreter that the fixture starts on this buffer
// and stops afterwards. Creation, buffer adoption and sharing are checked by object or data
// identity, while the UTF-8 walkers and the byte search are compared with simple reference code
// over std::string, using random input from fixed seeds so that a failure repeats.
alignas(16) unsigned char port_heap_mem[256 * 1024];
constexpr size_t kAreaSize = 32 * 1024;

class StrTest : public ::testing::Test {
protected:
    void SetUp() override {
        zktest::PortInterpreter p = zktest::start_interpreter_on_port_heap(port_heap_mem, sizeof(port_heap_mem), kAreaSize);
        area = p.area;
        pystack = p.pystack;
    }
    void TearDown() override {
        zktest::stop_interpreter(zktest::PortInterpreter{area, pystack});
    }
    void *area = nullptr;
    void *pystack = nullptr;
};

// The type of the exception f raises, or null.
template <class F> const zk_obj_type_t *raised(F f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return nullptr;
    }
    return zk_obj_get_type(nlr.ret_val);
}

// The length comes from the object rather than from a terminator, so zero bytes inside the text
// are kept. The type is not checked: callers must pass a str, bytes or interned string.
std::string text_of(zk_obj_t o) {
    size_t len;
    const byte *d = zk_obj_str_get_data_no_check(o, &len);
    return std::string((const char *)d, len);
}

TEST_F(StrTest, CreationInternsKnownTextOnly) {
    zk_obj_t known = zk_obj_new_str("len", 3);
    ASSERT_TRUE(zk_obj_is_qstr(known));
    EXPECT_EQ(ZK_OBJ_QSTR_VALUE(known), (qstr)ZK_QSTR_len);
    EXPECT_EQ(zk_obj_new_str("", 0), ZK_OBJ_NEW_QSTR(ZK_QSTR_));

    zk_obj_t fresh = zk_obj_new_str("not interned yet", 16);
    ASSERT_TRUE(zk_obj_is_type(fresh, &zk_type_str));
    zk_obj_str_t *s = ZK_OBJ_TO_PTR(fresh);
    // The object carries its hash from creation, and a zero byte follows the 16 counted ones, so
    // the data also works as a C string.
    EXPECT_EQ(s->hash, qstr_compute_hash(s->data, 16));
    EXPECT_EQ(s->data[16], 0);
    // Once the text is interned, new strings with it are the interned word and equal the object.
    zk_obj_t q = zk_obj_new_str_via_qstr("not interned yet", 16);
    EXPECT_TRUE(zk_obj_is_qstr(q));
    EXPECT_EQ(zk_obj_new_str("not interned yet", 16), q);
    EXPECT_TRUE(zk_obj_str_equal(q, fresh));
    EXPECT_FALSE(zk_obj_str_equal(q, zk_obj_new_str("not interned yez", 16)));
    // bytes are never interned, and the empty bytes is one object.
    EXPECT_TRUE(zk_obj_is_type(zk_obj_new_bytes((const byte *)"len", 3), &zk_type_bytes));
    EXPECT_EQ(zk_obj_new_bytes(nullptr, 0), zk_const_empty_bytes);
}

TEST_F(StrTest, InvalidUtf8FromOutsideRaisesUnicodeError) {
    // In order: a byte that UTF-8 does not use, a two-byte lead with nothing after it, a
    // continuation byte on its own, a three-byte sequence cut after two, and a five-byte form,
    // which UTF-8 does not allow.
    const char *bad[] = {"\xff", "a\xc3", "\x80", "\xe2\x82", "\xf8\x88\x80\x80\x80"};
    for (const char *b : bad) {
        EXPECT_EQ(raised([&] { zk_obj_new_str(b, strlen(b)); }), &zk_type_UnicodeError) << b;
    }
    EXPECT_EQ(raised([] { zk_obj_new_str("h\xc3\xa9", 3); }), nullptr);
}

TEST_F(StrTest, VstrBufferIsAdoptedWithoutCopy) {
    vstr_t vstr;
    vstr_init(&vstr, 64);
    vstr_add_str(&vstr, "a string that is surely not interned");
    // Saved now because the conversion empties the vstr and sets its buf to null.
    char *buf = vstr.buf;
    zk_obj_t o = zk_obj_new_str_from_vstr(&vstr);
    ASSERT_TRUE(zk_obj_is_type(o, &zk_type_str));
    zk_obj_str_t *s = ZK_OBJ_TO_PTR(o);
    EXPECT_EQ((const char *)s->data, buf);   // shrunk in place, same block
    EXPECT_EQ(s->data[s->len], 0);
    EXPECT_EQ(vstr.len, 0u);
    EXPECT_EQ(vstr.buf, nullptr);
    EXPECT_EQ(text_of(o), "a string that is surely not interned");

    // An interned text gives the interned word.
    vstr_init(&vstr, 16);
    vstr_add_str(&vstr, "append");
    EXPECT_EQ(zk_obj_new_str_from_vstr(&vstr), ZK_OBJ_NEW_QSTR(ZK_QSTR_append));

    // A fixed buffer is copied.
    char fixed[8] = "fix";
    // The buffer belongs to the C stack, so an object that adopted it would point to dead memory
    // once the function returned.
    vstr_init_fixed_buf(&vstr, sizeof(fixed), fixed);
    vstr.len = 3;
    zk_obj_t b = zk_obj_new_bytes_from_vstr(&vstr);
    EXPECT_NE((const char *)((zk_obj_str_t *)ZK_OBJ_TO_PTR(b))->data, fixed);
    EXPECT_EQ(text_of(b), "fix");
}

TEST_F(StrTest, SharedContentsKeepTheirOwnerAlive) {
    zk_obj_t src = zk_obj_new_str("shared text of some length", 26);
    zk_obj_t args[2] = {src, ZK_OBJ_NEW_QSTR(ZK_QSTR_utf_hyphen_8)};
    // Encoding to UTF-8 leaves the bytes as they are, so the new object can point at the data of
    // src instead of copying it, and its hash carries over too.
    zk_obj_t b = zk_obj_bytes_make_new(&zk_type_bytes, 2, 0, args);
    zk_obj_str_t *bs = ZK_OBJ_TO_PTR(b);
    zk_obj_str_t *ss = ZK_OBJ_TO_PTR(src);
    ASSERT_EQ(bs->data, ss->data);
    EXPECT_EQ(bs->hash, ss->hash);
    // And back: str(bytes) shares too.
    zk_obj_t args2[2] = {b, ZK_OBJ_NEW_QSTR(ZK_QSTR_utf_hyphen_8)};
    zk_obj_t s2 = zk_obj_str_make_new(&zk_type_str, 2, 0, args2);
    EXPECT_EQ(((zk_obj_str_t *)ZK_OBJ_TO_PTR(s2))->data, ss->data);

    // Only the second-level share is a root: the original block must survive.
    void *roots[1] = {ZK_OBJ_TO_PTR(s2)};
    src = b = ZK_OBJ_NULL;
    ss = bs = nullptr;
    gc_collect_start();
    // The collector is told about s2 alone. The text therefore survives only if marking s2 follows
    // its data pointer to the block first allocated for src, with no help from the intermediate
    // bytes object.
    gc_collect_root(roots, 1);
    gc_collect_end();
    // Fill the heap with garbage that would overwrite freed blocks.
    for (int i = 0; i < 200; ++i) {
        zk_obj_new_str_copy(&zk_type_bytes, (const byte *)"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", 40);
    }
    EXPECT_EQ(text_of(ZK_OBJ_FROM_PTR(roots[0])), "shared text of some length");
}

// Reference walkers over std::string.
size_t ref_charlen(const std::string &s) {
    // Continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters:
    // the three bytes e2 82 ac add 1.
    size_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xc0) != 0x80;
    }
    return n;
}

// Gives the byte offset of each character; "a\xc3\xa9z" yields 0, 1, 3, since offset 2 is a
// continuation byte.
std::vector<size_t> ref_char_starts(const std::string &s) {
    std::vector<size_t> v;
    for (size_t i = 0; i < s.size(); ++i) {
        if (((unsigned char)s[i] & 0xc0) != 0x80) {
            v.push_back(i);
        }
    }
    return v;
}

std::string random_utf8(std::mt19937 &rng, size_t nchars) {
    static const char *pieces[] = {"a", "b", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "z", "0"};
    std::string s;
    for (size_t i = 0; i < nchars; ++i) {
        // Mostly ASCII runs so the word-at-a-time paths are exercised.
        s += pieces[rng() % 3 == 0 ? rng() % 8 : rng() % 3];
    }
    return s;
}

TEST_F(StrTest, CharacterWalksAgreeWithReference) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        std::string s = random_utf8(rng, rng() % 40);
        // Copy at every alignment so the aligned-word loop starts at different offsets.
        for (size_t shift = 0; shift < 4; ++shift) {
            // The '#' prefix moves the text by 0 to 3 bytes within the buffer and is left out of
            // the pointer passed on, so the expected count stays the same.
            std::string padded = std::string(shift, '#') + s;
            const byte *d = (const byte *)padded.data() + shift;
            ASSERT_EQ(zk_str_charlen(d, s.size()), ref_charlen(s)) << s;
        }
        std::vector<size_t> starts = ref_char_starts(s);
        const byte *d = (const byte *)s.data();
        long n = (long)starts.size();
        // Runs two places past both ends, so the errors and the clamping are covered along with
        // the valid indexes, even when the string is empty.
        for (long i = -n - 2; i <= n + 2; ++i) {
            zk_obj_t idx = ZK_OBJ_NEW_SMALL_INT(i);
            // With n = 3, index -1 becomes 2 and is in range, while -4 becomes -1: an IndexError
            // as an index, byte 0 as a slice bound. Index 3 clamps to s.size().
            long norm = i < 0 ? i + n : i;
            bool in_range = norm >= 0 && norm < n;
            const byte *p = nullptr;
            const zk_obj_type_t *exc = raised([&] { p = zk_str_index_to_ptr(&zk_type_str, d, s.size(), idx, false); });
            if (in_range) {
                ASSERT_EQ(exc, nullptr) << s << " " << i;
                ASSERT_EQ((size_t)(p - d), starts[norm]) << s << " " << i;
            } else {
                ASSERT_EQ(exc, &zk_type_IndexError) << s << " " << i;
            }
            // As a slice bound the position is clamped.
            p = zk_str_index_to_ptr(&zk_type_str, d, s.size(), idx, true);
            size_t want = norm < 0 ? 0 : norm >= n ? s.size() : starts[norm];
            ASSERT_EQ((size_t)(p - d), want) << s << " " << i;
        }
    }
}

TEST_F(StrTest, SubstringSearchAgreesWithReference) {
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        std::string hay, needle;
        // Up to 23 bytes of text and up to 3 of needle, from a three-letter alphabet so that
        // matches and near misses are frequent. The needle can be empty: the forward search must
        // then give offset 0 and the backward search the end of the text. The lone \xc3 shows that
        // the search works on bytes and does not need valid UTF-8.
        for (size_t i = rng() % 24; i > 0; --i) {
            hay += "ab\xc3"[rng() % 3];
        }
        for (size_t i = rng() % 4; i > 0; --i) {
            needle += "ab\xc3"[rng() % 3];
        }
        const byte *h = (const byte *)hay.data(), *nd = (const byte *)needle.data();
        const byte *f = zk_find_subbytes(h, hay.size(), nd, needle.size(), 1);
        const byte *r = zk_find_subbytes(h, hay.size(), nd, needle.size(), -1);
        size_t fw = hay.find(needle), bw = hay.rfind(needle);
        // A null result stands for npos; otherwise the pointer is turned into an offset before
        // comparing.
        ASSERT_EQ(f == nullptr ? std::string::npos : (size_t)(f - h), fw) << hay << "/" << needle;
        ASSERT_EQ(r == nullptr ? std::string::npos : (size_t)(r - h), bw) << hay << "/" << needle;
    }
}

TEST_F(StrTest, CharacterResultsStayRightAfterQstrReset) {
    // Iteration remembers the interned one-character strings; after a reset the same
    // numbers name other strings, and the characters must still come out right.
    const char *orders[2] = {"xqz", "zxq"};
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            qstr_reset();
        }
        for (const char *c = orders[round]; *c; ++c) {
            // Interning in the order x, q, z and, after the reset, z, x, q hands the numbers out
            // differently. A character cache still holding numbers from round 0 would then return
            // wrong letters in round 1.
            qstr_from_strn(c, 1);
        }
        zk_obj_t s = zk_obj_new_str("xqzq", 4);
        zk_obj_t it = zk_getiter(s, nullptr);
        std::string got;
        for (zk_obj_t c; (c = zk_iternext(it)) != ZK_OBJ_STOP_ITERATION;) {
            ASSERT_TRUE(zk_obj_is_qstr(c));
            got += text_of(c) + "|";
        }
        EXPECT_EQ(got, "x|q|z|q|") << round;
        // Indexing is checked besides iteration: position -2 of "xqzq" is index 2, the z.
        EXPECT_EQ(text_of(zk_obj_subscr(s, ZK_OBJ_NEW_SMALL_INT(-2), ZK_OBJ_SENTINEL)), "z") << round;
    }
}

} // namespace
