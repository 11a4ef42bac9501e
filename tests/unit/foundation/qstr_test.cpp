// Interned strings: fixed numbering, lookup in the sorted pool, run-time pools.
#include "heap_env.h"

namespace {

using zktest::HeapTest;
using QstrTest = HeapTest;

// Checks interning in both directions: a number yields its text and hash, and a text yields its
// number or ZK_QSTRnull. Strings built into the read-only pool have pinned numbers, and strings
// interned at run time are numbered directly after them in pools chained through prev.
// QSTR_TOTAL() therefore moves up with each new string, and qstr_reset drops the run-time ones
// again.
TEST_F(QstrTest, FixedNumbersAndStaticPoolLayout) {
    EXPECT_EQ(qstr_find_strn("", 0), (qstr)ZK_QSTR_);
    EXPECT_EQ((int)ZK_QSTR_, 1);
    EXPECT_EQ((int)ZK_QSTR___dir__, 2);
    EXPECT_EQ((int)ZK_QSTR__lt_module_gt_, 7);
    EXPECT_EQ((int)ZK_QSTR_utf_hyphen_8, 161);
    EXPECT_EQ((int)ZK_QSTR_zip, 165);
    EXPECT_STREQ(qstr_str(ZK_QSTR__0x0a_), "\n");
    EXPECT_STREQ(qstr_str(ZK_QSTR_zip), "zip");
    // 166..216: scope names and special methods, in byte order, all below 256.
    EXPECT_STREQ(qstr_str(166), "<dictcomp>");
    for (qstr q = 167; q <= 216; q++) {
        // Strictly less, so a duplicate entry fails as well as a misplaced one.
        EXPECT_LT(strcmp(qstr_str(q - 1), qstr_str(q)), 0) << q;
    }
    EXPECT_LT((int)ZK_QSTR___xor__, 256);
    EXPECT_LT((int)ZK_QSTR___rtruediv__, 256);
    EXPECT_GT((int)ZK_QSTR___abs__, 165);
}

TEST_F(QstrTest, EveryReadOnlyStringIsFoundUnderItsNumber) {
    for (qstr q = 1; q < QSTR_TOTAL(); q++) {
        size_t len;
        const byte *data = qstr_data(q, &len);
        ASSERT_EQ(qstr_find_strn((const char *)data, len), q) << (const char *)data;
        ASSERT_EQ(qstr_hash(q), qstr_compute_hash(data, len));
    }
}

TEST_F(QstrTest, PrefixOfAPoolEntryIsNotThatEntry) {
    // "le" begins "len" but is no entry itself, so the lookup has to compare lengths as well as
    // bytes.
    EXPECT_EQ(qstr_find_strn("le", 2), (qstr)ZK_QSTRnull);
    EXPECT_EQ(qstr_find_strn("len", 3), (qstr)ZK_QSTR_len);
    EXPECT_EQ(qstr_find_strn("lenx", 4), (qstr)ZK_QSTRnull);
    EXPECT_EQ(qstr_find_strn("__", 2), (qstr)ZK_QSTRnull);
}

TEST_F(QstrTest, HashRules) {
    EXPECT_EQ(qstr_compute_hash((const byte *)"", 0), 5u);
    // Find a short string whose running hash ends at 0: it must hash to 1.
    bool found = false;
    for (int a = 1; a < 256 && !found; a++) {
        for (int b = 1; b < 256 && !found; b++) {
            byte s[2] = {(byte)a, (byte)b};
            // Repeats the hash by hand: start at 5, then multiply by 33 and xor in each byte,
            // keeping eight bits. With a = 1 the first step gives 165 ^ 1 = 164, and 164 * 33 =
            // 5412 has the low byte 36, so b = 36 ends at 0.
            if ((((((5 * 33) ^ a) & 0xff) * 33) ^ b) % 256 == 0) {
                EXPECT_EQ(qstr_compute_hash(s, 2), 1u);
                found = true;
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(QstrTest, RunTimeInterningGrowsPoolsWithoutGaps) {
    qstr first = qstr_from_str("zz_run_time_0");
    EXPECT_EQ(first, QSTR_TOTAL() - 1);
    EXPECT_EQ(qstr_from_str("zz_run_time_0"), first);
    EXPECT_EQ(qstr_from_str("len"), (qstr)ZK_QSTR_len);   // never copied to a run-time pool
    char name[32];
    for (int i = 1; i < 21; i++) {
        snprintf(name, sizeof(name), "zz_run_time_%d", i);
        EXPECT_EQ(qstr_from_str(name), first + i);
    }
    // The 21st string went into a second run-time pool of 40 entries.
    EXPECT_EQ(ZK_STATE_VM(last_pool)->alloc, 40u);
    EXPECT_EQ(ZK_STATE_VM(last_pool)->prev->alloc, 20u);
    // The pool's first number equals the count of all strings before it, so the 21st string is
    // first + 20.
    EXPECT_EQ(ZK_STATE_VM(last_pool)->total_prev_len, first + 20);
    gc_collect();   // pools and chunks stay reachable through the state record
    for (int i = 0; i < 21; i++) {
        snprintf(name, sizeof(name), "zz_run_time_%d", i);
        EXPECT_STREQ(qstr_str(first + i), name);
    }
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("zz_run_time_3", 13), (qstr)ZK_QSTRnull);
}

void intern_len(void *arg) {
    // The length travels in the pointer argument. The buffer has no NUL, so the length alone
    // decides how much is interned.
    static char buf[300];
    memset(buf, 'a', sizeof(buf));
    qstr_from_strn(buf, (size_t)(uintptr_t)arg);
}

TEST_F(QstrTest, LengthLimit) {
    // A null result means that nothing was raised: 255 bytes is the longest string accepted.
    EXPECT_EQ(zktest::raised_type(intern_len, (void *)255), nullptr);
    EXPECT_EQ(zktest::raised_type(intern_len, (void *)256), &zk_type_RuntimeError);
}

} // namespace
