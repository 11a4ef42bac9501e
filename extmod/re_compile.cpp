// Regular-expression compiler: walks the pattern once per pass. The sizing pass only counts
// bytes; the emitting pass writes the same code, so both see the same positions and offsets.
#include "extmod/re.h"
#include "py/runtime.h"
#include <string.h>

namespace {

struct re_comp_t {
    const char *p;
    const char *end;
    uint8_t *code;   // null in the sizing pass
    int cap;         // bytes available at code (writes beyond it are dropped and fail the pass)
    int pc;          // bytes emitted so far
    int len;         // instructions emitted so far
    int sub;         // groups opened so far
};

inline int peek(const re_comp_t *c) {
    // An embedded NUL ends the pattern just as the end of the text does.
    return c->p < c->end ? (uint8_t)*c->p : 0;
}

inline int peek2(const re_comp_t *c) {
    return c->p + 1 < c->end ? (uint8_t)c->p[1] : 0;
}

inline bool fits_signed_byte(int v) {
    return v >= -128 && v <= 127;
}

inline void set_byte(re_comp_t *c, int at, int b) {
    if (c->code != nullptr && at < c->cap) {
        c->code[at] = (uint8_t)b;
    }
}

inline void emit_byte(re_comp_t *c, int b) {
    if (c->code != nullptr && c->pc < c->cap) {
        c->code[c->pc] = (uint8_t)b;
    }
    c->pc++;
}

inline void emit_op(re_comp_t *c, re_opcode_t op) {
    emit_byte(c, op);
    c->len++;
}

inline void emit_op_arg(re_comp_t *c, re_opcode_t op, int arg) {
    emit_op(c, op);
    emit_byte(c, arg);
}

// Opens a 2-byte gap at `at` for an instruction placed in front of code already emitted.
void insert_gap(re_comp_t *c, int at) {
    if (c->code != nullptr && c->pc + 2 <= c->cap) {
        memmove(c->code + at + 2, c->code + at, (size_t)(c->pc - at));
    }
    c->pc += 2;
}

inline void put_op_arg(re_comp_t *c, int at, re_opcode_t op, int arg) {
    set_byte(c, at, op);
    set_byte(c, at + 1, arg);
    c->len++;
}

// Offset of a 2-byte instruction at `from` that continues at `to`.
inline int rel(int from, int to) {
    return to - (from + 2);
}

inline bool is_named_class(int ch) {
    return ch == 'd' || ch == 'D' || ch == 's' || ch == 'S' || ch == 'w' || ch == 'W';
}

int unescape(int ch) {
    switch (ch) {
        case 'a': return 0x07;
        case 'b': return 0x08;
        case 'f': return 0x0C;
        case 'n': return 0x0A;
        case 'r': return 0x0D;
        case 't': return 0x09;
        case 'v': return 0x0B;
        default: return ch;
    }
}

// After '[': CLASS or CLASSNOT, the count and the pairs up to ']'.
bool compile_class(re_comp_t *c) {
    re_opcode_t op = RE_OP_CLASS;
    if (peek(c) == '^') {
        c->p++;
        op = RE_OP_CLASSNOT;
    }
    emit_op(c, op);
    int count_at = c->pc;
    emit_byte(c, 0);
    int count = 0;
    for (;;) {
        int ch = peek(c);
        if (ch == 0) {
            return false;
        }
        c->p++;
        if (ch == ']') {
            break;
        }
        int lo;
        int hi;
        if (ch == '\\') {
            int e = peek(c);
            if (e == 0) {
                return false;
            }
            c->p++;
            if (is_named_class(e)) {
                lo = 0;
                hi = e;
            } else {
                lo = hi = unescape(e);
            }
        } else {
            lo = hi = ch;
        }
        if (lo != 0 && peek(c) == '-' && peek2(c) != ']' && peek2(c) != 0) {
            hi = peek2(c);   // the upper end is taken as written
            c->p += 2;
        }
        if (++count > 127) {
            return false;
        }
        emit_byte(c, lo);
        emit_byte(c, hi);
    }
    set_byte(c, count_at, count);
    return true;
}

// One alternation, up to ')' or the end of the pattern.
bool compile_alternation(re_comp_t *c) {
    int term = -1;          // start of the last term, or -1 when there is none to repeat
    int alt_start = c->pc;  // start of the current alternative
    int pending_jmp = -1;   // JMP ending the previous alternative, patched to the next stop
    for (;;) {
        int ch = peek(c);
        if (ch == 0 || ch == ')') {
            break;
        }
        c->p++;
        switch (ch) {
            case '\\': {
                int e = peek(c);
                if (e == 0) {
                    return false;
                }
                c->p++;
                term = c->pc;
                if (is_named_class(e)) {
                    emit_op_arg(c, RE_OP_NAMED_CLASS, e);
                } else {
                    emit_op_arg(c, RE_OP_CHAR, unescape(e));
                }
                break;
            }
            case '.':
                term = c->pc;
                emit_op(c, RE_OP_ANY);
                break;
            case '^':
                term = -1;
                emit_op(c, RE_OP_BOL);
                break;
            case '$':
                term = -1;
                emit_op(c, RE_OP_EOL);
                break;
            case '[':
                term = c->pc;
                if (!compile_class(c)) {
                    return false;
                }
                break;
            case '(': {
                term = c->pc;
                int slot = -1;
                if (peek(c) == '?') {
                    if (peek2(c) != ':') {
                        return false;
                    }
                    c->p += 2;
                } else {
                    slot = 2 * ++c->sub;
                    if (!fits_signed_byte(slot + 1)) {
                        return false;
                    }
                    emit_op_arg(c, RE_OP_SAVE, slot);
                }
                zk_cstack_check();   // nesting depth follows the pattern text
                if (!compile_alternation(c) || peek(c) != ')') {
                    return false;
                }
                c->p++;
                if (slot >= 0) {
                    emit_op_arg(c, RE_OP_SAVE, slot + 1);
                }
                break;
            }
            case '*':
            case '+':
            case '?': {
                if (term < 0) {
                    return false;
                }
                bool lazy = false;
                if (peek(c) == '?') {
                    c->p++;
                    lazy = true;
                }
                if (ch == '*') {
                    // L: SPLIT out; term; JMP L; out:
                    insert_gap(c, term);
                    int split_off = rel(term, c->pc + 2);
                    int jmp_off = rel(c->pc, term);
                    if (!fits_signed_byte(split_off) || !fits_signed_byte(jmp_off)) {
                        return false;
                    }
                    put_op_arg(c, term, lazy ? RE_OP_RSPLIT : RE_OP_SPLIT, split_off);
                    emit_op_arg(c, RE_OP_JMP, jmp_off);
                } else if (ch == '+') {
                    // L: term; RSPLIT L
                    int off = rel(c->pc, term);
                    if (!fits_signed_byte(off)) {
                        return false;
                    }
                    emit_op_arg(c, lazy ? RE_OP_SPLIT : RE_OP_RSPLIT, off);
                } else {
                    // SPLIT out; term; out:
                    insert_gap(c, term);
                    int off = rel(term, c->pc);
                    if (!fits_signed_byte(off)) {
                        return false;
                    }
                    put_op_arg(c, term, lazy ? RE_OP_RSPLIT : RE_OP_SPLIT, off);
                }
                term = -1;
                break;
            }
            case '|': {
                // SPLIT next_alt; alternative; JMP (to the end, patched later); next_alt:
                insert_gap(c, alt_start);
                int split_off = rel(alt_start, c->pc + 2);
                if (!fits_signed_byte(split_off)) {
                    return false;
                }
                put_op_arg(c, alt_start, RE_OP_SPLIT, split_off);
                if (pending_jmp >= 0) {
                    int off = rel(pending_jmp, c->pc);
                    if (!fits_signed_byte(off)) {
                        return false;
                    }
                    set_byte(c, pending_jmp + 1, off);
                }
                pending_jmp = c->pc;
                emit_op_arg(c, RE_OP_JMP, 0);
                alt_start = c->pc;
                term = -1;
                break;
            }
            default:
                term = c->pc;
                emit_op_arg(c, RE_OP_CHAR, ch);
                break;
        }
    }
    if (pending_jmp >= 0) {
        int off = rel(pending_jmp, c->pc);
        if (!fits_signed_byte(off)) {
            return false;
        }
        set_byte(c, pending_jmp + 1, off);
    }
    return true;
}

re_compile_status_t compile_pass(re_comp_t *c) {
    // Search prefix: a lazy loop skipping any bytes, then the start of group 0.
    emit_op_arg(c, RE_OP_RSPLIT, 3);
    emit_op(c, RE_OP_ANY);
    emit_op_arg(c, RE_OP_JMP, -5);
    emit_op_arg(c, RE_OP_SAVE, 0);
    if (!compile_alternation(c)) {
        return RE_COMPILE_BAD;
    }
    emit_op_arg(c, RE_OP_SAVE, 1);
    emit_op(c, RE_OP_MATCH);
    return RE_COMPILE_OK;
}

} // namespace

re_compile_status_t re_compile_size(const char *pat, size_t pat_len, int *bytelen) {
    re_comp_t c = {pat, pat + pat_len, nullptr, 0, 0, 0, 0};
    re_compile_status_t st = compile_pass(&c);
    *bytelen = c.pc;
    return st;
}

re_compile_status_t re_compile_emit(const char *pat, size_t pat_len, re_prog_t *prog) {
    re_comp_t c = {pat, pat + pat_len, prog->insts, prog->bytelen, 0, 0, 0};
    re_compile_status_t st = compile_pass(&c);
    if (st != RE_COMPILE_OK || c.pc != prog->bytelen) {
        return RE_COMPILE_BAD;
    }
    prog->len = c.len;
    prog->sub = c.sub;
    return c.p < c.end ? RE_COMPILE_LEFTOVER : RE_COMPILE_OK;
}
