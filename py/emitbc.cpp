// The bytecode emitter: writes the block of one scope (prelude, info, line table, cells,
// code) over several passes, settling jump sizes and the maximum stack depth.
#include "py/emit.h"
#include "py/runtime.h"
#include "py/lexer.h"

// Each emitting function appends one operation to the current scope and adjusts a simulated stack
// depth. The caller brackets each walk over the scope with a start and an end call. Early walks
// only advance offsets, recording label positions and sizes; the final walk writes into a buffer
// of the measured size and is repeated for as long as the end call returns false. Names, constants
// and nested functions are referred to by index into tables shared through the common state, so
// each walk must issue the same operations in the same order.
#define DUMMY_DATA_SIZE (16)
// After this many unstable final passes every jump takes the two-byte form, which
// makes the code size depend on nothing that can still change.
#define ZK_EMIT_MAX_UNSTABLE_PASSES (8)

// State of the emitter for the scope being compiled. It is reused from scope to scope: starting a
// pass resets the per-pass fields, while the measured sizes carry over to the next pass.
struct _emit_t {
    uint8_t pass;
    // Set after an operation that doesn't fall through, such as a jump or return. Opcodes are then
    // dropped until a label is assigned, though the stack depth is still counted.
    bool suppress;
    // A jump distance didn't fit two bytes in the final pass. It is only raised as an error once
    // the layout is stable, since a distance may still shrink.
    bool overflow;
    bool unstable;          // pass 4 wrote past the block or saw a label move
    bool force_long_jumps;
    uint8_t n_unstable;
    int stack_size;
    zk_emit_common_t *emit_common;
    scope_t *scope;

    // Bytecode offset and line of the last line table entry. Entries store the differences from
    // these two values.
    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    // Bytecode offset of each label. During a pass, labels already passed hold this pass's offsets
    // and labels further on still hold those of the pass before.
    size_t *label_offsets;

    // The block is code info followed by bytecode. The offsets are the write positions in the
    // current pass, the sizes are the totals measured by an earlier one.
    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    byte *code_base;
    // Capacity of code_base. It can exceed the block's size when a repeated final pass came out
    // smaller.
    size_t code_alloc;

    // Bytes of names and line table, and number of cell slots. Both go into the prelude ahead of
    // the data they describe, so a pass writes the values measured before it.
    size_t n_info;
    size_t n_cell;
    size_t n_info_start;
    // Number of nested functions counted in the stack size pass. It sizes the table of children.
    uint16_t n_children;
    // Scratch target for writes that must not land in the block. A single request for space must
    // not exceed its size.
    byte dummy_data[DUMMY_DATA_SIZE];
};

// Marks a label that has not been assigned in the stack size pass or later.
#define INVALID_OFFSET ((size_t)-1)

// ---------------------------------------------------------------------------
// Shared per-module state: qstr table map and constant list.
// ---------------------------------------------------------------------------
void zk_emit_common_init(zk_emit_common_t *emit, qstr source_file) {
    emit->pass = 0;
    emit->ct_cur_child = 0;
    emit->children = nullptr;
    zk_map_init(&emit->qstr_map, 1);
    zk_obj_list_init(&emit->const_obj_list, 0);
    // The source file is always entry 0 of the qstr table.
    zk_emit_common_use_qstr(emit, source_file);
}

void zk_emit_common_deinit(zk_emit_common_t *emit) {
    zk_map_deinit(&emit->qstr_map);
}

// Returns the table index of a qstr, adding it on first use. Indices follow insertion order and
// don't change afterwards, so repeated passes get the same index and encode it in the same number
// of bytes.
size_t zk_emit_common_use_qstr(zk_emit_common_t *emit, qstr qst) {
    zk_map_elem_t *elem = zk_map_lookup(&emit->qstr_map, ZK_OBJ_NEW_QSTR(qst), ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value means the lookup has just created the entry. The map already counts it, so the
    // new index is used - 1: the first qstr gets 0, the second 1.
    if (elem->value == ZK_OBJ_NULL) {
        elem->value = ZK_OBJ_NEW_SMALL_INT(emit->qstr_map.used - 1);
    }
    return (size_t)ZK_OBJ_SMALL_INT_VALUE(elem->value);
}

// Same object, or same type and equal value; float zeros must agree in sign and tuples
// are compared element by element, so 1, 1.0 and True (and 0.0, -0.0) stay distinct.
static bool strictly_equal(zk_obj_t a, zk_obj_t b) {
    if (a == b) {
        return true;
    }
    const zk_obj_type_t *ta = zk_obj_get_type(a);
    if (ta != zk_obj_get_type(b)) {
        return false;
    }
    // Tuples recurse because ordinary equality would treat (1,) and (True,) as the same constant.
    if (ta == &zk_type_tuple) {
        size_t na, nb;
        zk_obj_t *xa, *xb;
        zk_obj_tuple_get(a, &na, &xa);
        zk_obj_tuple_get(b, &nb, &xb);
        if (na != nb) {
            return false;
        }
        for (size_t i = 0; i < na; i++) {
            if (!strictly_equal(xa[i], xb[i])) {
                return false;
            }
        }
        return true;
    }
    if (ta == &zk_type_float) {
        zk_float_t fa = zk_obj_float_get(a), fb = zk_obj_float_get(b);
        return fa == fb && __builtin_signbit(fa) == __builtin_signbit(fb);
    }
    return zk_obj_equal(a, b);
}

// Returns the index of a constant, appending it if no strictly equal one is listed. The linear
// search keeps indices stable across passes: a constant added in the stack size pass is found
// again in the later ones.
size_t zk_emit_common_use_const_obj(zk_emit_common_t *emit, zk_obj_t const_obj) {
    zk_obj_list_t *lst = &emit->const_obj_list;
    for (size_t i = 0; i < lst->len; i++) {
        if (strictly_equal(lst->items[i], const_obj)) {
            return i;
        }
    }
    zk_obj_list_append(ZK_OBJ_FROM_PTR(lst), const_obj);
    return lst->len - 1;
}

// ---------------------------------------------------------------------------
// Emitter lifetime
// ---------------------------------------------------------------------------
emit_t *zk_emit_bc_new(zk_emit_common_t *emit_common) {
    emit_t *emit = m_new0(emit_t, 1);
    emit->emit_common = emit_common;
    return emit;
}

// Grows the label table to hold at least max_num_labels and never shrinks it. Old offsets are
// discarded and the new memory is uninitialised, so call it before the stack size pass, which
// fills the table with INVALID_OFFSET.
void zk_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    if (max_num_labels > emit->max_num_labels) {
        if (emit->label_offsets != nullptr) {
            m_free(emit->label_offsets);
        }
        emit->label_offsets = (size_t *)m_malloc_without_collect(max_num_labels * sizeof(size_t));
        emit->max_num_labels = max_num_labels;
    }
}

void zk_emit_bc_free(emit_t *emit) {
    if (emit->label_offsets != nullptr) {
        m_free(emit->label_offsets);
    }
    m_del_obj(emit_t, emit);
}

// ---------------------------------------------------------------------------
// Writing bytes: in the passes before the last only the offsets advance.
// ---------------------------------------------------------------------------
static byte *emit_get_cur_to_write_code_info(emit_t *emit, size_t n) {
    size_t off = emit->code_info_offset;
    emit->code_info_offset += n;
    if (emit->pass < ZK_PASS_EMIT) {
        return emit->dummy_data;
    }
    // The block was sized by an earlier pass. Writing beyond the code info would run into the
    // bytecode placed right after it.
    if (off + n > emit->code_info_size) {
        emit->unstable = true;
        return emit->dummy_data;
    }
    return emit->code_base + off;
}

static void emit_write_code_info_byte(emit_t *emit, byte val) {
    *emit_get_cur_to_write_code_info(emit, 1) = val;
}

// Writes a big-endian base-128 number, with the high bit set on each byte but the last. The groups
// are produced from the low end, so the buffer is filled backwards: 300 gives 0x2c, then 2, and is
// written as 0x82 0x2c. Zero still takes one byte.
static void emit_write_code_info_uint(emit_t *emit, zk_uint_t val) {
    byte buf[8];
    byte *p = buf + sizeof(buf);
    do {
        *--p = val & 0x7f;
        val >>= 7;
    } while (val != 0);
    size_t n = buf + sizeof(buf) - p;
    byte *c = emit_get_cur_to_write_code_info(emit, n);
    while (p != buf + sizeof(buf) - 1) {
        *c++ = *p++ | 0x80;
    }
    *c = *p;
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    // Before the stack size pass no table entry is made and 0 stands in for the index.
    size_t idx = emit->pass >= ZK_PASS_STACK_SIZE ? zk_emit_common_use_qstr(emit->emit_common, qst) : 0;
    emit_write_code_info_uint(emit, (zk_uint_t)idx);
}

static void emit_sig_out_byte(emit_t *emit, uint8_t b) {
    emit_write_code_info_byte(emit, b);
}

// The bytecode counterpart of the code info reservation. Bytecode offsets count from the end of
// the code info, so a change in the info size doesn't move labels.
static byte *emit_get_cur_to_write_bytecode(emit_t *emit, size_t n) {
    size_t off = emit->bytecode_offset;
    emit->bytecode_offset += n;
    if (emit->pass < ZK_PASS_EMIT) {
        return emit->dummy_data;
    }
    if (off + n > emit->bytecode_size) {
        emit->unstable = true;
        return emit->dummy_data;
    }
    return emit->code_base + emit->code_info_size + off;
}

// Applies the net stack effect of an operation and records the deepest point in the scope, which
// the prelude of the next pass uses. The scope pass doesn't track depth at all.
void zk_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == ZK_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    zk_assert(emit->stack_size >= 0);
    // a frame's value stack and locals together are counted in 16 bits
    if (emit->stack_size + emit->scope->num_locals > UINT16_MAX - 1) {
        zk_raise_msg(&zk_type_SyntaxError, ZK_ERROR_TEXT("expression too large"));
    }
    if (emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = (uint16_t)emit->stack_size;
    }
}

// Writes one byte without looking at suppress or the stack depth. Callers have to check suppress
// themselves.
static void emit_write_bytecode_raw_byte(emit_t *emit, byte b1) {
    *emit_get_cur_to_write_bytecode(emit, 1) = b1;
}

static void emit_write_bytecode_byte(emit_t *emit, int stack_adj, byte b1) {
    // The depth is adjusted before the suppress check, so unreachable code keeps the count in step
    // for the label that follows it.
    zk_emit_bc_adjust_stack_size(emit, stack_adj);
    if (emit->suppress) {
        return;
    }
    emit_write_bytecode_raw_byte(emit, b1);
}

// Opcode followed by a var-uint.
static void emit_write_bytecode_byte_uint(emit_t *emit, int stack_adj, byte b, zk_uint_t val) {
    zk_emit_bc_adjust_stack_size(emit, stack_adj);
    if (emit->suppress) {
        return;
    }
    byte buf[8];
    byte *p = buf + sizeof(buf);
    do {
        *--p = val & 0x7f;
        val >>= 7;
    } while (val != 0);
    size_t n = buf + sizeof(buf) - p;
    byte *c = emit_get_cur_to_write_bytecode(emit, 1 + n);
    *c++ = b;
    while (p != buf + sizeof(buf) - 1) {
        *c++ = *p++ | 0x80;
    }
    *c = *p;
}

// Opcode followed by the signed encoding of LOAD_CONST_SMALL_INT.
static void emit_write_bytecode_byte_int(emit_t *emit, int stack_adj, byte b, zk_int_t num) {
    zk_emit_bc_adjust_stack_size(emit, stack_adj);
    if (emit->suppress) {
        return;
    }
    byte buf[8];
    byte *p = buf + sizeof(buf);
    // Peels off low 7-bit groups until the rest fits one or two groups. For 200 this writes 0x48
    // and leaves 1, giving 0x81 0x48 in the end.
    while (num < -128 || num > 127) {
        *--p = num & 0x7f;
        num >>= 7;
    }
    *--p = num & 0x7f;
    // Bit 0x40 of the leading byte is the sign. A value whose top group has the wrong bit there
    // needs one more group: 100 is 0x64, which alone would read as negative, so it becomes 0x80
    // 0x64. Likewise -100 becomes 0xff 0x1c.
    if (num >= 0 && (num & 0x40)) {
        *--p = 0x00;
    } else if (num < 0 && !(num & 0x40)) {
        *--p = 0x7f;
    }
    size_t n = buf + sizeof(buf) - p;
    byte *c = emit_get_cur_to_write_bytecode(emit, 1 + n);
    *c++ = b;
    while (p != buf + sizeof(buf) - 1) {
        *c++ = *p++ | 0x80;
    }
    *c = *p;
}

static void emit_write_bytecode_byte_qstr(emit_t *emit, int stack_adj, byte b, qstr qst) {
    // The lookup happens before the suppress check, so names in unreachable code also get a table
    // entry.
    size_t idx = emit->pass >= ZK_PASS_STACK_SIZE ? zk_emit_common_use_qstr(emit->emit_common, qst) : 0;
    emit_write_bytecode_byte_uint(emit, stack_adj, b, (zk_uint_t)idx);
}

static void emit_write_bytecode_byte_obj(emit_t *emit, int stack_adj, byte b, zk_obj_t obj) {
    size_t idx = emit->pass >= ZK_PASS_STACK_SIZE ? zk_emit_common_use_const_obj(emit->emit_common, obj) : 0;
    emit_write_bytecode_byte_uint(emit, stack_adj, b, (zk_uint_t)idx);
}

// Refers to a nested function by its position among the children of this scope. The counter
// advances in suppressed code too, so indices agree between passes and the child's slot is filled
// even when its opcode is dropped.
static void emit_write_bytecode_byte_child(emit_t *emit, int stack_adj, byte b, scope_t *child) {
    zk_emit_common_t *ec = emit->emit_common;
    size_t idx = ec->ct_cur_child++;
    // The table exists from the code size pass on, but raw code pointers are stored only in the
    // final pass.
    if (emit->pass == ZK_PASS_EMIT && ec->children != nullptr && idx < emit->n_children) {
        ec->children[idx] = child->raw_code;
    }
    emit_write_bytecode_byte_uint(emit, stack_adj, b, (zk_uint_t)idx);
}

// A jump: opcode, the one- or two-byte offset, and for UNWIND_JUMP the extra byte.
static void emit_write_bytecode_byte_label(emit_t *emit, int stack_adj, byte b1, size_t label, bool has_extra, byte extra) {
    zk_emit_bc_adjust_stack_size(emit, stack_adj);
    if (emit->suppress) {
        return;
    }
    // The flag for leaving a for loop travels inside the label number and must be removed before
    // indexing.
    label &= ~(size_t)ZK_EMIT_BREAK_FROM_FOR;
    size_t n_extra = has_extra ? 1 : 0;
    // Label offsets aren't complete yet, so the long form is assumed. This makes the first layout
    // generous, and the next pass can shorten jumps.
    if (emit->pass < ZK_PASS_CODE_SIZE) {
        emit_get_cur_to_write_bytecode(emit, 3 + n_extra);
        return;
    }
    zk_assert(label < emit->max_num_labels);
    bool is_signed = zk_bc_is_signed_jump(b1);
    zk_int_t dest = (zk_int_t)emit->label_offsets[label];
    zk_int_t cur = (zk_int_t)emit->bytecode_offset;
    // Distances count from the end of the offset bytes; an extra byte is not included. With the
    // opcode at 10 and the label at 20, rel1 is 8.
    zk_int_t rel1 = dest - (cur + 2);
    bool fits1 = is_signed ? (rel1 >= -64 && rel1 <= 63) : (rel1 >= 0 && rel1 <= 127);
    // The short form leaves the high bit of its byte clear, which tells it from the long form.
    // Signed jumps add 0x40, so -64 to 63 is stored as 0 to 127, and a distance of 8 becomes 0x48.
    if (fits1 && !emit->force_long_jumps) {
        byte *c = emit_get_cur_to_write_bytecode(emit, 2 + n_extra);
        c[0] = b1;
        c[1] = (byte)(is_signed ? rel1 + 0x40 : rel1);
        if (has_extra) {
            c[2] = extra;
        }
    } else {
        // The long form is one byte longer, so the distance is taken again. From 10 to 300 it is
        // 287, stored as 0x9f 0x02: low seven bits with the high bit set, then the remaining eight
        // bits. Signed jumps add 0x4000 first, giving 0x9f 0x82.
        zk_int_t v = dest - (cur + 3);
        if (is_signed) {
            v += 0x4000;
        }
        if (v < 0 || v > 0x7fff) {
            // Distances in the code size pass mix old and new label offsets, so being out of range
            // there proves nothing.
            if (emit->pass == ZK_PASS_EMIT) {
                emit->overflow = true;
            }
            v = 0;
        }
        byte *c = emit_get_cur_to_write_bytecode(emit, 3 + n_extra);
        c[0] = b1;
        c[1] = (byte)(0x80 | (v & 0x7f));
        c[2] = (byte)(v >> 7);
        if (has_extra) {
            c[3] = extra;
        }
    }
}

// ---------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------
void zk_emit_bc_start_pass(emit_t *emit, int pass, scope_t *scope) {
    emit->pass = (uint8_t)pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->unstable = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    emit->emit_common->pass = (uint8_t)pass;
    emit->emit_common->ct_cur_child = 0;
    if (pass == ZK_PASS_SCOPE) {
        return;
    }
    // First measuring pass of a scope: forget the labels, retry count and child table left by the
    // previous scope.
    if (pass == ZK_PASS_STACK_SIZE) {
        for (size_t i = 0; i < emit->max_num_labels; i++) {
            emit->label_offsets[i] = INVALID_OFFSET;
        }
        emit->n_unstable = 0;
        emit->force_long_jumps = false;
        emit->emit_common->children = nullptr;
    } else if (pass == ZK_PASS_CODE_SIZE) {
        // One slot per child counted in pass 2.
        emit->emit_common->children = emit->n_children > 0 ? m_new0(zk_raw_code_t *, emit->n_children) : nullptr;
    }

    // Signature.
    {
        size_t n_state = scope->stack_size + scope->num_locals;
        // A frame with neither locals nor stack is recorded as having one slot.
        if (n_state == 0) {
            n_state = 1;
        }
        ZK_BC_PRELUDE_SIG_ENCODE(n_state, scope->exc_stack_size, scope->scope_flags & ZK_SCOPE_FLAG_ALL_SIG,
            scope->num_pos_args, scope->num_kwonly_args, scope->num_def_pos_args, emit_sig_out_byte, emit);
    }
    // Size of info and cells, as measured in the previous pass.
    if (pass >= ZK_PASS_CODE_SIZE) {
        ZK_BC_PRELUDE_SIZE_ENCODE(emit->n_info, emit->n_cell, emit_sig_out_byte, emit);
    } else {
        // The sizes aren't known yet, so a single byte holds their place.
        emit_write_code_info_byte(emit, 0);
    }
    // The info size is counted from here, after the signature and size fields.
    emit->n_info_start = emit->code_info_offset;

    // Name, then the name of each argument slot ("*" for the hidden cell arguments).
    emit_write_code_info_qstr(emit, scope->simple_name);
    for (size_t i = 0; i < (size_t)scope->num_pos_args + scope->num_kwonly_args; i++) {
        qstr qst = ZK_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; j++) {
            id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        emit_write_code_info_qstr(emit, qst);
    }
}

// Finishes a pass and returns true when the caller may go on to the next one. False comes only
// from the final pass and means that it must be run again with the sizes just measured.
bool zk_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == ZK_PASS_SCOPE) {
        return true;
    }
    zk_assert(emit->stack_size == 0);

    // Taken before the cell slots are written, since these are counted separately.
    size_t n_info = emit->code_info_offset - emit->n_info_start;
    // Cells: the slot of every cell variable, in identifier order.
    size_t n_cell = 0;
    scope_t *scope = emit->scope;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            if (id->local_num > 255) {
                // The cell list stores slot numbers in single bytes.
                zk_raise_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("bytecode overflow"));
            }
            emit_write_code_info_byte(emit, (byte)id->local_num);
            n_cell++;
        }
    }

    if (emit->pass == ZK_PASS_STACK_SIZE) {
        // Suppressed children are included, because the counter advances for them too.
        emit->n_children = emit->emit_common->ct_cur_child;
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        return true;
    }

    if (emit->pass == ZK_PASS_CODE_SIZE) {
        emit->n_info = n_info;
        emit->n_cell = n_cell;
        // These sizes are provisional. Line entries written here depend on jump sizes chosen in
        // this pass, and the prelude still carried the info size of the pass before.
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        emit->code_alloc = emit->code_info_size + emit->bytecode_size;
        emit->code_base = (byte *)m_malloc_without_collect(emit->code_alloc);
        return true;
    }

    // Final pass: accept the block only if nothing moved since the previous pass.
    if (emit->unstable || n_info != emit->n_info || emit->code_info_offset != emit->code_info_size
        || emit->bytecode_offset != emit->bytecode_size) {
        // Keep the new measurements for the retry. Labels were already updated as they were
        // assigned, so the retry starts from this pass's layout.
        emit->n_info = n_info;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        size_t need = emit->code_info_size + emit->bytecode_size;
        // The old contents need no copying because the retry writes the whole block again.
        if (need > emit->code_alloc) {
            m_free(emit->code_base);
            emit->code_base = (byte *)m_malloc_without_collect(need);
            emit->code_alloc = need;
        }
        if (++emit->n_unstable >= ZK_EMIT_MAX_UNSTABLE_PASSES) {
            emit->force_long_jumps = true;
        }
        return false;
    }
    if (emit->overflow) {
        zk_raise_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("bytecode overflow"));
    }
    zk_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, emit->code_info_size + emit->bytecode_size,
        emit->emit_common->children, emit->n_children, scope->scope_flags);
    // The block now belongs to the raw code. The next scope allocates its own.
    emit->code_base = nullptr;
    emit->code_alloc = 0;
    return true;
}

// Adds line table entries that lead from the last recorded position to the current offset and
// line. Lines that stay the same or go back add nothing, so their code counts towards the line
// recorded last. No table is written above optimisation level 2.
void zk_emit_bc_set_source_line(emit_t *emit, size_t source_line) {
    if (ZK_STATE_VM(zk_optimise_value) > 2) {
        return;
    }
    if (source_line <= emit->last_source_line) {
        return;
    }
    size_t b = emit->bytecode_offset - emit->last_source_line_offset;
    size_t l = source_line - emit->last_source_line;
    while (b > 0 || l > 0) {
        // One-byte entry: five bits of bytecode skip and two bits of line skip. The line part
        // waits until fewer than 32 bytes remain, so the advance is tied to the right offset. For
        // 40 bytes and 2 lines this writes 0x1f (31 bytes), then 0x49 (9 bytes, 2 lines).
        if (l < 7 || b > 15) {
            size_t bb = b < 31 ? b : 31;
            size_t ll = b < 32 ? (l < 3 ? l : 3) : 0;
            emit_write_code_info_byte(emit, (byte)(bb | ll << 5));
            b -= bb;
            l -= ll;
        } else {
            // Two-byte entry for larger line skips: high bit set, three upper line bits, four bits
            // of bytecode skip, then the low eight line bits. For 5 bytes and 300 lines this gives
            // 0x95 0x2c.
            size_t ll = l < 2047 ? l : 2047;
            byte *c = emit_get_cur_to_write_code_info(emit, 2);
            c[0] = (byte)(0x80 | ((ll >> 4) & 0x70) | b);
            c[1] = (byte)(ll & 0xff);
            b = 0;
            l -= ll;
        }
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = source_line;
}

// Binds a label to the current offset. Code from here on can be reached by a jump, so suppression
// ends.
void zk_emit_bc_label_assign(emit_t *emit, size_t l) {
    emit->suppress = false;
    if (emit->pass == ZK_PASS_SCOPE) {
        return;
    }
    l &= ~(size_t)ZK_EMIT_BREAK_FROM_FOR;
    zk_assert(l < emit->max_num_labels);
    // Jumps written earlier in this pass used the old offset, so the pass has to be repeated.
    if (emit->pass == ZK_PASS_EMIT && emit->label_offsets[l] != emit->bytecode_offset) {
        emit->unstable = true;
    }
    emit->label_offsets[l] = emit->bytecode_offset;
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------
void zk_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (kind == ZK_EMIT_IMPORT_NAME) {
        emit_write_bytecode_byte_qstr(emit, -1, ZK_BC_IMPORT_NAME, qst);
    } else if (kind == ZK_EMIT_IMPORT_FROM) {
        emit_write_bytecode_byte_qstr(emit, 1, ZK_BC_IMPORT_FROM, qst);
    } else {
        emit_write_bytecode_byte(emit, -1, ZK_BC_IMPORT_STAR);
    }
}

void zk_emit_bc_load_const_tok(emit_t *emit, int tok) {
    switch (tok) {
        case ZK_TOKEN_KW_FALSE:
            emit_write_bytecode_byte(emit, 1, ZK_BC_LOAD_CONST_FALSE);
            break;
        case ZK_TOKEN_KW_NONE:
            emit_write_bytecode_byte(emit, 1, ZK_BC_LOAD_CONST_NONE);
            break;
        case ZK_TOKEN_KW_TRUE:
            emit_write_bytecode_byte(emit, 1, ZK_BC_LOAD_CONST_TRUE);
            break;
        default:
            zk_assert(tok == ZK_TOKEN_ELLIPSIS);
            emit_write_bytecode_byte_obj(emit, 1, ZK_BC_LOAD_CONST_OBJ, zk_const_ellipsis);
            break;
    }
}

// Small values within the MULTI range are folded into the opcode and take one byte. Others get the
// signed variable-length operand.
void zk_emit_bc_load_const_small_int(emit_t *emit, zk_int_t arg) {
    zk_assert(ZK_SMALL_INT_FITS(arg));
    if (arg >= ZK_BC_LOAD_CONST_SMALL_INT_MULTI_MIN && arg <= ZK_BC_LOAD_CONST_SMALL_INT_MULTI_MAX) {
        emit_write_bytecode_byte(emit, 1, (byte)(ZK_BC_LOAD_CONST_SMALL_INT_MULTI + ZK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + arg));
    } else {
        emit_write_bytecode_byte_int(emit, 1, ZK_BC_LOAD_CONST_SMALL_INT, arg);
    }
}

void zk_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_write_bytecode_byte_qstr(emit, 1, ZK_BC_LOAD_CONST_STRING, qst);
}

void zk_emit_bc_load_const_obj(emit_t *emit, zk_obj_t obj) {
    emit_write_bytecode_byte_obj(emit, 1, ZK_BC_LOAD_CONST_OBJ, obj);
}

void zk_emit_bc_load_null(emit_t *emit) {
    emit_write_bytecode_byte(emit, 1, ZK_BC_LOAD_NULL);
}

// Low slots of plain locals have the slot number built into the opcode. Names that live in a cell
// use the DEREF opcodes, with the slot that holds the cell as operand.
void zk_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    if (kind == ZK_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < ZK_BC_MULTI_FAST_SLOTS) {
            emit_write_bytecode_byte(emit, 1, (byte)(ZK_BC_LOAD_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, 1, ZK_BC_LOAD_FAST_N, (zk_uint_t)local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, 1, ZK_BC_LOAD_DEREF, (zk_uint_t)local_num);
    }
}

void zk_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, 1, kind == ZK_EMIT_IDOP_GLOBAL_NAME ? ZK_BC_LOAD_NAME : ZK_BC_LOAD_GLOBAL, qst);
}

void zk_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    if (kind == ZK_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < ZK_BC_MULTI_FAST_SLOTS) {
            emit_write_bytecode_byte(emit, -1, (byte)(ZK_BC_STORE_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, -1, ZK_BC_STORE_FAST_N, (zk_uint_t)local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, -1, ZK_BC_STORE_DEREF, (zk_uint_t)local_num);
    }
}

void zk_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, -1, kind == ZK_EMIT_IDOP_GLOBAL_NAME ? ZK_BC_STORE_NAME : ZK_BC_STORE_GLOBAL, qst);
}

void zk_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    emit_write_bytecode_byte_uint(emit, 0, kind == ZK_EMIT_IDOP_LOCAL_FAST ? ZK_BC_DELETE_FAST : ZK_BC_DELETE_DEREF, (zk_uint_t)local_num);
}

void zk_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, 0, kind == ZK_EMIT_IDOP_GLOBAL_NAME ? ZK_BC_DELETE_NAME : ZK_BC_DELETE_GLOBAL, qst);
}

// An ordinary lookup replaces the object by two entries for the later method call. The super form
// takes three entries and leaves two.
void zk_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    emit_write_bytecode_byte_qstr(emit, is_super ? -1 : 1, is_super ? ZK_BC_LOAD_SUPER_METHOD : ZK_BC_LOAD_METHOD, qst);
}

void zk_emit_bc_load_build_class(emit_t *emit) {
    emit_write_bytecode_byte(emit, 1, ZK_BC_LOAD_BUILD_CLASS);
}

void zk_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == ZK_EMIT_SUBSCR_LOAD) {
        emit_write_bytecode_byte(emit, -1, ZK_BC_LOAD_SUBSCR);
    } else {
        // Deletion is a store of null. The store wants the value below base and index, so null is
        // pushed and rotated beneath them, giving a net effect of -2.
        if (kind == ZK_EMIT_SUBSCR_DELETE) {
            zk_emit_bc_load_null(emit);
            zk_emit_bc_rot_three(emit);
        }
        emit_write_bytecode_byte(emit, -3, ZK_BC_STORE_SUBSCR);
    }
}

void zk_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == ZK_EMIT_ATTR_LOAD) {
        emit_write_bytecode_byte_qstr(emit, 0, ZK_BC_LOAD_ATTR, qst);
    } else {
        // As for subscripts, deletion stores null: object, null is swapped to null, object before
        // the store takes both.
        if (kind == ZK_EMIT_ATTR_DELETE) {
            zk_emit_bc_load_null(emit);
            zk_emit_bc_rot_two(emit);
        }
        emit_write_bytecode_byte_qstr(emit, -2, ZK_BC_STORE_ATTR, qst);
    }
}

void zk_emit_bc_dup_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, 1, ZK_BC_DUP_TOP);
}

void zk_emit_bc_dup_top_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, 2, ZK_BC_DUP_TOP_TWO);
}

void zk_emit_bc_pop_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, -1, ZK_BC_POP_TOP);
}

// Emits pops that run only on a path leaving the current code by a jump. The code that follows
// still has these entries, so the count must not change.
void zk_emit_bc_pop_top_uncounted(emit_t *emit, size_t n) {
    if (emit->suppress || emit->pass == ZK_PASS_SCOPE) {
        return;
    }
    for (size_t i = 0; i < n; i++) {
        emit_write_bytecode_raw_byte(emit, ZK_BC_POP_TOP);
    }
}

void zk_emit_bc_rot_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, 0, ZK_BC_ROT_TWO);
}

void zk_emit_bc_rot_three(emit_t *emit) {
    emit_write_bytecode_byte(emit, 0, ZK_BC_ROT_THREE);
}

void zk_emit_bc_jump(emit_t *emit, size_t label) {
    // Whatever follows an unconditional jump is unreachable until a label is assigned.
    emit_write_bytecode_byte_label(emit, 0, ZK_BC_JUMP, label, false, 0);
    emit->suppress = true;
}

void zk_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, -1, cond ? ZK_BC_POP_JUMP_IF_TRUE : ZK_BC_POP_JUMP_IF_FALSE, label, false, 0);
}

// The count follows the fall-through path, where the value is popped. The jumping path keeps it.
void zk_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, -1, cond ? ZK_BC_JUMP_IF_TRUE_OR_POP : ZK_BC_JUMP_IF_FALSE_OR_POP, label, false, 0);
}

// Emits break or continue. Without enclosing exception blocks a plain jump is enough; otherwise
// the extra byte tells how many blocks to unwind, with the high bit set when a for loop is being
// left. Two blocks and a for loop give 0x82.
void zk_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    bool from_for = (label & ZK_EMIT_BREAK_FROM_FOR) != 0;
    if (except_depth == 0) {
        if (from_for) {
            // Drop the for loop's 4-slot iterator frame; the count stays with the loop.
            zk_emit_bc_pop_top_uncounted(emit, 4);
        }
        emit_write_bytecode_byte_label(emit, 0, ZK_BC_JUMP, label, false, 0);
    } else {
        emit_write_bytecode_byte_label(emit, 0, ZK_BC_UNWIND_JUMP, label, true,
            (byte)((except_depth & 0x7f) | (from_for ? 0x80 : 0)));
    }
    emit->suppress = true;
}

void zk_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    if (kind == ZK_EMIT_SETUP_BLOCK_WITH) {
        emit_write_bytecode_byte_label(emit, 2, ZK_BC_SETUP_WITH, label, false, 0);
    } else if (kind == ZK_EMIT_SETUP_BLOCK_EXCEPT) {
        emit_write_bytecode_byte_label(emit, 0, ZK_BC_SETUP_EXCEPT, label, false, 0);
    } else {
        emit_write_bytecode_byte_label(emit, 0, ZK_BC_SETUP_FINALLY, label, false, 0);
    }
}

void zk_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    // Code that falls out of the body pushes None as the reason. A jump to the label skips this,
    // and so must bring its own reason value.
    emit_write_bytecode_byte(emit, 1, ZK_BC_LOAD_CONST_NONE);
    zk_emit_bc_label_assign(emit, label);
    // The exit call may temporarily need two more slots; the three entries below the
    // reason value collapse into one.
    zk_emit_bc_adjust_stack_size(emit, 2);
    emit_write_bytecode_byte(emit, -4, ZK_BC_WITH_CLEANUP);
}

void zk_emit_bc_end_finally(emit_t *emit) {
    emit_write_bytecode_byte(emit, -1, ZK_BC_END_FINALLY);
}

// With use_stack, the iterable's slot becomes part of an iterator buffer of ZK_OBJ_ITER_BUF_NSLOTS
// entries kept on the value stack. That buffer stays until the loop ends.
void zk_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    if (use_stack) {
        emit_write_bytecode_byte(emit, (int)ZK_OBJ_ITER_BUF_NSLOTS - 1, ZK_BC_GET_ITER_STACK);
    } else {
        emit_write_bytecode_byte(emit, 0, ZK_BC_GET_ITER);
    }
}

// The count follows the path that enters the loop body, with the next item pushed.
void zk_emit_bc_for_iter(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, 1, ZK_BC_FOR_ITER, label, false, 0);
}

// Emits no opcode. It only takes the iterator buffer out of the count once the loop is over.
void zk_emit_bc_for_iter_end(emit_t *emit) {
    zk_emit_bc_adjust_stack_size(emit, -(int)ZK_OBJ_ITER_BUF_NSLOTS);
}

void zk_emit_bc_pop_except_jump(emit_t *emit, size_t label, bool within_exc_handler) {
    emit_write_bytecode_byte_label(emit, 0, ZK_BC_POP_EXCEPT_JUMP, label, false, 0);
    emit->suppress = true;
}

void zk_emit_bc_unary_op(emit_t *emit, int op) {
    emit_write_bytecode_byte(emit, 0, (byte)(ZK_BC_UNARY_OP_MULTI + op));
}

void zk_emit_bc_binary_op(emit_t *emit, int op) {
    bool invert = false;
    // There are no opcodes of their own for the two negated tests. They run the positive test and
    // then apply NOT, so "a not in b" becomes IN followed by NOT.
    if (op == ZK_BINARY_OP_NOT_IN) {
        invert = true;
        op = ZK_BINARY_OP_IN;
    } else if (op == ZK_BINARY_OP_IS_NOT) {
        invert = true;
        op = ZK_BINARY_OP_IS;
    }
    emit_write_bytecode_byte(emit, -1, (byte)(ZK_BC_BINARY_OP_MULTI + op));
    if (invert) {
        emit_write_bytecode_byte(emit, 0, (byte)(ZK_BC_UNARY_OP_MULTI + ZK_UNARY_OP_NOT));
    }
}

void zk_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    // Indexed by kind, so the order must match the values of the ZK_EMIT_BUILD constants.
    static const byte ops[] = {ZK_BC_BUILD_TUPLE, ZK_BC_BUILD_LIST, ZK_BC_BUILD_MAP, ZK_BC_BUILD_SET, ZK_BC_BUILD_SLICE};
    // A map starts out as one new entry and takes no items from the stack; key and value pairs are
    // added afterwards. The others replace n_args items by one: a tuple of 3 has an effect of -2.
    int stack_adj = kind == ZK_EMIT_BUILD_MAP ? 1 : 1 - (int)n_args;
    emit_write_bytecode_byte_uint(emit, stack_adj, ops[kind], (zk_uint_t)n_args);
}

void zk_emit_bc_store_map(emit_t *emit) {
    emit_write_bytecode_byte(emit, -2, ZK_BC_STORE_MAP);
}

// Adds an item to a collection that lies deeper in the stack. The operand packs its position and,
// in the low two bits, the kind of collection: index 3 in a dict comprehension gives 3 << 2 | 1 =
// 13. A dict takes key and value, the others one item.
void zk_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    int t;
    int n;
    if (kind == SCOPE_LIST_COMP) {
        t = 0;
        n = 1;
    } else if (kind == SCOPE_DICT_COMP) {
        t = 1;
        n = 2;
    } else {
        t = 2;
        n = 1;
    }
    emit_write_bytecode_byte_uint(emit, -n, ZK_BC_STORE_COMP, (zk_uint_t)((collection_stack_index << 2) | t));
}

// One sequence is replaced by its n_args items. Unpacking to nothing lowers the depth by one.
void zk_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_write_bytecode_byte_uint(emit, (int)n_args - 1, ZK_BC_UNPACK_SEQUENCE, (zk_uint_t)n_args);
}

// The sequence becomes n_left items, a list for the starred target and n_right items. For "a, *b,
// c" the depth grows by 2 and the operand is 1 | 1 << 8 = 257.
void zk_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    emit_write_bytecode_byte_uint(emit, (int)(n_left + n_right), ZK_BC_UNPACK_EX, (zk_uint_t)(n_left | (n_right << 8)));
}

// The form with defaults takes two entries, for positional and keyword defaults, and leaves the
// function. Both must be on the stack even if just one kind of default is present.
void zk_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_child(emit, 1, ZK_BC_MAKE_FUNCTION, scope);
    } else {
        emit_write_bytecode_byte_child(emit, -1, ZK_BC_MAKE_FUNCTION_DEFARGS, scope);
    }
}

void zk_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults, size_t n_kw_defaults) {
    zk_assert(n_closed_over <= 255);
    bool defargs = n_pos_defaults != 0 || n_kw_defaults != 0;
    // The closed-over cells are taken from the stack along with any defaults, and the closure is
    // pushed. Two cells have an effect of -1 without defaults and -3 with them.
    int stack_adj = defargs ? -1 - (int)n_closed_over : 1 - (int)n_closed_over;
    emit_write_bytecode_byte_child(emit, stack_adj, defargs ? ZK_BC_MAKE_CLOSURE_DEFARGS : ZK_BC_MAKE_CLOSURE, scope);
    // The number of cells follows the child index as a single byte. The raw writer ignores
    // suppress, so the test here keeps this byte from appearing without its opcode.
    if (!emit->suppress && emit->pass != ZK_PASS_SCOPE) {
        emit_write_bytecode_raw_byte(emit, (byte)n_closed_over);
    }
}

// Replaces the callee and its arguments by the result. A keyword argument takes two slots, name
// and value: 2 positional and 1 keyword give -4 and the operand 2 | 1 << 8 = 258. A call with star
// arguments uses the next opcode up.
static void emit_bc_call_function_method_helper(emit_t *emit, int stack_adj, byte op, size_t n_positional, size_t n_keyword, unsigned int star_flags) {
    if (star_flags) {
        stack_adj -= 1;   // the star-argument mask
        op = (byte)(op + 1);
    }
    emit_write_bytecode_byte_uint(emit, stack_adj - (int)n_positional - 2 * (int)n_keyword, op, (zk_uint_t)(n_positional | (n_keyword << 8)));
}

// The callee takes one slot, which the result reuses, so the base effect is 0.
void zk_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned int star_flags) {
    emit_bc_call_function_method_helper(emit, 0, ZK_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

// A method lookup left two entries, hence the extra -1.
void zk_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned int star_flags) {
    emit_bc_call_function_method_helper(emit, -1, ZK_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void zk_emit_bc_return_value(emit_t *emit) {
    emit_write_bytecode_byte(emit, -1, ZK_BC_RETURN_VALUE);
    emit->suppress = true;
}

void zk_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    zk_assert(n_args <= 2);
    // Indexed by the number of operands: re-raise, raise an object, raise it from a cause.
    static const byte ops[] = {ZK_BC_RAISE_LAST, ZK_BC_RAISE_OBJ, ZK_BC_RAISE_FROM};
    emit_write_bytecode_byte(emit, -(int)n_args, ops[n_args]);
    emit->suppress = true;
}

void zk_emit_bc_yield(emit_t *emit, int kind) {
    // The kind doubles as the number of entries lost from the stack.
    emit_write_bytecode_byte(emit, -kind, kind == ZK_EMIT_YIELD_VALUE ? ZK_BC_YIELD_VALUE : ZK_BC_YIELD_FROM);
    // The signature is written at the start of a pass, so the flag shows up there from the next
    // pass on.
    emit->scope->scope_flags |= ZK_SCOPE_FLAG_GENERATOR;
}

void zk_emit_bc_start_except_handler(emit_t *emit) {
    // The exception, plus the entries the VM may push while handling it.
    zk_emit_bc_adjust_stack_size(emit, 4);
}

// Gives back three of the four entries reserved at the start of the handler. The remaining one is
// left for the caller to account for.
void zk_emit_bc_end_except_handler(emit_t *emit) {
    zk_emit_bc_adjust_stack_size(emit, -3);
}

// Starts the exit sequence of an async with block. Normal completion puts None below the top entry
// and jumps to label_no_exc. Arrival at label_finally tests whether the top entry is an exception:
// if so control falls through with the entry still there, otherwise it goes to label_unwind. The
// depth grows by one overall.
void zk_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_no_exc, size_t label_finally, size_t label_unwind) {
    zk_emit_bc_load_const_tok(emit, ZK_TOKEN_KW_NONE);
    zk_emit_bc_rot_two(emit);
    zk_emit_bc_jump(emit, label_no_exc);
    zk_emit_bc_label_assign(emit, label_finally);
    zk_emit_bc_dup_top(emit);
    // Loaded as an explicit global, so the lookup doesn't go through the identifier kinds of the
    // current scope.
    zk_emit_bc_load_global(emit, ZK_QSTR_BaseException, ZK_EMIT_IDOP_GLOBAL_GLOBAL);
    zk_emit_bc_binary_op(emit, ZK_BINARY_OP_EXCEPTION_MATCH);
    zk_emit_bc_pop_jump_if(emit, false, label_unwind);
}

// ---------------------------------------------------------------------------
// Identifier access by kind
// ---------------------------------------------------------------------------
static id_info_t *emit_find_id(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find(scope, qst);
    zk_assert(id != nullptr);
    return id;
}

// Loads, stores and deletes of a name pick their opcode family from the name's kind.
typedef void (*emit_global_op_t)(emit_t *emit, qstr qst, int kind);
typedef void (*emit_local_op_t)(emit_t *emit, qstr qst, size_t local_num, int kind);

// Implicit globals use the NAME opcodes, declared ones the GLOBAL opcodes, and plain locals their
// slot directly. The remaining kinds reach their value through the cell in the slot.
static void emit_id_op(emit_t *emit, scope_t *scope, qstr qst, emit_global_op_t global_op, emit_local_op_t local_op) {
    id_info_t *id = emit_find_id(scope, qst);
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
            global_op(emit, qst, ZK_EMIT_IDOP_GLOBAL_NAME);
            break;
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            global_op(emit, qst, ZK_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            local_op(emit, qst, id->local_num, ZK_EMIT_IDOP_LOCAL_FAST);
            break;
        default:
            local_op(emit, qst, id->local_num, ZK_EMIT_IDOP_LOCAL_DEREF);
            break;
    }
}

void zk_emit_common_id_op_load(emit_t *emit, scope_t *scope, qstr qst) {
    emit_id_op(emit, scope, qst, zk_emit_bc_load_global, zk_emit_bc_load_local);
}

void zk_emit_common_id_op_store(emit_t *emit, scope_t *scope, qstr qst) {
    emit_id_op(emit, scope, qst, zk_emit_bc_store_global, zk_emit_bc_store_local);
}

void zk_emit_common_id_op_delete(emit_t *emit, scope_t *scope, qstr qst) {
    emit_id_op(emit, scope, qst, zk_emit_bc_delete_global, zk_emit_bc_delete_local);
}

// Records that a name is assigned in this scope. A name with no other declaration becomes a local
// in function-like scopes and an assigned global elsewhere. Names that already have another kind,
// such as a declared global, keep it.
void zk_emit_common_get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
}
