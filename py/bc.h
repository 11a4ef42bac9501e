// The layout of a compiled function's bytecode block (prelude, info, cells, code), the
// integer encodings used inside it, the line-number table, and the code state that one
// running activation of it lives in.
#pragma once
#include "py/zkconfig.h"
#include "py/obj.h"
#include "py/bc0.h"

// ---------------------------------------------------------------------------
// Scope flags that go into the signature (mask 0x1F) and the others reserved for native code.
// ---------------------------------------------------------------------------
#define ZK_SCOPE_FLAG_GENERATOR (0x01)
#define ZK_SCOPE_FLAG_VARKEYWORDS (0x02)
#define ZK_SCOPE_FLAG_VARARGS (0x04)
#define ZK_SCOPE_FLAG_DEFKWARGS (0x08)
#define ZK_SCOPE_FLAG_ASYNC (0x10)
#define ZK_SCOPE_FLAG_ALL_SIG (0x1f)
#define ZK_SCOPE_FLAG_REFGLOBALS (0x20)
#define ZK_SCOPE_FLAG_HASCONSTS (0x40)

// ---------------------------------------------------------------------------
// Signature: n_state S, n_exc_stack E, scope flags F, n_pos_args A, n_kwonly_args K,
// n_def_pos_args D. out_byte(out_env, b) is called once per encoded byte.
// ---------------------------------------------------------------------------
#define ZK_BC_PRELUDE_SIG_ENCODE(S, E, F, A, K, D, out_byte, out_env)        \
    do {                                                                     \
        size_t zk_s_ = (size_t)(S) - 1;                                      \
        size_t zk_e_ = (E), zk_f_ = (F), zk_a_ = (A), zk_k_ = (K), zk_d_ = (D); \
        uint8_t zk_z_ = (uint8_t)((zk_s_ & 0xf) << 3 | (zk_e_ & 1) << 2 | (zk_a_ & 3)); \
        zk_s_ >>= 4;                                                         \
        zk_e_ >>= 1;                                                         \
        zk_a_ >>= 2;                                                         \
        while (zk_s_ | zk_e_ | zk_f_ | zk_a_ | zk_k_ | zk_d_) {              \
            out_byte(out_env, (uint8_t)(0x80 | zk_z_));                      \
            zk_z_ = (uint8_t)((zk_f_ & 1) << 6 | (zk_s_ & 3) << 4 | (zk_k_ & 1) << 3 \
                | (zk_a_ & 1) << 2 | (zk_e_ & 1) << 1 | (zk_d_ & 1));        \
            zk_s_ >>= 2;                                                     \
            zk_e_ >>= 1;                                                     \
            zk_f_ >>= 1;                                                     \
            zk_a_ >>= 1;                                                     \
            zk_k_ >>= 1;                                                     \
            zk_d_ >>= 1;                                                     \
        }                                                                    \
        out_byte(out_env, zk_z_);                                            \
    } while (0)

// Decodes the signature at ip (a const byte * lvalue, advanced past it) into six size_t lvalues.
#define ZK_BC_PRELUDE_SIG_DECODE_INTO(ip, S, E, F, A, K, D)                  \
    do {                                                                     \
        uint8_t zk_z_ = *(ip)++;                                             \
        (S) = (zk_z_ >> 3) & 0xf;                                            \
        (E) = (zk_z_ >> 2) & 1;                                              \
        (F) = 0;                                                             \
        (A) = zk_z_ & 3;                                                     \
        (K) = 0;                                                             \
        (D) = 0;                                                             \
        for (unsigned zk_n_ = 0; zk_z_ & 0x80; ++zk_n_) {                    \
            zk_z_ = *(ip)++;                                                 \
            (S) |= (size_t)(zk_z_ & 0x30) << (2 * zk_n_);                    \
            (E) |= (size_t)(zk_z_ & 0x02) << zk_n_;                          \
            (F) |= (size_t)((zk_z_ & 0x40) >> 6) << zk_n_;                   \
            (A) |= (size_t)(zk_z_ & 0x04) << zk_n_;                          \
            (K) |= (size_t)((zk_z_ & 0x08) >> 3) << zk_n_;                   \
            (D) |= (size_t)(zk_z_ & 0x01) << zk_n_;                          \
        }                                                                    \
        (S) += 1;                                                            \
    } while (0)

// Declares n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args.
#define ZK_BC_PRELUDE_SIG_DECODE(ip)                                         \
    size_t n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args; \
    ZK_BC_PRELUDE_SIG_DECODE_INTO(ip, n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args); \
    (void)n_state; (void)n_exc_stack; (void)scope_flags; (void)n_pos_args; (void)n_kwonly_args; (void)n_def_pos_args

// Size field: n_info I (bytes of the info section), n_cell C (number of cell slots).
#define ZK_BC_PRELUDE_SIZE_ENCODE(I, C, out_byte, out_env)                   \
    do {                                                                     \
        size_t zk_i_ = (I), zk_c_ = (C);                                     \
        for (;;) {                                                           \
            uint8_t zk_z_ = (uint8_t)((zk_i_ & 0x3f) << 1 | (zk_c_ & 1));    \
            zk_c_ >>= 1;                                                     \
            zk_i_ >>= 6;                                                     \
            if (zk_i_ | zk_c_) {                                             \
                out_byte(out_env, (uint8_t)(0x80 | zk_z_));                  \
            } else {                                                         \
                out_byte(out_env, zk_z_);                                    \
                break;                                                       \
            }                                                                \
        }                                                                    \
    } while (0)

#define ZK_BC_PRELUDE_SIZE_DECODE_INTO(ip, I, C)                             \
    do {                                                                     \
        uint8_t zk_z_;                                                       \
        (C) = 0;                                                             \
        (I) = 0;                                                             \
        for (unsigned zk_n_ = 0;; ++zk_n_) {                                 \
            zk_z_ = *(ip)++;                                                 \
            (C) |= (size_t)(zk_z_ & 1) << zk_n_;                             \
            (I) |= (size_t)((zk_z_ & 0x7e) >> 1) << (6 * zk_n_);             \
            if (!(zk_z_ & 0x80)) {                                           \
                break;                                                       \
            }                                                                \
        }                                                                    \
    } while (0)

// Declares n_info and n_cell.
#define ZK_BC_PRELUDE_SIZE_DECODE(ip)                                        \
    size_t n_info, n_cell;                                                   \
    ZK_BC_PRELUDE_SIZE_DECODE_INTO(ip, n_info, n_cell);                      \
    (void)n_info; (void)n_cell

// ---------------------------------------------------------------------------
// Opcode format and jump operands.
// ---------------------------------------------------------------------------
#define ZK_BC_FORMAT(op) ((0x000003a4 >> (2 * ((op) >> 4))) & 3)
// Signed jumps (UNWIND_JUMP .. POP_JUMP_IF_FALSE) store offset + 0x40 / + 0x4000.
static inline bool zk_bc_is_signed_jump(uint8_t op) { return op >= ZK_BC_UNWIND_JUMP && op <= ZK_BC_POP_JUMP_IF_FALSE; }

// Reads a jump operand at *ip (advancing it) and returns the signed offset relative to
// the byte after the operand.
static inline zk_int_t zk_bc_decode_jump(uint8_t op, const byte **ip) {
    const byte *p = *ip;
    zk_uint_t v = p[0];
    bool two = (v & 0x80) != 0;
    if (two) {
        v = (v & 0x7f) | ((zk_uint_t)p[1] << 7);
        p += 2;
    } else {
        p += 1;
    }
    *ip = p;
    if (zk_bc_is_signed_jump(op)) {
        return (zk_int_t)v - (two ? 0x4000 : 0x40);
    }
    return (zk_int_t)v;
}

// ---------------------------------------------------------------------------
// Variable-length unsigned integers: 7-bit groups, most significant first, bit 7 = more.
// ---------------------------------------------------------------------------
static inline zk_uint_t zk_decode_uint(const byte **ptr) {
    zk_uint_t unum = 0;
    byte val;
    const byte *p = *ptr;
    do {
        val = *p++;
        unum = (unum << 7) | (val & 0x7f);
    } while (val & 0x80);
    *ptr = p;
    return unum;
}
static inline zk_uint_t zk_decode_uint_value(const byte *ptr) { return zk_decode_uint(&ptr); }
static inline const byte *zk_decode_uint_skip(const byte *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}
// Writes value into a buffer obtained from allocator(env, n) (which returns room for n bytes).
void zk_encode_uint(void *env, byte *(*allocator)(void *env, size_t n), zk_uint_t value);

// The signed integer operand of LOAD_CONST_SMALL_INT.
static inline zk_int_t zk_decode_sint(const byte **ptr) {
    const byte *p = *ptr;
    zk_int_t num = (*p & 0x40) ? -1 : 0;
    byte val;
    do {
        val = *p++;
        num = (zk_int_t)(((zk_uint_t)num << 7) | (val & 0x7f));
    } while (val & 0x80);
    *ptr = p;
    return num;
}

// ---------------------------------------------------------------------------
// Decoded prelude of a bytecode block.
// ---------------------------------------------------------------------------
typedef struct _zk_bytecode_prelude_t {
    uint16_t n_state;
    uint16_t n_exc_stack;
    uint16_t scope_flags;
    uint16_t n_pos_args;
    uint16_t n_kwonly_args;
    uint16_t n_def_pos_args;
    uint16_t qstr_block_name_idx;   // index into the module qstr table
    uint16_t n_cell;
    const byte *arg_names;          // var-uint qstr-table indexes, n_pos_args + n_kwonly_args of them
    const byte *line_info;          // start of the line-number table
    const byte *line_info_top;      // end of the info section
    const byte *cells;              // n_cell slot bytes
    const byte *opcodes;            // first opcode
} zk_bytecode_prelude_t;

// Decodes the prelude of the block at code (bc.cpp).
void zk_bytecode_prelude_decode(const byte *code, zk_bytecode_prelude_t *prelude);

// The source line of the instruction bc_offset bytes after the first opcode.
static inline size_t zk_bytecode_get_source_line(const byte *line_info, const byte *line_info_top, size_t bc_offset) {
    size_t source_line = 1;
    while (line_info < line_info_top) {
        size_t c = *line_info;
        size_t b, l;
        if ((c & 0x80) == 0) {
            b = c & 0x1f;
            l = c >> 5;
            line_info += 1;
        } else {
            b = c & 0xf;
            l = ((c << 4) & 0x700) | line_info[1];
            line_info += 2;
        }
        if (bc_offset >= b) {
            bc_offset -= b;
            source_line += l;
        } else {
            break;
        }
    }
    return source_line;
}

// Total length in bytes of the instruction at ip (opcode, operand and extra byte).
size_t zk_bc_opcode_size(const byte *ip);

// ---------------------------------------------------------------------------
// One activation of a bytecode function.
// ---------------------------------------------------------------------------
// Exception-stack entry. val_sp carries ZK_EXC_STACK_FLAG_FINALLY in bit 1 for a
// finally/with block (clear for an except block).
typedef struct _zk_exc_stack_t {
    const byte *handler;
    zk_obj_t *val_sp;
    zk_obj_t prev_exc;
} zk_exc_stack_t;

// One running bytecode activation, linked to the one that called it (kept on the C
// stack; the thread's vm_frame is the innermost, restored by every exception jump).
typedef struct _zk_vm_frame_link_t {
    struct _zk_vm_frame_link_t *prev;
    zk_exc_stack_t *volatile *exc_sp;   // the activation's current exception-stack top
    zk_exc_stack_t *exc_stack;
} zk_vm_frame_link_t;
#define ZK_EXC_STACK_FLAG_FINALLY ((uintptr_t)2)
#define ZK_EXC_STACK_IS_FINALLY(e) (((uintptr_t)(e)->val_sp & ZK_EXC_STACK_FLAG_FINALLY) != 0)
#define ZK_EXC_STACK_VAL_SP(e) ((zk_obj_t *)((uintptr_t)(e)->val_sp & ~ZK_EXC_STACK_FLAG_FINALLY))

#define ZK_CODE_STATE_EXC_SP_IDX_SENTINEL ((uint16_t)0xffff)

struct _zk_obj_fun_bc_t;
// Local slot n is state[n_state - 1 - n]; the value stack grows up from state[0]; the
// exception stack (n_exc_stack entries) follows state directly.
typedef struct _zk_code_state_t {
    struct _zk_obj_fun_bc_t *fun_bc;
    const byte *ip;
    zk_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    zk_obj_dict_t *old_globals;
    zk_obj_t state[];
} zk_code_state_t;
static inline zk_exc_stack_t *zk_code_state_exc_stack(zk_code_state_t *cs) {
    return (zk_exc_stack_t *)(cs->state + cs->n_state);
}
// Bytes of a code state with the given slot and exception-stack counts.
static inline size_t zk_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(zk_code_state_t) + n_state * sizeof(zk_obj_t) + n_exc_stack * sizeof(zk_exc_stack_t);
}
