// Bit encodings of the value word: floats, small-int bounds, qstr and immediate words.
#include "heap_env.h"
#include <math.h>

namespace {

uint32_t bits_of(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
float float_of(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

TEST(ValueWord, FloatEncodings) {
    struct Case {
        uint32_t in_bits;
        uint32_t word;
    };
    const Case cases[] = {
        {0x3f800000u, 0xc0000002u},   // 1.0
        {0x00000000u, 0x80800002u},   // 0.0
        {0x80000000u, 0x00800002u},   // -0.0
        {0xff800000u, 0x80000002u},   // -inf
        {0x7f800000u, 0x00000002u},   // +inf
    };
    for (const Case &c : cases) {
        zk_obj_t o = zk_obj_new_float(float_of(c.in_bits));
        EXPECT_EQ(ZK_OBJ_WORD(o), c.word) << std::hex << c.in_bits;
        EXPECT_TRUE(zk_obj_is_float(o));
        EXPECT_FALSE(zk_obj_is_qstr(o));
        EXPECT_FALSE(zk_obj_is_immediate_obj(o));
        EXPECT_EQ(bits_of(zk_obj_float_get(o)), c.in_bits);
    }
}

TEST(ValueWord, EveryNanIsCanonical) {
    // Including a NaN whose plain encoding would look like a qstr word.
    for (uint32_t nan_bits : {0x7fc00000u, 0x7f800004u, 0xffc00001u, 0x7fffffffu}) {
        zk_obj_t o = zk_obj_new_float(float_of(nan_bits));
        EXPECT_EQ(ZK_OBJ_WORD(o), 0x00400002u);
        EXPECT_TRUE(zk_obj_is_float(o));
        EXPECT_EQ(bits_of(zk_obj_float_get(o)), 0x7fc00000u);
    }
}

TEST(ValueWord, DroppedMantissaBitsAreRefilledFromBitsTwoAndThree) {
    // Low bits 01 are dropped; they come back as a copy of bits 2..3 (here 10).
    uint32_t in = 0x3f800009u;   // ...1001
    zk_obj_t o = zk_obj_new_float(float_of(in));
    EXPECT_EQ(bits_of(zk_obj_float_get(o)), 0x3f80000au);
}

TEST(ValueWord, SmallIntBoundsAndWords) {
    EXPECT_TRUE(ZK_SMALL_INT_FITS(1073741823));
    EXPECT_FALSE(ZK_SMALL_INT_FITS(1073741824));
    EXPECT_TRUE(ZK_SMALL_INT_FITS(-1073741824));
    EXPECT_FALSE(ZK_SMALL_INT_FITS(-1073741825));
    EXPECT_EQ(ZK_OBJ_SMALL_INT_VALUE(ZK_OBJ_NEW_SMALL_INT(ZK_SMALL_INT_MIN)), ZK_SMALL_INT_MIN);
    EXPECT_EQ(ZK_OBJ_SMALL_INT_VALUE(ZK_OBJ_NEW_SMALL_INT(ZK_SMALL_INT_MAX)), ZK_SMALL_INT_MAX);
    EXPECT_EQ(ZK_OBJ_SMALL_INT_VALUE(ZK_OBJ_NEW_SMALL_INT(-1)), -1);
    EXPECT_EQ(ZK_OBJ_WORD(ZK_OBJ_NEW_QSTR(0x7ffff)), 0x007ffff6u);
    EXPECT_EQ(ZK_OBJ_WORD(zk_const_none), 0x0eu);
    EXPECT_EQ(ZK_OBJ_WORD(zk_const_false), 0x1eu);
    EXPECT_EQ(ZK_OBJ_WORD(zk_const_true), 0x3eu);
    // A qstr and an immediate differ only in bit 3.
    EXPECT_EQ(ZK_OBJ_WORD(ZK_OBJ_NEW_QSTR(5)) ^ ZK_OBJ_WORD(ZK_OBJ_NEW_IMMEDIATE_OBJ(5)), 8u);
}

} // namespace
