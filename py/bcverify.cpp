// Bytecode verifier: an abstract interpretation of one function's code over its control
// flow. Each reachable instruction start that control can reach other than by falling
// through (jump and handler targets, END_FINALLY) keeps one abstract state: the value
// stack depth, a tag per stack slot saying what kind of value the slot holds, and the
// handler-block stack. Paths that meet must agree on depth and blocks; tags are joined.
//
// Finally blocks are entered in four ways: falling in with None pushed, by an exception
// (the exception pushed at the block's base), by a return (return value and -1) and by an
// unwind jump (destination and remaining count). All four are verified as one state whose
// top slot is the block's protocol value (tag FIN) with possibly one VM-owned slot hidden
// under it; code inside the block may never consume that slot or anything under it, so the
// hidden slot only costs frame room. What END_FINALLY does next is modelled from the
// protocol: fall through, re-raise, continue the return, or continue each unwind jump that
// is known to enter the block.
#include "py/bcverify.h"
#include "py/bc.h"
#include "py/runtime.h"

namespace {

// ---- slot tags ----
enum : uint16_t {
    T_BAD = 0,     // unknown content: may be popped, never read
    T_OBJ,         // an object (not null)
    T_NONE,        // the None constant
    T_CELL,        // a cell object
    T_LIST,        // a list object
    T_DICT,        // a dict object
    T_SET,         // a set object
    T_TUPLE,       // a tuple object
    T_MODULE,      // the result of IMPORT_NAME
    T_EXC,         // the exception the VM pushed entering an except handler
    T_NONE_EXC,    // None or such an exception
    T_NULL,        // the null value
    T_MAYBE,       // an object or null
    T_ITER0,       // the four slots of an in-place iterator frame, bottom first
    T_ITER1,
    T_ITER2,
    T_ITER3,
    T_DEST,        // a raw unwind destination (only inside the unwind model)
    T_LAST_PLAIN = T_DEST,
    T_FIN = 32,    // T_FIN + 2k: protocol value of the finally/with block at handler depth k;
                   // T_FIN + 2k + 1: the same after WITH_CLEANUP moved it down
};
static_assert(T_LAST_PLAIN < T_FIN, "protocol tags must not overlap the others");
inline bool is_obj(uint16_t t) { return t >= T_OBJ && t <= T_NONE_EXC; }
// Values a finally protocol slot may hold besides the VM's markers.
inline bool is_none_or_exc(uint16_t t) { return t == T_NONE || t == T_EXC || t == T_NONE_EXC; }
inline bool is_obj_or_null(uint16_t t) { return t >= T_OBJ && t <= T_MAYBE; }
inline bool is_fin(uint16_t t) { return t >= T_FIN; }
inline uint16_t fin_tag(size_t k, bool after_cleanup) { return (uint16_t)(T_FIN + 2 * k + (after_cleanup ? 1 : 0)); }

uint16_t join(uint16_t a, uint16_t b) {
    if (a == b) {
        return a;
    }
    // A finally block falls in with None where the other entries leave their protocol
    // value, and the async-with epilogue joins in the exception it tested.
    if (is_fin(a) && is_none_or_exc(b)) {
        return a;
    }
    if (is_fin(b) && is_none_or_exc(a)) {
        return b;
    }
    if (is_none_or_exc(a) && is_none_or_exc(b)) {
        return T_NONE_EXC;
    }
    if (is_obj(a) && is_obj(b)) {
        return T_OBJ;
    }
    if (is_obj_or_null(a) && is_obj_or_null(b)) {
        return T_MAYBE;
    }
    return T_BAD;
}

enum : uint8_t { K_EXCEPT, K_FINALLY, K_WITH };

struct block_t {
    uint32_t handler;   // code offset of the handler
    uint16_t vd;        // stack depth the handler resets to (its val_sp)
    uint8_t kind;
};

inline bool same_block(const block_t &a, const block_t &b) {
    return a.handler == b.handler && a.vd == b.vd && a.kind == b.kind;
}

struct state_t {
    uint16_t *tags;
    size_t tags_cap;
    size_t depth;
    block_t *blocks;
    size_t blocks_cap;
    size_t n_blocks;
};

struct leader_t {
    uint32_t off;
    bool visited;
    bool queued;
    uint16_t depth;
    uint16_t n_blocks;
    uint16_t *tags;
    block_t *blocks;
};

// An unwind jump known to enter the finally block with this handler, and the END_FINALLY
// instructions seen closing such a block.
struct origin_t {
    uint32_t handler;
    uint32_t dest;
    uint32_t count;   // remaining count | 0x80 to drop a loop iterator at the end
};
struct site_t {
    uint32_t handler;
    uint32_t off;
};

struct verifier_t {
    const byte *code;
    size_t code_len;
    size_t limit;        // slots left to the value stack after the locals
    size_t n_exc_max;
    bool is_gen;
    size_t n_pos_args;
    const byte *cells;
    size_t n_cell;
    const byte *arg_names;
    const qstr_short_t *qstr_table;
    zk_raw_code_t *const *children;
    size_t n_children;
    leader_t *leaders;
    size_t n_leaders;
    uint32_t *work;
    size_t n_work;
    origin_t *origins;
    size_t n_origins, origins_cap;
    site_t *sites;
    size_t n_sites, sites_cap;
    state_t w;   // the state being stepped
    state_t s;   // scratch for derived edges
};

ZK_NORETURN void reject(void) {
    zk_raise_ValueError(ZK_ERROR_TEXT("incompatible .zkb file"));
}

inline void check(bool ok) {
    if (!ok) {
        reject();
    }
}

// ---- states ----

void state_reserve(state_t *st, size_t depth, size_t n_blocks) {
    if (depth > st->tags_cap) {
        size_t cap = st->tags_cap == 0 ? 16 : st->tags_cap;
        while (cap < depth) {
            cap *= 2;
        }
        st->tags = m_renew(uint16_t, st->tags, st->tags_cap, cap);
        st->tags_cap = cap;
    }
    if (n_blocks > st->blocks_cap) {
        size_t cap = st->blocks_cap == 0 ? 4 : st->blocks_cap;
        while (cap < n_blocks) {
            cap *= 2;
        }
        st->blocks = m_renew(block_t, st->blocks, st->blocks_cap, cap);
        st->blocks_cap = cap;
    }
}

// memcpy that tolerates the null arrays of empty states.
inline void copy_n(void *dst, const void *src, size_t n) {
    if (n > 0) {
        memcpy(dst, src, n);
    }
}

void state_copy(state_t *dst, const state_t *src) {
    state_reserve(dst, src->depth, src->n_blocks);
    copy_n(dst->tags, src->tags, src->depth * sizeof(uint16_t));
    copy_n(dst->blocks, src->blocks, src->n_blocks * sizeof(block_t));
    dst->depth = src->depth;
    dst->n_blocks = src->n_blocks;
}

void push(state_t *st, uint16_t t) {
    state_reserve(st, st->depth + 1, 0);
    st->tags[st->depth++] = t;
}

// Makes slot `index` the top holding tag t. Slots between the old top and index were
// never written on this path: their content is unknown.
void set_top_at(state_t *st, size_t index, uint16_t t) {
    state_reserve(st, index + 1, 0);
    for (size_t i = st->depth; i < index; i++) {
        st->tags[i] = T_BAD;
    }
    st->tags[index] = t;
    st->depth = index + 1;
}

// Slots a finally protocol value may hide under it.
size_t hidden_slots(const state_t *st) {
    size_t n = 0;
    for (size_t i = 0; i < st->depth; i++) {
        n += is_fin(st->tags[i]);
    }
    return n;
}

// Index just above the topmost protocol value: nothing at or below it may be consumed.
size_t fin_floor(const state_t *st) {
    for (size_t i = st->depth; i > 0; i--) {
        if (is_fin(st->tags[i - 1])) {
            return i;
        }
    }
    return 0;
}

// The four slots FOR_ITER works on: an iterator built in place by GET_ITER_STACK, or null
// followed by an iterator object (the form the compiler builds for generator expressions).
bool is_iter_frame(const uint16_t *t) {
    return (t[0] == T_ITER0 && t[1] == T_ITER1 && t[2] == T_ITER2 && t[3] == T_ITER3)
           || (t[0] == T_NULL && is_obj(t[1]) && !is_fin(t[2]) && !is_fin(t[3]));
}

// ---- leaders and the work list ----

leader_t *find_leader(verifier_t *v, size_t off) {
    size_t lo = 0, hi = v->n_leaders;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (v->leaders[mid].off < off) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < v->n_leaders && v->leaders[lo].off == off ? &v->leaders[lo] : nullptr;
}

void enqueue(verifier_t *v, leader_t *l) {
    if (!l->queued) {
        l->queued = true;
        v->work[v->n_work++] = (uint32_t)(l - v->leaders);
    }
}

// Control reaches `off` in state st.
void merge(verifier_t *v, size_t off, const state_t *st) {
    leader_t *l = find_leader(v, off);
    check(l != nullptr);
    check(st->depth + hidden_slots(st) <= v->limit);
    if (!l->visited) {
        l->visited = true;
        l->depth = (uint16_t)st->depth;
        l->n_blocks = (uint16_t)st->n_blocks;
        l->tags = m_new(uint16_t, st->depth == 0 ? 1 : st->depth);
        l->blocks = m_new(block_t, st->n_blocks == 0 ? 1 : st->n_blocks);
        copy_n(l->tags, st->tags, st->depth * sizeof(uint16_t));
        copy_n(l->blocks, st->blocks, st->n_blocks * sizeof(block_t));
        enqueue(v, l);
        return;
    }
    // One depth and one block stack per instruction.
    check(l->depth == st->depth && l->n_blocks == st->n_blocks);
    for (size_t i = 0; i < st->n_blocks; i++) {
        check(same_block(l->blocks[i], st->blocks[i]));
    }
    bool changed = false;
    for (size_t i = 0; i < st->depth; i++) {
        uint16_t t = join(l->tags[i], st->tags[i]);
        if (t != l->tags[i]) {
            l->tags[i] = t;
            changed = true;
        }
    }
    if (changed) {
        enqueue(v, l);
    }
}

// ---- what the VM does on its own: exceptions, returns, unwind jumps ----

// The block an exception raised at `cur` goes to: blocks whose handler is already running
// are left. Returns how many blocks remain (0: the exception leaves the function).
size_t exc_target(const state_t *st, size_t cur) {
    size_t i = st->n_blocks;
    while (i > 0 && st->blocks[i - 1].handler <= cur) {
        i--;
    }
    return i;
}

void exception_edge(verifier_t *v, const state_t *st, size_t cur) {
    size_t n = exc_target(st, cur);
    if (n == 0) {
        return;
    }
    const block_t &b = st->blocks[n - 1];
    // Only the slots under the block's base survive.
    size_t keep = st->depth < b.vd ? st->depth : b.vd;
    state_reserve(&v->s, (size_t)b.vd + 1, n);
    copy_n(v->s.tags, st->tags, keep * sizeof(uint16_t));
    copy_n(v->s.blocks, st->blocks, n * sizeof(block_t));
    v->s.depth = keep;
    v->s.n_blocks = n;
    set_top_at(&v->s, b.vd, b.kind == K_EXCEPT ? (uint16_t)T_EXC : fin_tag(n - 1, false));
    merge(v, b.handler, &v->s);
}

void add_origin(verifier_t *v, size_t handler, size_t dest, size_t count) {
    for (size_t i = 0; i < v->n_origins; i++) {
        const origin_t &o = v->origins[i];
        if (o.handler == handler && o.dest == dest && o.count == count) {
            return;
        }
    }
    if (v->n_origins == v->origins_cap) {
        size_t cap = v->origins_cap == 0 ? 8 : 2 * v->origins_cap;
        v->origins = m_renew(origin_t, v->origins, v->origins_cap, cap);
        v->origins_cap = cap;
    }
    v->origins[v->n_origins++] = {(uint32_t)handler, (uint32_t)dest, (uint32_t)count};
    // END_FINALLYs already seen for this block continue the new unwind too.
    for (size_t i = 0; i < v->n_sites; i++) {
        if (v->sites[i].handler == handler) {
            enqueue(v, find_leader(v, v->sites[i].off));
        }
    }
}

void add_site(verifier_t *v, size_t handler, size_t off) {
    for (size_t i = 0; i < v->n_sites; i++) {
        if (v->sites[i].handler == handler && v->sites[i].off == off) {
            return;
        }
    }
    if (v->n_sites == v->sites_cap) {
        size_t cap = v->sites_cap == 0 ? 8 : 2 * v->sites_cap;
        v->sites = m_renew(site_t, v->sites, v->sites_cap, cap);
        v->sites_cap = cap;
    }
    v->sites[v->n_sites++] = {(uint32_t)handler, (uint32_t)off};
}

// Leaving a finally block that is already running: TOS replaces its protocol values.
void cancel_running(state_t *st, const block_t &b) {
    uint16_t top = st->tags[st->depth - 1];
    set_top_at(st, b.vd, top);
}

// A return at `cur` with the return value on top of st (st is consumed).
void sim_return(verifier_t *v, state_t *st, size_t cur) {
    check(st->depth >= 1 && is_obj(st->tags[st->depth - 1]));
    while (st->n_blocks > 0) {
        const block_t b = st->blocks[st->n_blocks - 1];
        if (b.kind != K_EXCEPT) {
            if (b.handler > cur) {
                // Return value above the block's base, -1 above it: the handler's protocol.
                set_top_at(st, b.vd, T_OBJ);
                st->tags[b.vd] = fin_tag(st->n_blocks - 1, false);
                merge(v, b.handler, st);
                return;
            }
            cancel_running(st, b);
        }
        st->n_blocks--;
    }
}

// An unwind with its destination on top of st (st is consumed).
void sim_unwind(verifier_t *v, state_t *st, size_t cur, size_t dest, size_t u) {
    size_t count = u & 0x7f;
    while (count > 0) {
        count--;
        check(st->n_blocks >= 1);
        const block_t b = st->blocks[st->n_blocks - 1];
        if (b.kind != K_EXCEPT) {
            if (b.handler > cur) {
                // Destination at the block's base, the remaining count above it.
                check(st->depth == (size_t)b.vd + 1);
                st->tags[b.vd] = fin_tag(st->n_blocks - 1, false);
                add_origin(v, b.handler, dest, count | (u & 0x80));
                merge(v, b.handler, st);
                return;
            }
            cancel_running(st, b);
        }
        st->n_blocks--;
    }
    check(st->depth >= 1 && st->tags[st->depth - 1] == T_DEST);
    st->depth--;
    if (u & 0x80) {
        size_t d = st->depth;
        check(d >= 4 && is_iter_frame(&st->tags[d - 4]));
        st->depth -= 4;
    }
    merge(v, dest, st);
}

// The async-with epilogue tests the protocol value of its finally block with
//   handler: DUP_TOP; LOAD_GLOBAL BaseException; BINARY_OP EXCEPTION_MATCH;
//            POP_JUMP_IF_FALSE L ... L: ROT_THREE; ROT_THREE
// An exception (one slot) continues after the test; a return or unwind marker (two slots)
// takes the jump, where the two rotations move both protocol values under the manager: in
// this model the protocol slot and the manager swap. Returns the offset after the test,
// or 0 when the code at off is not this pattern.
size_t async_with_test(verifier_t *v, state_t *w, size_t off) {
    if (w->n_blocks == 0) {
        return 0;
    }
    const block_t b = w->blocks[w->n_blocks - 1];
    size_t k = w->n_blocks - 1;
    if (b.kind != K_FINALLY || b.handler != off || w->depth != (size_t)b.vd + 1 || b.vd < 1
        || w->tags[b.vd] != fin_tag(k, false) || !is_obj(w->tags[b.vd - 1])) {
        return 0;
    }
    const byte *p = v->code + off;
    const byte *end = v->code + v->code_len;
    if (end - p < 6 || p[0] != ZK_BC_DUP_TOP || p[1] != ZK_BC_LOAD_GLOBAL) {
        return 0;
    }
    p += 2;
    size_t q = zk_decode_uint(&p);
    if (v->qstr_table[q] != ZK_QSTR_BaseException || end - p < 3
        || p[0] != ZK_BC_BINARY_OP_MULTI + ZK_BINARY_OP_EXCEPTION_MATCH || p[1] != ZK_BC_POP_JUMP_IF_FALSE) {
        return 0;
    }
    p += 1;
    byte jop = *p++;
    zk_int_t rel = zk_bc_decode_jump(jop, &p);
    size_t after = (size_t)(p - v->code);
    zk_int_t l = (zk_int_t)after + rel;
    if (l < 0 || (size_t)l + 2 > v->code_len || v->code[l] != ZK_BC_ROT_THREE || v->code[l + 1] != ZK_BC_ROT_THREE) {
        return 0;
    }
    // The test pushes two values above the protocol slot.
    check(w->depth + 2 + hidden_slots(w) <= v->limit);
    state_copy(&v->s, w);
    uint16_t mgr = v->s.tags[b.vd - 1];
    v->s.tags[b.vd - 1] = fin_tag(k, false);
    v->s.tags[b.vd] = mgr;
    merge(v, (size_t)l + 2, &v->s);
    w->tags[b.vd] = T_EXC;
    return after;
}

// ---- stepping ----

struct step_t {
    verifier_t *v;
    state_t *w;
    size_t floor;   // lowest slot an instruction may consume
};

void need(step_t *s, size_t n) {
    check(s->w->depth >= n && s->w->depth - n >= s->floor);
}

// Pops one slot whose tag satisfies pred.
uint16_t take(step_t *s, bool (*pred)(uint16_t)) {
    need(s, 1);
    uint16_t t = s->w->tags[--s->w->depth];
    check(pred(t));
    return t;
}

void take_n(step_t *s, size_t n, bool (*pred)(uint16_t)) {
    need(s, n);
    for (size_t i = 0; i < n; i++) {
        check(pred(s->w->tags[--s->w->depth]));
    }
}

bool is_cell_tag(uint16_t t) { return t == T_CELL; }
bool is_not_fin(uint16_t t) { return !is_fin(t); }

bool slot_is_star(const verifier_t *v, size_t slot) {
    if (slot >= v->n_pos_args) {
        return false;
    }
    const byte *p = v->arg_names;
    for (size_t i = 0; i < slot; i++) {
        p = zk_decode_uint_skip(p);
    }
    return v->qstr_table[zk_decode_uint_value(p)] == ZK_QSTR__star_;
}

bool slot_in_cells(const byte *cells, size_t n_cell, size_t slot) {
    for (size_t i = 0; i < n_cell; i++) {
        if (cells[i] == slot) {
            return true;
        }
    }
    return false;
}

// Slots that hold a cell at run time: those the prelude wraps at entry, and the hidden
// leading arguments through which a closure passes the cells it closes over.
bool slot_is_cell(const verifier_t *v, size_t slot) {
    return slot_in_cells(v->cells, v->n_cell, slot) || slot_is_star(v, slot);
}

}  // namespace

// How many leading arguments a function needs to be closed-over cells: one more than the
// highest hidden argument slot it uses as a cell. Its creator must pass that many cells.
static size_t closure_need_of(const zk_raw_code_t *rc, const qstr_short_t *qstr_table) {
    zk_bytecode_prelude_t pre;
    zk_bytecode_prelude_decode(rc->fun_data, &pre);
    const byte *ip = pre.opcodes;
    const byte *end = rc->fun_data + rc->fun_data_len;
    verifier_t tmp = {};
    tmp.n_pos_args = pre.n_pos_args;
    tmp.arg_names = pre.arg_names;
    tmp.qstr_table = qstr_table;
    size_t n = 0;
    while (ip < end) {
        byte op = *ip;
        size_t slot = SIZE_MAX;
        if (op == ZK_BC_LOAD_FAST_N || op == ZK_BC_LOAD_DEREF || op == ZK_BC_STORE_DEREF || op == ZK_BC_DELETE_DEREF) {
            slot = zk_decode_uint_value(ip + 1);
        } else if (op >= ZK_BC_LOAD_FAST_MULTI && op < ZK_BC_LOAD_FAST_MULTI + 16) {
            slot = op - ZK_BC_LOAD_FAST_MULTI;
        }
        if (slot != SIZE_MAX && slot + 1 > n && !slot_in_cells(pre.cells, pre.n_cell, slot) && slot_is_star(&tmp, slot)) {
            n = slot + 1;
        }
        ip += zk_bc_opcode_size(ip);
    }
    return n;
}

namespace {

void step_block(verifier_t *v, leader_t *l) {
    state_t *w = &v->w;
    state_reserve(w, l->depth, l->n_blocks);
    copy_n(w->tags, l->tags, l->depth * sizeof(uint16_t));
    copy_n(w->blocks, l->blocks, l->n_blocks * sizeof(block_t));
    w->depth = l->depth;
    w->n_blocks = l->n_blocks;
    size_t off = l->off;
    size_t prev_off = SIZE_MAX;   // the instruction stepped just before, on this path
    // Ordinary instructions only push and pop above the protocol slots and the base of the
    // block an exception would go to, so the exception edge and the protocol-slot counts
    // change only where the blocks change or a slot under the base is rewritten.
    size_t edge_blocks = SIZE_MAX, edge_n = SIZE_MAX;
    size_t hidden = hidden_slots(w);
    size_t ff = fin_floor(w);

    for (;;) {
        const byte *ip = v->code + off;
        const byte op = *ip;
        const size_t next_op = off + zk_bc_opcode_size(ip);

        // Any instruction may raise (or have an exception thrown in before it runs).
        size_t n_target = exc_target(w, off);
        if (n_target != edge_n || w->n_blocks != edge_blocks) {
            exception_edge(v, w, off);
            edge_n = n_target;
            edge_blocks = w->n_blocks;
        }
        step_t s = {v, w, 0};
        s.floor = n_target > 0 ? w->blocks[n_target - 1].vd : 0;
        if (ff > s.floor) {
            s.floor = ff;
        }

        // Operand and jump target.
        const byte *arg_p = ip + 1;
        size_t arg = 0;
        size_t target = 0;
        size_t extra = 0;
        int fmt = ZK_BC_FORMAT(op);
        if (fmt == ZK_BC_FORMAT_QSTR || (fmt == ZK_BC_FORMAT_VAR_UINT && op != ZK_BC_LOAD_CONST_SMALL_INT)) {
            arg = zk_decode_uint(&arg_p);
        } else if (fmt == ZK_BC_FORMAT_OFFSET) {
            zk_int_t rel = zk_bc_decode_jump(op, &arg_p);
            target = (size_t)((zk_int_t)(arg_p - v->code) + rel);
        }
        if ((op & ZK_BC_MASK_EXTRA_BYTE) == 0) {
            extra = *arg_p;
        }

        bool falls_through = true;
        size_t next = next_op;
        size_t after_test = async_with_test(v, w, off);
        if (after_test != 0) {
            next = after_test;
        } else
        switch (op) {
            case ZK_BC_LOAD_CONST_STRING:
            case ZK_BC_LOAD_NAME:
            case ZK_BC_LOAD_GLOBAL:
            case ZK_BC_LOAD_CONST_SMALL_INT:
            case ZK_BC_LOAD_CONST_OBJ:
            case ZK_BC_LOAD_CONST_FALSE:
            case ZK_BC_LOAD_CONST_TRUE:
            case ZK_BC_LOAD_BUILD_CLASS:
                push(w, T_OBJ);
                break;
            case ZK_BC_LOAD_CONST_NONE:
                push(w, T_NONE);
                break;
            case ZK_BC_LOAD_NULL:
                push(w, T_NULL);
                break;
            case ZK_BC_LOAD_ATTR:
            case ZK_BC_GET_ITER:
                take(&s, is_obj);
                push(w, T_OBJ);
                break;
            case ZK_BC_LOAD_METHOD:
                take(&s, is_obj);
                push(w, T_OBJ);
                push(w, T_MAYBE);
                break;
            case ZK_BC_LOAD_SUPER_METHOD:
                take_n(&s, 3, is_obj);
                push(w, T_OBJ);
                push(w, T_MAYBE);
                break;
            case ZK_BC_IMPORT_STAR:
                // zk_import_all takes the module's globals directly.
                check(w->depth >= 1 && w->tags[w->depth - 1] == T_MODULE);
                take(&s, is_obj);
                break;
            case ZK_BC_STORE_NAME:
            case ZK_BC_STORE_GLOBAL:
            case ZK_BC_POP_JUMP_IF_TRUE:
            case ZK_BC_POP_JUMP_IF_FALSE:
                take(&s, is_obj);
                if (fmt == ZK_BC_FORMAT_OFFSET) {
                    merge(v, target, w);
                }
                break;
            case ZK_BC_STORE_ATTR:
                take(&s, is_obj);
                take(&s, is_obj_or_null);
                break;
            case ZK_BC_DELETE_NAME:
            case ZK_BC_DELETE_GLOBAL:
                break;
            case ZK_BC_IMPORT_NAME:
                take_n(&s, 2, is_obj);
                push(w, T_MODULE);
                break;
            case ZK_BC_IMPORT_FROM:
                check(w->depth >= 1 && is_obj(w->tags[w->depth - 1]));
                push(w, T_OBJ);
                break;
            case ZK_BC_MAKE_FUNCTION:
            case ZK_BC_MAKE_FUNCTION_DEFARGS:
            case ZK_BC_MAKE_CLOSURE:
            case ZK_BC_MAKE_CLOSURE_DEFARGS: {
                bool closure = op == ZK_BC_MAKE_CLOSURE || op == ZK_BC_MAKE_CLOSURE_DEFARGS;
                size_t n_closed = closure ? extra : 0;
                check(arg < v->n_children && closure_need_of(v->children[arg], v->qstr_table) <= n_closed);
                take_n(&s, n_closed, is_cell_tag);
                if (op == ZK_BC_MAKE_FUNCTION_DEFARGS || op == ZK_BC_MAKE_CLOSURE_DEFARGS) {
                    // The defaults: a tuple or null, then a dict or null.
                    need(&s, 2);
                    uint16_t kw = w->tags[w->depth - 1];
                    uint16_t pos = w->tags[w->depth - 2];
                    check((kw == T_DICT || kw == T_NULL) && (pos == T_TUPLE || pos == T_NULL));
                    w->depth -= 2;
                }
                push(w, T_OBJ);
                break;
            }
            case ZK_BC_LOAD_FAST_N:
            case ZK_BC_STORE_FAST_N:
            case ZK_BC_DELETE_FAST:
            case ZK_BC_LOAD_DEREF:
            case ZK_BC_STORE_DEREF:
            case ZK_BC_DELETE_DEREF: {
                bool cell = slot_is_cell(v, arg);
                if (op == ZK_BC_LOAD_FAST_N) {
                    push(w, cell ? T_CELL : T_OBJ);
                } else if (op == ZK_BC_STORE_FAST_N || op == ZK_BC_DELETE_FAST) {
                    // Replacing a cell would leave a non-cell for the deref opcodes.
                    check(!cell);
                    if (op == ZK_BC_STORE_FAST_N) {
                        take(&s, is_obj_or_null);
                    }
                } else {
                    check(cell);
                    if (op == ZK_BC_LOAD_DEREF) {
                        push(w, T_OBJ);
                    } else if (op == ZK_BC_STORE_DEREF) {
                        take(&s, is_obj_or_null);
                    }
                }
                break;
            }
            case ZK_BC_BUILD_TUPLE:
            case ZK_BC_BUILD_LIST:
            case ZK_BC_BUILD_SET:
                take_n(&s, arg, is_obj);
                push(w, op == ZK_BC_BUILD_TUPLE ? T_TUPLE : op == ZK_BC_BUILD_LIST ? T_LIST : T_SET);
                break;
            case ZK_BC_BUILD_MAP:
                push(w, T_DICT);
                break;
            case ZK_BC_STORE_MAP:
                take_n(&s, 2, is_obj);
                check(w->depth >= 1 && w->tags[w->depth - 1] == T_DICT);
                break;
            case ZK_BC_BUILD_SLICE:
                take_n(&s, arg, is_obj);
                push(w, T_OBJ);
                break;
            case ZK_BC_STORE_COMP: {
                size_t k = arg >> 2;
                size_t t = arg & 3;
                check(w->depth >= k + 1);
                size_t at = w->depth - 1 - k;
                uint16_t want = t == 0 ? T_LIST : t == 1 ? T_DICT : T_SET;
                check(t <= 2 && at >= ff && w->tags[at] == want);
                take_n(&s, t == 1 ? 2 : 1, is_obj);
                break;
            }
            case ZK_BC_UNPACK_SEQUENCE:
                take(&s, is_obj);
                for (size_t i = 0; i < arg; i++) {
                    push(w, T_OBJ);
                }
                break;
            case ZK_BC_UNPACK_EX:
                check(arg <= 0xffff);
                take(&s, is_obj);
                for (size_t i = 0; i < (arg & 0xff) + (arg >> 8) + 1; i++) {
                    push(w, T_OBJ);
                }
                break;
            case ZK_BC_CALL_FUNCTION:
            case ZK_BC_CALL_FUNCTION_VAR_KW:
            case ZK_BC_CALL_METHOD:
            case ZK_BC_CALL_METHOD_VAR_KW: {
                check(arg <= 0xffff);
                if (op == ZK_BC_CALL_FUNCTION_VAR_KW || op == ZK_BC_CALL_METHOD_VAR_KW) {
                    take(&s, is_obj);   // the star-argument mask
                }
                // Keyword pairs are key, value; a null key marks a ** mapping as the value.
                for (size_t i = 0; i < (arg >> 8); i++) {
                    take(&s, is_obj);
                    take(&s, is_obj_or_null);
                }
                take_n(&s, arg & 0xff, is_obj);
                if (op == ZK_BC_CALL_METHOD || op == ZK_BC_CALL_METHOD_VAR_KW) {
                    take(&s, is_obj_or_null);   // self, or null for a plain function
                }
                take(&s, is_obj);
                // An OrderedDict display calls the name and stores its items with STORE_MAP,
                // trusting the name as compiled code does.
                bool ordered_dict = op == ZK_BC_CALL_FUNCTION && arg == 0 && prev_off != SIZE_MAX
                                    && (v->code[prev_off] == ZK_BC_LOAD_NAME || v->code[prev_off] == ZK_BC_LOAD_GLOBAL)
                                    && v->qstr_table[zk_decode_uint_value(v->code + prev_off + 1)] == ZK_QSTR_OrderedDict;
                push(w, ordered_dict ? (uint16_t)T_DICT : (uint16_t)T_OBJ);
                break;
            }
            case ZK_BC_UNWIND_JUMP: {
                check(w->depth + 2 + hidden <= v->limit);
                state_copy(&v->s, w);
                push(&v->s, T_DEST);
                sim_unwind(v, &v->s, off, target, extra);
                falls_through = false;
                break;
            }
            case ZK_BC_JUMP:
                merge(v, target, w);
                falls_through = false;
                break;
            case ZK_BC_JUMP_IF_TRUE_OR_POP:
            case ZK_BC_JUMP_IF_FALSE_OR_POP:
                check(w->depth >= 1 && is_obj(w->tags[w->depth - 1]));
                merge(v, target, w);
                take(&s, is_obj);
                break;
            case ZK_BC_SETUP_WITH: {
                take(&s, is_obj);
                // __exit__ and its self, then __enter__ and its self are loaded above.
                check(w->depth + 4 + hidden <= v->limit);
                push(w, T_OBJ);
                push(w, T_MAYBE);
                check(w->n_blocks < v->n_exc_max && (w->n_blocks == 0 || w->blocks[w->n_blocks - 1].vd <= w->depth));
                state_reserve(w, 0, w->n_blocks + 1);
                w->blocks[w->n_blocks++] = {(uint32_t)target, (uint16_t)w->depth, K_WITH};
                push(w, T_OBJ);
                break;
            }
            case ZK_BC_SETUP_EXCEPT:
            case ZK_BC_SETUP_FINALLY:
                // Bases never decrease up the block stack, so a finally block's protocol
                // slot lies above the bases of the blocks under it.
                check(w->n_blocks < v->n_exc_max && (w->n_blocks == 0 || w->blocks[w->n_blocks - 1].vd <= w->depth));
                state_reserve(w, 0, w->n_blocks + 1);
                w->blocks[w->n_blocks++] = {(uint32_t)target, (uint16_t)w->depth, op == ZK_BC_SETUP_EXCEPT ? K_EXCEPT : K_FINALLY};
                break;
            case ZK_BC_POP_EXCEPT_JUMP:
                check(w->n_blocks >= 1);
                w->n_blocks--;
                merge(v, target, w);
                falls_through = false;
                break;
            case ZK_BC_FOR_ITER: {
                size_t d = w->depth;
                check(d >= 4 && d - 4 >= s.floor && is_iter_frame(&w->tags[d - 4]));
                w->depth -= 4;
                merge(v, target, w);
                w->depth += 4;
                push(w, T_OBJ);
                break;
            }
            case ZK_BC_GET_ITER_STACK:
                take(&s, is_obj);
                push(w, T_ITER0);
                push(w, T_ITER1);
                push(w, T_ITER2);
                push(w, T_ITER3);
                break;
            case ZK_BC_LOAD_SUBSCR:
                take_n(&s, 2, is_obj);
                push(w, T_OBJ);
                break;
            case ZK_BC_STORE_SUBSCR:
                take_n(&s, 2, is_obj);
                take(&s, is_obj_or_null);
                break;
            case ZK_BC_DUP_TOP:
                check(w->depth >= 1 && is_obj_or_null(w->tags[w->depth - 1]));
                push(w, w->tags[w->depth - 1]);
                break;
            case ZK_BC_DUP_TOP_TWO: {
                size_t d = w->depth;
                check(d >= 2 && is_obj_or_null(w->tags[d - 2]) && is_obj_or_null(w->tags[d - 1]));
                push(w, w->tags[d - 2]);
                push(w, w->tags[d - 1]);
                break;
            }
            case ZK_BC_POP_TOP:
                take(&s, is_not_fin);
                break;
            case ZK_BC_ROT_TWO:
            case ZK_BC_ROT_THREE: {
                // Shuffles never raise, so they may reach under a try block's base (the
                // async-with epilogue does); exception edges see the tags they leave.
                size_t n = op == ZK_BC_ROT_TWO ? 2 : 3;
                check(w->depth >= n && w->depth - n >= ff);
                uint16_t *t = &w->tags[w->depth - n];
                for (size_t i = 0; i < n; i++) {
                    check(is_obj_or_null(t[i]));
                }
                uint16_t top = t[n - 1];
                memmove(t + 1, t, (n - 1) * sizeof(uint16_t));
                t[0] = top;
                break;
            }
            case ZK_BC_WITH_CLEANUP: {
                size_t d = w->depth;
                check(w->n_blocks >= 1);
                const block_t b = w->blocks[w->n_blocks - 1];
                size_t k = w->n_blocks - 1;
                check(b.kind == K_WITH && d >= 3 && d - 1 == b.vd && w->tags[d - 1] == fin_tag(k, false)
                      && is_obj(w->tags[d - 3]) && is_obj_or_null(w->tags[d - 2]));
                // The exit call's arguments go up to two slots above the protocol value.
                check(d + hidden + 1 <= v->limit);
                w->tags[d - 3] = fin_tag(k, true);
                w->depth = d - 2;
                break;
            }
            case ZK_BC_END_FINALLY: {
                size_t d = w->depth;
                check(w->n_blocks >= 1 && d >= 1);
                const block_t b = w->blocks[w->n_blocks - 1];
                size_t k = w->n_blocks - 1;
                size_t f = d - 1;
                if (b.kind == K_EXCEPT) {
                    // No clause matched: the handler's own exception is raised again.
                    check(f == b.vd && is_none_or_exc(w->tags[f]));
                    w->n_blocks--;
                    w->depth = f;
                    exception_edge(v, w, off);
                    break;
                }
                // The protocol value lies at the block's base, one lower where an async with
                // consumed its manager, or two lower after WITH_CLEANUP. None and a known
                // exception are safe anywhere; FIN is only ever at those places.
                uint16_t want = fin_tag(k, b.kind == K_WITH);
                uint16_t t = w->tags[f];
                bool at_base = b.kind == K_FINALLY ? (f == b.vd || f + 1 == b.vd) : f + 2 == b.vd;
                check(at_base && (t == want || is_none_or_exc(t)));
                w->n_blocks--;
                w->depth = f;
                add_site(v, b.handler, off);
                if (t != T_NONE) {
                    // An exception as the protocol value is raised again from here.
                    exception_edge(v, w, off);
                }
                if (t == want) {
                    // -1: the interrupted return continues, with its value left at the base.
                    state_copy(&v->s, w);
                    push(&v->s, T_OBJ);
                    sim_return(v, &v->s, off);
                    // A count: each unwind jump that entered this block continues.
                    for (size_t i = 0; i < v->n_origins; i++) {
                        if (v->origins[i].handler == b.handler) {
                            state_copy(&v->s, w);
                            push(&v->s, T_DEST);
                            sim_unwind(v, &v->s, off, v->origins[i].dest, v->origins[i].count);
                        }
                    }
                }
                // None: fall through with the value popped.
                break;
            }
            case ZK_BC_RETURN_VALUE:
                state_copy(&v->s, w);
                sim_return(v, &v->s, off);
                falls_through = false;
                break;
            case ZK_BC_RAISE_LAST:
                falls_through = false;
                break;
            case ZK_BC_RAISE_OBJ:
                take(&s, is_obj);
                falls_through = false;
                break;
            case ZK_BC_RAISE_FROM:
                take_n(&s, 2, is_obj);
                falls_through = false;
                break;
            case ZK_BC_YIELD_VALUE:
                check(v->is_gen);
                take(&s, is_obj);
                push(w, T_OBJ);
                break;
            case ZK_BC_YIELD_FROM:
                check(v->is_gen);
                take_n(&s, 2, is_obj);
                push(w, T_OBJ);
                break;
            default:
                if (op >= ZK_BC_LOAD_CONST_SMALL_INT_MULTI && op < ZK_BC_LOAD_CONST_SMALL_INT_MULTI + 64) {
                    push(w, T_OBJ);
                } else if (op >= ZK_BC_LOAD_FAST_MULTI && op < ZK_BC_LOAD_FAST_MULTI + 16) {
                    push(w, slot_is_cell(v, op - ZK_BC_LOAD_FAST_MULTI) ? T_CELL : T_OBJ);
                } else if (op >= ZK_BC_STORE_FAST_MULTI && op < ZK_BC_STORE_FAST_MULTI + 16) {
                    check(!slot_is_cell(v, op - ZK_BC_STORE_FAST_MULTI));
                    take(&s, is_obj_or_null);
                } else if (op >= ZK_BC_UNARY_OP_MULTI && op < ZK_BC_UNARY_OP_MULTI + 4) {
                    take(&s, is_obj);
                    push(w, T_OBJ);
                } else if (op >= ZK_BC_BINARY_OP_MULTI && op < ZK_BC_BINARY_OP_MULTI + 35) {
                    take_n(&s, 2, is_obj);
                    push(w, T_OBJ);
                } else {
                    reject();
                }
                break;
        }
        switch (op) {
            case ZK_BC_ROT_TWO:
            case ZK_BC_ROT_THREE:
            case ZK_BC_SETUP_WITH:
            case ZK_BC_SETUP_EXCEPT:
            case ZK_BC_SETUP_FINALLY:
            case ZK_BC_WITH_CLEANUP:
            case ZK_BC_END_FINALLY:
            case ZK_BC_DUP_TOP:
                // These may rewrite slots under a block's base or move protocol slots.
                edge_n = SIZE_MAX;
                hidden = hidden_slots(w);
                ff = fin_floor(w);
                break;
            default:
                if (after_test != 0) {
                    edge_n = SIZE_MAX;
                    hidden = hidden_slots(w);
                    ff = fin_floor(w);
                }
                break;
        }
        check(w->depth + hidden <= v->limit);
        if (!falls_through) {
            return;
        }
        check(next < v->code_len);
        leader_t *nl = find_leader(v, next);
        if (nl != nullptr) {
            merge(v, next, w);
            return;
        }
        prev_off = off;
        off = next;
    }
}

}  // namespace

void zk_bc_verify(const byte *block, size_t len, const qstr_short_t *qstr_table,
                  zk_raw_code_t *const *children, size_t n_children, bool is_outermost) {
    zk_bytecode_prelude_t pre;
    zk_bytecode_prelude_decode(block, &pre);
    verifier_t v = {};
    v.code = pre.opcodes;
    v.code_len = (size_t)(block + len - pre.opcodes);
    v.n_exc_max = pre.n_exc_stack;
    v.is_gen = (pre.scope_flags & ZK_SCOPE_FLAG_GENERATOR) != 0;
    v.n_pos_args = pre.n_pos_args;
    v.cells = pre.cells;
    v.n_cell = pre.n_cell;
    v.arg_names = pre.arg_names;
    v.qstr_table = qstr_table;
    v.children = children;
    v.n_children = n_children;

    // Locals occupy the top of the frame: every slot the code or the prelude names, and
    // the argument slots. The value stack may use what is left.
    size_t n_locals = (size_t)pre.n_pos_args + pre.n_kwonly_args
                      + ((pre.scope_flags & ZK_SCOPE_FLAG_VARARGS) != 0) + ((pre.scope_flags & ZK_SCOPE_FLAG_VARKEYWORDS) != 0);
    for (size_t i = 0; i < pre.n_cell; i++) {
        if ((size_t)pre.cells[i] + 1 > n_locals) {
            n_locals = (size_t)pre.cells[i] + 1;
        }
    }
    // Leaders: offset 0, every jump, handler and loop-end target, and every END_FINALLY.
    size_t n_leaders = 1;
    for (const byte *ip = v.code; ip < v.code + v.code_len; ip += zk_bc_opcode_size(ip)) {
        byte op = *ip;
        if (ZK_BC_FORMAT(op) == ZK_BC_FORMAT_OFFSET || op == ZK_BC_END_FINALLY) {
            n_leaders += 2;
        }
        size_t slot = SIZE_MAX;
        if (op >= ZK_BC_LOAD_FAST_N && op <= ZK_BC_DELETE_DEREF) {
            slot = zk_decode_uint_value(ip + 1);
        } else if (op >= ZK_BC_LOAD_FAST_MULTI && op < ZK_BC_STORE_FAST_MULTI + 16) {
            slot = op & 0xf;
        }
        if (slot != SIZE_MAX && slot + 1 > n_locals) {
            n_locals = slot + 1;
        }
    }
    check(n_locals <= pre.n_state);
    v.limit = pre.n_state - n_locals;

    // Collect leader offsets, sorted and unique.
    uint32_t *offs = m_new(uint32_t, 2 * n_leaders);
    size_t n = 0;
    offs[n++] = 0;
    for (const byte *ip = v.code; ip < v.code + v.code_len; ip += zk_bc_opcode_size(ip)) {
        byte op = *ip;
        if (op == ZK_BC_END_FINALLY) {
            offs[n++] = (uint32_t)(ip - v.code);
        } else if (ZK_BC_FORMAT(op) == ZK_BC_FORMAT_OFFSET) {
            const byte *p = ip + 1;
            zk_int_t rel = zk_bc_decode_jump(op, &p);
            size_t t = (size_t)((zk_int_t)(p - v.code) + rel);
            offs[n++] = (uint32_t)t;
            // The async-with test jumps past the two rotations (see async_with_test).
            if (op == ZK_BC_POP_JUMP_IF_FALSE && t + 2 < v.code_len && v.code[t] == ZK_BC_ROT_THREE && v.code[t + 1] == ZK_BC_ROT_THREE) {
                offs[n++] = (uint32_t)(t + 2);
            }
        }
    }
    // Insertion sort is fine for the few targets a function has; sorted input is linear.
    for (size_t i = 1; i < n; i++) {
        uint32_t x = offs[i];
        size_t j = i;
        while (j > 0 && offs[j - 1] > x) {
            offs[j] = offs[j - 1];
            j--;
        }
        offs[j] = x;
    }
    v.leaders = m_new0(leader_t, n);
    for (size_t i = 0; i < n; i++) {
        if (v.n_leaders == 0 || v.leaders[v.n_leaders - 1].off != offs[i]) {
            v.leaders[v.n_leaders++].off = offs[i];
        }
    }
    m_del(uint32_t, offs, 2 * n_leaders);
    v.work = m_new(uint32_t, v.n_leaders);

    // The module body is called without arguments, so it can be handed no cells.
    if (is_outermost) {
        zk_raw_code_t self = {};
        self.fun_data = block;
        self.fun_data_len = len;
        check(closure_need_of(&self, qstr_table) == 0);
    }

    // Entry: empty stack, no blocks.
    state_reserve(&v.w, 16, 4);
    v.w.depth = 0;
    v.w.n_blocks = 0;
    merge(&v, 0, &v.w);
    while (v.n_work > 0) {
        leader_t *l = &v.leaders[v.work[--v.n_work]];
        l->queued = false;
        step_block(&v, l);
    }

    for (size_t i = 0; i < v.n_leaders; i++) {
        if (v.leaders[i].visited) {
            m_del(uint16_t, v.leaders[i].tags, v.leaders[i].depth == 0 ? 1 : v.leaders[i].depth);
            m_del(block_t, v.leaders[i].blocks, v.leaders[i].n_blocks == 0 ? 1 : v.leaders[i].n_blocks);
        }
    }
    m_del(leader_t, v.leaders, n);
    m_del(uint32_t, v.work, v.n_leaders);
    m_del(origin_t, v.origins, v.origins_cap);
    m_del(site_t, v.sites, v.sites_cap);
    m_del(uint16_t, v.w.tags, v.w.tags_cap);
    m_del(block_t, v.w.blocks, v.w.blocks_cap);
    m_del(uint16_t, v.s.tags, v.s.tags_cap);
    m_del(block_t, v.s.blocks, v.s.blocks_cap);
}
