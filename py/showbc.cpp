// Disassembler: prints a raw code's prelude and instructions (and its children) in a
// stable text form, for `zarnik -d` and the compiler tests.
#include "py/emitglue.h"
#include "py/runtime.h"

// Turns compiled bytecode into a text listing. The exported function walks a tree of raw codes
// depth first, each parent before its children, and hands every bytecode node to print_code. That
// function decodes the prelude, dumps the raw bytes, then steps through the instructions, with
// each decoder moving a pointer past the operand it reads so that the next instruction starts in
// the right place. Operands that are indices are resolved through the module constants, which the
// whole tree shares.
struct opcode_name_table_t {
    const char *names[256];
};
// Value-initialising t leaves a null name in every slot the opcode list does not fill, and
// print_code relies on that null to recognise unknown bytes. With 256 slots, every byte value is a
// valid index.
static constexpr opcode_name_table_t make_opcode_names() {
    opcode_name_table_t t{};
#define ZK_BC_X_NAME(name, value, fmt, effect) t.names[value] = #name;
    ZK_BC_OPCODES(ZK_BC_X_NAME)
#undef ZK_BC_X_NAME
    return t;
}
static constexpr opcode_name_table_t opcode_table = make_opcode_names();
#define opcode_names (opcode_table.names)

// Indexed by an opcode's distance from ZK_BC_BINARY_OP_MULTI, so the order must follow the
// operator numbering. The assertion below catches a wrong count, but not two swapped names.
static const char *const binary_op_names[] = {
    "LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
    "INPLACE_OR", "INPLACE_XOR", "INPLACE_AND", "INPLACE_LSHIFT", "INPLACE_RSHIFT", "INPLACE_ADD",
    "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE",
    "INPLACE_TRUE_DIVIDE", "INPLACE_MODULO", "INPLACE_POWER",
    "OR", "XOR", "AND", "LSHIFT", "RSHIFT", "ADD", "SUBTRACT", "MULTIPLY", "MAT_MULTIPLY",
    "FLOOR_DIVIDE", "TRUE_DIVIDE", "MODULO", "POWER",
};
static_assert(ZK_ARRAY_SIZE(binary_op_names) == ZK_BINARY_OP_NUM_BYTECODE);

static const char *const unary_op_names[] = {"POSITIVE", "NEGATIVE", "INVERT", "NOT"};

// Bytecode refers to names by their position in the module's table, so rc and cm must belong
// together for the index to be meaningful.
static const char *qstr_at(const zk_module_constants_t *cm, zk_uint_t idx) {
    return qstr_str(cm->qstr_table[idx]);
}

static void print_code(const zk_print_t *print, const zk_raw_code_t *rc, const zk_module_constants_t *cm) {
    const byte *code = rc->fun_data;
    size_t len = rc->fun_data_len;
    zk_bytecode_prelude_t prelude;
    zk_bytecode_prelude_decode(code, &prelude);

    zk_printf(print, "code %s: %u bytes, file %s\n", qstr_at(cm, prelude.qstr_block_name_idx), (unsigned)len, qstr_at(cm, 0));
    zk_printf(print, "  n_state=%u n_exc_stack=%u flags=0x%02x n_pos_args=%u n_kwonly_args=%u n_def_pos_args=%u\n",
        prelude.n_state, prelude.n_exc_stack, prelude.scope_flags, prelude.n_pos_args, prelude.n_kwonly_args, prelude.n_def_pos_args);
    zk_printf(print, "  args:");
    const byte *p = prelude.arg_names;
    // The names are variable-length integers stored back to back; each decode moves p to the next
    // one, and a single run covers positional and keyword-only arguments.
    for (size_t i = 0; i < (size_t)prelude.n_pos_args + prelude.n_kwonly_args; i++) {
        zk_printf(print, " %s", qstr_at(cm, zk_decode_uint(&p)));
    }
    zk_printf(print, "\n  cells:");
    for (size_t i = 0; i < prelude.n_cell; i++) {
        zk_printf(print, " %u", prelude.cells[i]);
    }
    zk_printf(print, "\n  raw:");
    for (size_t i = 0; i < len; i++) {
        zk_printf(print, " %02x", code[i]);
    }
    zk_printf(print, "\n");

    // len covers the prelude as well, so the end is measured from code, while printed offsets
    // count from the first opcode.
    const byte *ip = prelude.opcodes;
    const byte *end = code + len;
    size_t last_line = 0;
    while (ip < end) {
        size_t offset = (size_t)(ip - prelude.opcodes);
        size_t line = zk_bytecode_get_source_line(prelude.line_info, prelude.line_info_top, offset);
        // A heading appears only when the source line changes, so consecutive instructions of one
        // line are grouped under it.
        if (line != last_line) {
            zk_printf(print, "  line %u:\n", (unsigned)line);
            last_line = line;
        }
        byte op = *ip;
        const byte *next = ip + 1;
        zk_printf(print, "    %3u ", (unsigned)offset);
        // These ranges pack the operand into the opcode byte itself, so next stays at ip + 1. They
        // are tested before the name table, so a byte inside a range shows its unpacked operand
        // even if the table also names it.
        if (op >= ZK_BC_LOAD_CONST_SMALL_INT_MULTI && op < ZK_BC_LOAD_CONST_SMALL_INT_MULTI + 64) {
            zk_printf(print, "LOAD_CONST_SMALL_INT %d", (int)op - 0x80);
        } else if (op >= ZK_BC_LOAD_FAST_MULTI && op < ZK_BC_LOAD_FAST_MULTI + 16) {
            zk_printf(print, "LOAD_FAST %u", (unsigned)(op - ZK_BC_LOAD_FAST_MULTI));
        } else if (op >= ZK_BC_STORE_FAST_MULTI && op < ZK_BC_STORE_FAST_MULTI + 16) {
            zk_printf(print, "STORE_FAST %u", (unsigned)(op - ZK_BC_STORE_FAST_MULTI));
        } else if (op >= ZK_BC_UNARY_OP_MULTI && op < ZK_BC_UNARY_OP_MULTI + 4) {
            zk_printf(print, "UNARY_OP %s", unary_op_names[op - ZK_BC_UNARY_OP_MULTI]);
        } else if (op >= ZK_BC_BINARY_OP_MULTI && op < ZK_BC_BINARY_OP_MULTI + ZK_BINARY_OP_NUM_BYTECODE) {
            zk_printf(print, "BINARY_OP %s", binary_op_names[op - ZK_BC_BINARY_OP_MULTI]);
        } else if (opcode_names[op] == nullptr) {
            // No operand length is known here, so only this one byte is consumed and decoding
            // resumes at the following one.
            zk_printf(print, "<unknown 0x%02x>", op);
        } else {
            zk_printf(print, "%s", opcode_names[op]);
            switch (ZK_BC_FORMAT(op)) {
                case ZK_BC_FORMAT_QSTR:
                    zk_printf(print, " %s", qstr_at(cm, zk_decode_uint(&next)));
                    break;
                case ZK_BC_FORMAT_VAR_UINT:
                    // This operand can be negative, so it needs the signed decoder, unlike the
                    // other variable-length operands.
                    if (op == ZK_BC_LOAD_CONST_SMALL_INT) {
                        zk_printf(print, " %d", (int)zk_decode_sint(&next));
                    } else if (op == ZK_BC_LOAD_CONST_OBJ) {
                        zk_uint_t idx = zk_decode_uint(&next);
                        zk_printf(print, " #%u ", (unsigned)idx);
                        zk_obj_print_helper(print, cm->obj_table[idx], PRINT_REPR);
                    } else if (op == ZK_BC_CALL_FUNCTION || op == ZK_BC_CALL_FUNCTION_VAR_KW || op == ZK_BC_CALL_METHOD
                        || op == ZK_BC_CALL_METHOD_VAR_KW) {
                        zk_uint_t v = zk_decode_uint(&next);
                        // Two counts share one integer: 0x0102 prints n=2 nkw=1.
                        zk_printf(print, " n=%u nkw=%u", (unsigned)(v & 0xff), (unsigned)((v >> 8) & 0xff));
                    } else if (op == ZK_BC_UNPACK_EX) {
                        zk_uint_t v = zk_decode_uint(&next);
                        zk_printf(print, " %u %u", (unsigned)(v & 0xff), (unsigned)((v >> 8) & 0xff));
                    } else if (op == ZK_BC_STORE_COMP) {
                        static const char *const kinds[] = {"list", "dict", "set", "?"};
                        zk_uint_t v = zk_decode_uint(&next);
                        // The low two bits choose the container and the rest is a number: 9 gives
                        // kind 1 and 9 >> 2 = 2, printed as "dict 2".
                        zk_printf(print, " %s %u", kinds[v & 3], (unsigned)(v >> 2));
                    } else if (op == ZK_BC_MAKE_FUNCTION || op == ZK_BC_MAKE_FUNCTION_DEFARGS || op == ZK_BC_MAKE_CLOSURE
                        || op == ZK_BC_MAKE_CLOSURE_DEFARGS) {
                        zk_printf(print, " child %u", (unsigned)zk_decode_uint(&next));
                    } else {
                        zk_printf(print, " %u", (unsigned)zk_decode_uint(&next));
                    }
                    break;
                case ZK_BC_FORMAT_OFFSET: {
                    zk_int_t rel = zk_bc_decode_jump(op, &next);
                    // next has already moved past the jump operand, and the distance counts from
                    // there. With next at offset 12 and rel -5 the target prints as 7, directly
                    // comparable with the offset column.
                    zk_printf(print, " %d", (int)((next - prelude.opcodes) + rel));
                    break;
                }
                default:
                    break;
            }
            // A clear mask means one more byte follows the operand. It must be consumed even
            // though it is only printed, or the next instruction would be decoded from the wrong
            // place.
            if ((op & ZK_BC_MASK_EXTRA_BYTE) == 0) {
                byte extra = *next++;
                if (op == ZK_BC_UNWIND_JUMP) {
                    // The top bit is a flag and the low seven bits are the depth: 0x83 prints
                    // "depth=3 for".
                    zk_printf(print, " depth=%u%s", (unsigned)(extra & 0x7f), (extra & 0x80) ? " for" : "");
                } else {
                    zk_printf(print, " cells=%u", (unsigned)extra);
                }
            }
        }
        zk_printf(print, "\n");
        ip = next;
    }
}

// A null or non-bytecode node prints nothing and its children are not visited either. Children are
// printed with the same cm as their parent.
void zk_bytecode_print(const zk_print_t *print, const zk_raw_code_t *rc, const zk_module_constants_t *cm) {
    if (rc == nullptr || rc->kind != ZK_CODE_BYTECODE) {
        return;
    }
    print_code(print, rc, cm);
    for (size_t i = 0; i < rc->n_children; i++) {
        if (rc->children[i] != nullptr) {
            zk_printf(print, "\n");
            zk_bytecode_print(print, rc->children[i], cm);
        }
    }
}
