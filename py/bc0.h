// The one opcode table of the bytecode. Every user (opcode enum, VM dispatch table,
// disassembler, emitter stack counting) expands these lists; nothing restates them.
#pragma once
#include <stdint.h>

// Operand formats; the high nibble of an opcode selects one (see ZK_BC_FORMAT in bc.h).
#define ZK_BC_FORMAT_BYTE (0)     // no operand
#define ZK_BC_FORMAT_QSTR (1)     // one var-uint index into the module's qstr table
#define ZK_BC_FORMAT_VAR_UINT (2) // one var-uint (or signed int for LOAD_CONST_SMALL_INT)
#define ZK_BC_FORMAT_OFFSET (3)   // a one- or two-byte jump offset

// Marks a stack effect that depends on the operand; the emitter computes it.
#define ZK_BC_STACK_VARIES (100)

// Single opcodes: X(name, value, format, stack effect).
// Effects are what the emitter counts (for the operand-dependent ones see emitbc.cpp).
#define ZK_BC_OPCODES(X)                                   \
    X(LOAD_CONST_STRING, 0x10, QSTR, 1)                    \
    X(LOAD_NAME, 0x11, QSTR, 1)                            \
    X(LOAD_GLOBAL, 0x12, QSTR, 1)                          \
    X(LOAD_ATTR, 0x13, QSTR, 0)                            \
    X(LOAD_METHOD, 0x14, QSTR, 1)                          \
    X(LOAD_SUPER_METHOD, 0x15, QSTR, -1)                   \
    X(STORE_NAME, 0x16, QSTR, -1)                          \
    X(STORE_GLOBAL, 0x17, QSTR, -1)                        \
    X(STORE_ATTR, 0x18, QSTR, -2)                          \
    X(DELETE_NAME, 0x19, QSTR, 0)                          \
    X(DELETE_GLOBAL, 0x1A, QSTR, 0)                        \
    X(IMPORT_NAME, 0x1B, QSTR, -1)                         \
    X(IMPORT_FROM, 0x1C, QSTR, 1)                          \
    X(MAKE_CLOSURE, 0x20, VAR_UINT, ZK_BC_STACK_VARIES)    \
    X(MAKE_CLOSURE_DEFARGS, 0x21, VAR_UINT, ZK_BC_STACK_VARIES) \
    X(LOAD_CONST_SMALL_INT, 0x22, VAR_UINT, 1)             \
    X(LOAD_CONST_OBJ, 0x23, VAR_UINT, 1)                   \
    X(LOAD_FAST_N, 0x24, VAR_UINT, 1)                      \
    X(LOAD_DEREF, 0x25, VAR_UINT, 1)                       \
    X(STORE_FAST_N, 0x26, VAR_UINT, -1)                    \
    X(STORE_DEREF, 0x27, VAR_UINT, -1)                     \
    X(DELETE_FAST, 0x28, VAR_UINT, 0)                      \
    X(DELETE_DEREF, 0x29, VAR_UINT, 0)                     \
    X(BUILD_TUPLE, 0x2A, VAR_UINT, ZK_BC_STACK_VARIES)     \
    X(BUILD_LIST, 0x2B, VAR_UINT, ZK_BC_STACK_VARIES)      \
    X(BUILD_MAP, 0x2C, VAR_UINT, 1)                        \
    X(BUILD_SET, 0x2D, VAR_UINT, ZK_BC_STACK_VARIES)       \
    X(BUILD_SLICE, 0x2E, VAR_UINT, ZK_BC_STACK_VARIES)     \
    X(STORE_COMP, 0x2F, VAR_UINT, ZK_BC_STACK_VARIES)      \
    X(UNPACK_SEQUENCE, 0x30, VAR_UINT, ZK_BC_STACK_VARIES) \
    X(UNPACK_EX, 0x31, VAR_UINT, ZK_BC_STACK_VARIES)       \
    X(MAKE_FUNCTION, 0x32, VAR_UINT, 1)                    \
    X(MAKE_FUNCTION_DEFARGS, 0x33, VAR_UINT, -1)           \
    X(CALL_FUNCTION, 0x34, VAR_UINT, ZK_BC_STACK_VARIES)   \
    X(CALL_FUNCTION_VAR_KW, 0x35, VAR_UINT, ZK_BC_STACK_VARIES) \
    X(CALL_METHOD, 0x36, VAR_UINT, ZK_BC_STACK_VARIES)     \
    X(CALL_METHOD_VAR_KW, 0x37, VAR_UINT, ZK_BC_STACK_VARIES) \
    X(UNWIND_JUMP, 0x40, OFFSET, 0)                        \
    X(JUMP, 0x42, OFFSET, 0)                               \
    X(POP_JUMP_IF_TRUE, 0x43, OFFSET, -1)                  \
    X(POP_JUMP_IF_FALSE, 0x44, OFFSET, -1)                 \
    X(JUMP_IF_TRUE_OR_POP, 0x45, OFFSET, -1)               \
    X(JUMP_IF_FALSE_OR_POP, 0x46, OFFSET, -1)              \
    X(SETUP_WITH, 0x47, OFFSET, 2)                         \
    X(SETUP_EXCEPT, 0x48, OFFSET, 0)                       \
    X(SETUP_FINALLY, 0x49, OFFSET, 0)                      \
    X(POP_EXCEPT_JUMP, 0x4A, OFFSET, 0)                    \
    X(FOR_ITER, 0x4B, OFFSET, 1)                           \
    X(LOAD_CONST_FALSE, 0x50, BYTE, 1)                     \
    X(LOAD_CONST_NONE, 0x51, BYTE, 1)                      \
    X(LOAD_CONST_TRUE, 0x52, BYTE, 1)                      \
    X(LOAD_NULL, 0x53, BYTE, 1)                            \
    X(LOAD_BUILD_CLASS, 0x54, BYTE, 1)                     \
    X(LOAD_SUBSCR, 0x55, BYTE, -1)                         \
    X(STORE_SUBSCR, 0x56, BYTE, -3)                        \
    X(DUP_TOP, 0x57, BYTE, 1)                              \
    X(DUP_TOP_TWO, 0x58, BYTE, 2)                          \
    X(POP_TOP, 0x59, BYTE, -1)                             \
    X(ROT_TWO, 0x5A, BYTE, 0)                              \
    X(ROT_THREE, 0x5B, BYTE, 0)                            \
    X(WITH_CLEANUP, 0x5C, BYTE, ZK_BC_STACK_VARIES)        \
    X(END_FINALLY, 0x5D, BYTE, -1)                         \
    X(GET_ITER, 0x5E, BYTE, 0)                             \
    X(GET_ITER_STACK, 0x5F, BYTE, 3)                       \
    X(STORE_MAP, 0x62, BYTE, -2)                           \
    X(RETURN_VALUE, 0x63, BYTE, -1)                        \
    X(RAISE_LAST, 0x64, BYTE, 0)                           \
    X(RAISE_OBJ, 0x65, BYTE, -1)                           \
    X(RAISE_FROM, 0x66, BYTE, -2)                          \
    X(YIELD_VALUE, 0x67, BYTE, 0)                          \
    X(YIELD_FROM, 0x68, BYTE, -1)                          \
    X(IMPORT_STAR, 0x69, BYTE, -1)

// STORE_COMP operand (k << 2) | t, t = 0 list, 1 dict, 2 set: with sp at the top item the
// collection is sp[-k]. The compiler passes k = 4 * depth + 5 for a list or set (one item
// on top) and 4 * depth + 6 for a dict (value and key on top), where depth counts the
// nested loops (each holds a 4-slot iterator frame).

// Opcode ranges that carry their argument in the opcode itself:
// X(name, first value, count, stack effect).
#define ZK_BC_OPCODE_RANGES(X)                     \
    X(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, 1)     \
    X(LOAD_FAST_MULTI, 0xB0, 16, 1)                \
    X(STORE_FAST_MULTI, 0xC0, 16, -1)              \
    X(UNARY_OP_MULTI, 0xD0, 4, 0)                  \
    X(BINARY_OP_MULTI, 0xD7, 35, -1)

// The opcode constants ZK_BC_<name> (plain integers, so they mix freely with operator numbers).
typedef uint8_t zk_bc_opcode_t;
#define ZK_BC_X_ENUM(name, value, fmt, effect) constexpr zk_bc_opcode_t ZK_BC_##name = (value);
ZK_BC_OPCODES(ZK_BC_X_ENUM)
#undef ZK_BC_X_ENUM
#define ZK_BC_X_ENUM_RANGE(name, first, count, effect) constexpr zk_bc_opcode_t ZK_BC_##name = (first);
ZK_BC_OPCODE_RANGES(ZK_BC_X_ENUM_RANGE)
#undef ZK_BC_X_ENUM_RANGE

// Handy constants derived from the ranges.
#define ZK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS (16)  // opcode 0x70 is -16
#define ZK_BC_LOAD_CONST_SMALL_INT_MULTI_MIN (-16)
#define ZK_BC_LOAD_CONST_SMALL_INT_MULTI_MAX (47)
#define ZK_BC_MULTI_FAST_SLOTS (16)

// Opcodes that carry one extra byte after their operand (MAKE_CLOSURE[_DEFARGS], UNWIND_JUMP).
#define ZK_BC_MASK_EXTRA_BYTE (0x9e)
static_assert((ZK_BC_MAKE_CLOSURE & ZK_BC_MASK_EXTRA_BYTE) == 0 && (ZK_BC_MAKE_CLOSURE_DEFARGS & ZK_BC_MASK_EXTRA_BYTE) == 0 && (ZK_BC_UNWIND_JUMP & ZK_BC_MASK_EXTRA_BYTE) == 0,
              "extra-byte opcodes");
static_assert(ZK_BC_BINARY_OP_MULTI + 35 == 0xFA, "binary operators end at 0xF9");
