// Decoding helpers for the bytecode format shared by the VM, tracebacks and tools.
#include "py/bc.h"

// Writes variable-length integers, unpacks a block's prelude into a struct and measures single
// instructions. The encoder fills a scratch buffer backwards, so groups end up most significant
// first, then copies them to the allocator's memory, or stops if that is null. Prelude fields must
// be read in stored order, since each one's length fixes where the next begins.
void zk_encode_uint(void *env, byte *(*allocator)(void *env, size_t n), zk_uint_t value) {
    byte buf[8];
    byte *p = buf + sizeof(buf);
    do {
        *--p = value & 0x7f;
        value >>= 7;
    } while (value != 0);
    size_t n = buf + sizeof(buf) - p;
    byte *c = allocator(env, n);
    if (c == nullptr) {
        return;
    }
    while (p != buf + sizeof(buf) - 1) {
        *c++ = *p++ | 0x80;
    }
    *c = *p;
}

void zk_bytecode_prelude_decode(const byte *code, zk_bytecode_prelude_t *prelude) {
    const byte *ip = code;
    ZK_BC_PRELUDE_SIG_DECODE(ip);
    prelude->n_state = (uint16_t)n_state;
    prelude->n_exc_stack = (uint16_t)n_exc_stack;
    prelude->scope_flags = (uint16_t)scope_flags;
    prelude->n_pos_args = (uint16_t)n_pos_args;
    prelude->n_kwonly_args = (uint16_t)n_kwonly_args;
    prelude->n_def_pos_args = (uint16_t)n_def_pos_args;
    ZK_BC_PRELUDE_SIZE_DECODE(ip);
    // Counted from just after the size field, so the start of the cells is known before the names
    // are walked.
    const byte *info_top = ip + n_info;
    prelude->n_cell = (uint16_t)n_cell;
    prelude->qstr_block_name_idx = (uint16_t)zk_decode_uint(&ip);
    prelude->arg_names = ip;
    for (size_t i = 0; i < n_pos_args + n_kwonly_args; i++) {
        ip = zk_decode_uint_skip(ip);
    }
    prelude->line_info = ip;
    prelude->line_info_top = info_top;
    prelude->cells = info_top;
    prelude->opcodes = info_top + n_cell;
}

size_t zk_bc_opcode_size(const byte *ip) {
    const byte *start = ip;
    byte op = *ip++;
    switch (ZK_BC_FORMAT(op)) {
        case ZK_BC_FORMAT_QSTR:
        case ZK_BC_FORMAT_VAR_UINT:
            ip = zk_decode_uint_skip(ip);
            break;
        case ZK_BC_FORMAT_OFFSET:
            // Bit 7 of the first operand byte marks a two-byte offset.
            ip += (*ip & 0x80) ? 2 : 1;
            break;
        default:
            break;
    }
    if ((op & ZK_BC_MASK_EXTRA_BYTE) == 0) {
        ip += 1;
    }
    return (size_t)(ip - start);
}
