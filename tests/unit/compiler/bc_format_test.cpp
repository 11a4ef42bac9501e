// The bytecode block format: signature and size fields, var-uints, the signed integer
// operand, jump operands, instruction sizes and the line-number table.
#include <gtest/gtest.h>
#include <vector>
#include "py/bc.h"

namespace {

// Checks the bytecode encoders and decoders against hand-written bytes and against each other. The
// encode macros emit through push_byte into a vector, and the decoders advance a pointer over such
// bytes. Many tests therefore compare where the pointer stops as well as the value, since a wrong
// stop would misread the next field of a block. The last test decodes whole preludes, which join
// the signature, size and line fields tested before it.
void push_byte(std::vector<uint8_t> *v, uint8_t b) { v->push_back(b); }

struct Sig {
    size_t S, E, F, A, K, D;
};

std::vector<uint8_t> encode_sig(const Sig &s) {
    std::vector<uint8_t> out;
    ZK_BC_PRELUDE_SIG_ENCODE(s.S, s.E, s.F, s.A, s.K, s.D, push_byte, &out);
    return out;
}

TEST(BcFormat, SignatureKnownBytes) {
    // S = 5, A = 2 is the single byte 0x22; the smallest function is 0x00.
    EXPECT_EQ(encode_sig({5, 0, 0, 2, 0, 0}), (std::vector<uint8_t>{0x22}));
    // S is stored less one, so S = 1 encodes as 0 and S = 5 as 4.
    EXPECT_EQ(encode_sig({1, 0, 0, 0, 0, 0}), (std::vector<uint8_t>{0x00}));
    // Any flag needs a continuation byte: F bit 0 lands in bit 6 of it.
    EXPECT_EQ(encode_sig({1, 0, 1, 0, 0, 0}), (std::vector<uint8_t>{0x80, 0x40}));
}

TEST(BcFormat, SignatureRoundTrip) {
    const Sig cases[] = {
        {1, 0, 0, 0, 0, 0}, {16, 1, 0, 3, 0, 0}, {17, 0, 0, 0, 0, 0}, {300, 5, 0x1f, 7, 3, 2},
        {65, 2, 0x04, 4, 1, 1}, {1000, 31, 0x13, 100, 50, 20}, {2, 0, 0x08, 1, 2, 1},
    };
    for (const Sig &c : cases) {
        std::vector<uint8_t> enc = encode_sig(c);
        // A set high bit means another byte follows. The field carries no length, so this bit
        // alone tells the decoder where to stop.
        for (size_t i = 0; i + 1 < enc.size(); i++) {
            EXPECT_TRUE(enc[i] & 0x80);
        }
        EXPECT_FALSE(enc.back() & 0x80);
        const byte *ip = enc.data();
        size_t S, E, F, A, K, D;
        ZK_BC_PRELUDE_SIG_DECODE_INTO(ip, S, E, F, A, K, D);
        EXPECT_EQ(ip, enc.data() + enc.size());
        EXPECT_EQ(S, c.S);
        EXPECT_EQ(E, c.E);
        EXPECT_EQ(F, c.F);
        EXPECT_EQ(A, c.A);
        EXPECT_EQ(K, c.K);
        EXPECT_EQ(D, c.D);
    }
}

TEST(BcFormat, SizeFieldRoundTrip) {
    // The cell count starts in bit 0 with the info size above it, so (63, 1) fills the seven
    // payload bits as 0x7f, and 64 is the first info size to need a second byte.
    const size_t cases[][2] = {{0, 0}, {1, 0}, {63, 1}, {64, 0}, {5, 3}, {4095, 2}, {70000, 9}};
    for (const auto &c : cases) {
        std::vector<uint8_t> enc;
        ZK_BC_PRELUDE_SIZE_ENCODE(c[0], c[1], push_byte, &enc);
        const byte *ip = enc.data();
        size_t n_info, n_cell;
        ZK_BC_PRELUDE_SIZE_DECODE_INTO(ip, n_info, n_cell);
        EXPECT_EQ(ip, enc.data() + enc.size());
        EXPECT_EQ(n_info, c[0]);
        EXPECT_EQ(n_cell, c[1]);
    }
    std::vector<uint8_t> enc;
    ZK_BC_PRELUDE_SIZE_ENCODE(1, 0, push_byte, &enc);
    EXPECT_EQ(enc, (std::vector<uint8_t>{0x02}));
}

TEST(BcFormat, VarUintAndSignedInt) {
    // Seven bits per byte, highest group first: 1, 0, 0 gives 1 << 14. The 0x7f after them is a
    // separate value, which shows that decoding ends at the first byte with a clear high bit.
    const byte u[] = {0x81, 0x80, 0x00, 0x7f};
    const byte *p = u;
    EXPECT_EQ(zk_decode_uint(&p), (zk_uint_t)(1 << 14));
    EXPECT_EQ(p, u + 3);
    EXPECT_EQ(zk_decode_uint_value(u + 3), 127u);
    EXPECT_EQ(zk_decode_uint_skip(u), u + 3);

    // Bit 6 of the first byte is the sign. 64 therefore needs a leading 0x80, as 0x40 alone would
    // be negative; 0x6f is 111 - 128 = -17, and 0xff, 0x1c is -1 * 128 + 28 = -100.
    struct {
        std::vector<uint8_t> bytes;
        zk_int_t value;
    } sints[] = {
        {{0x80, 0x40}, 64}, {{0x81, 0x48}, 200}, {{0x6f}, -17}, {{0xff, 0x1c}, -100},
        {{0x83, 0xff, 0xff, 0xff, 0x7f}, 1073741823}, {{0x30}, 48}, {{0x00}, 0},
    };
    for (auto &c : sints) {
        const byte *q = c.bytes.data();
        EXPECT_EQ(zk_decode_sint(&q), c.value);
        EXPECT_EQ(q, c.bytes.data() + c.bytes.size());
    }
}

TEST(BcFormat, JumpOperandsAndInstructionSizes) {
    // One-byte signed (+0x40 bias), two-byte signed (+0x4000), unsigned forward jump.
    const byte j1[] = {ZK_BC_JUMP, 0x3f};
    const byte j2[] = {ZK_BC_POP_JUMP_IF_FALSE, 0x80 | 0x00, 0x80};   // 0x4000 - 0x4000 = 0
    const byte j3[] = {ZK_BC_FOR_ITER, 0x85, 0x01};                     // 5 | 1 << 7
    // The decoder needs the opcode too, because the operand bytes don't tell whether a bias
    // applies: 0x3f less 0x40 is -1 for the jump, while FOR_ITER reads 5 + 128 = 133 unbiased.
    const byte *p = j1 + 1;
    EXPECT_EQ(zk_bc_decode_jump(j1[0], &p), -1);
    p = j2 + 1;
    EXPECT_EQ(zk_bc_decode_jump(j2[0], &p), 0);
    p = j3 + 1;
    EXPECT_EQ(zk_bc_decode_jump(j3[0], &p), 133);

    // The size counts the opcode, its operand and, for some opcodes, one trailing byte.
    // UNWIND_JUMP's trailing 0x81 is a plain byte, so its high bit does not extend it;
    // MAKE_CLOSURE_DEFARGS adds up to 1 + 2 + 1 = 4.
    struct {
        std::vector<uint8_t> code;
        size_t size;
    } cases[] = {
        {{ZK_BC_LOAD_CONST_NONE}, 1},
        {{0xb3}, 1},
        {{ZK_BC_LOAD_NAME, 0x81, 0x00}, 3},
        {{ZK_BC_LOAD_CONST_SMALL_INT, 0x80, 0x40}, 3},
        {{ZK_BC_JUMP, 0x41}, 2},
        {{ZK_BC_JUMP, 0x81, 0x80}, 3},
        {{ZK_BC_UNWIND_JUMP, 0x44, 0x81}, 3},
        {{ZK_BC_MAKE_CLOSURE, 0x02, 0x03}, 3},
        {{ZK_BC_MAKE_CLOSURE_DEFARGS, 0x81, 0x00, 0x01}, 4},
        {{ZK_BC_CALL_FUNCTION, 0x82, 0x01}, 3},
    };
    for (auto &c : cases) {
        EXPECT_EQ(zk_bc_opcode_size(c.code.data()), c.size) << "opcode 0x" << std::hex << (int)c.code[0];
    }
    static_assert(ZK_BC_FORMAT(0x10) == ZK_BC_FORMAT_QSTR && ZK_BC_FORMAT(0x22) == ZK_BC_FORMAT_VAR_UINT
        && ZK_BC_FORMAT(0x37) == ZK_BC_FORMAT_VAR_UINT && ZK_BC_FORMAT(0x4b) == ZK_BC_FORMAT_OFFSET
        && ZK_BC_FORMAT(0x59) == ZK_BC_FORMAT_BYTE && ZK_BC_FORMAT(0xd7) == ZK_BC_FORMAT_BYTE);
}

TEST(BcFormat, LineTable) {
    // (3 bytes, 2 lines) (0 bytes, 3 lines) two-byte (4 bytes, 999 lines) (31 bytes, 0 lines)
    const byte table[] = {0x43, 0x60, 0xb4, 0xe7, 0x1f};
    const byte *top = table + sizeof(table);
    struct {
        size_t offset, line;
    } cases[] = {{0, 1}, {2, 1}, {3, 6}, {6, 6}, {7, 1005}, {37, 1005}, {38, 1005}, {500, 1005}};
    for (auto &c : cases) {
        EXPECT_EQ(zk_bytecode_get_source_line(table, top, c.offset), c.line) << "offset " << c.offset;
    }
    EXPECT_EQ(zk_bytecode_get_source_line(table, table, 10), 1u);
}

TEST(BcFormat, PreludeDecode) {
    // x = 1 as a module: signature, size, name index 1, then the code.
    const byte block[] = {0x00, 0x02, 0x01, 0x81, 0x16, 0x02, 0x51, 0x63};
    zk_bytecode_prelude_t pre;
    zk_bytecode_prelude_decode(block, &pre);
    EXPECT_EQ(pre.n_state, 1);
    EXPECT_EQ(pre.n_exc_stack, 0);
    EXPECT_EQ(pre.n_pos_args, 0);
    EXPECT_EQ(pre.qstr_block_name_idx, 1);
    // The info size of 1 covers just the name index, so the line table is empty and starts where
    // the code does.
    EXPECT_EQ(pre.line_info, block + 3);
    EXPECT_EQ(pre.line_info_top, block + 3);
    EXPECT_EQ(pre.n_cell, 0);
    EXPECT_EQ(pre.opcodes, block + 3);

    // Two args, one cell in slot 1, a one-byte line entry.
    const byte fn[] = {0x22, 0x09, 0x05, 0x06, 0x07, 0x20, 0x01, 0xb0, 0x63};
    zk_bytecode_prelude_decode(fn, &pre);
    EXPECT_EQ(pre.n_state, 5);
    EXPECT_EQ(pre.n_pos_args, 2);
    EXPECT_EQ(pre.qstr_block_name_idx, 5);
    EXPECT_EQ(pre.arg_names, fn + 3);
    EXPECT_EQ(pre.line_info, fn + 5);
    EXPECT_EQ(pre.line_info_top, fn + 6);
    EXPECT_EQ(pre.n_cell, 1);
    EXPECT_EQ(pre.cells[0], 1);
    EXPECT_EQ(pre.opcodes, fn + 7);
}

}  // namespace
