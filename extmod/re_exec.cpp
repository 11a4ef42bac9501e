// Regular-expression matcher: recursive backtracking over the compiled byte program.
// Every recursion checks the C stack, so runaway backtracking ends in RuntimeError.
#include "extmod/re.h"
#include "py/runtime.h"

namespace {

// Runs a compiled program against a subject and fills the capture slots. re_exec() picks start
// positions, using the first instruction to skip bytes that cannot begin a match, and hands each
// candidate to match_here(). That function steps through simple instructions in a loop and calls
// itself where it may have to come back: at SPLIT, RSPLIT and SAVE. The run record is shared by
// the whole recursion, and a SAVE whose continuation fails puts its slot back, so a failed start
// leaves no captures behind.
struct re_run_t {
    const re_subject_t *subj;
    const char **caps;
    int nslots;
};

inline bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

inline bool is_space(uint8_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

inline bool is_word(uint8_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool named_class_matches(uint8_t letter, uint8_t c) {
    switch (letter) {
        case 'd': return is_digit(c);
        case 'D': return !is_digit(c);
        case 's': return is_space(c);
        case 'S': return !is_space(c);
        case 'w': return is_word(c);
        case 'W': return !is_word(c);
        default: return false;
    }
}

bool class_matches(const uint8_t *pairs, int n, uint8_t c) {
    for (int i = 0; i < n; i++, pairs += 2) {
        // A low bound of 0 marks a named class, with its letter in the high byte: [\d_] is stored
        // as (0, 'd') and ('_', '_'). A real range cannot start at 0, because a NUL ends the
        // pattern.
        if (pairs[0] == 0) {
            if (named_class_matches(pairs[1], c)) {
                return true;
            }
        } else if (c >= pairs[0] && c <= pairs[1]) {
            return true;
        }
    }
    return false;
}

// Whether byte c passes the consuming instruction at pc (CLASS, CLASSNOT or NAMED_CLASS).
bool first_byte_matches(const uint8_t *pc, uint8_t c) {
    if (pc[0] == RE_OP_NAMED_CLASS) {
        return named_class_matches(pc[1], c);
    }
    // pc[1] is the pair count and the pairs follow it. Comparing with the opcode test inverts the
    // result for CLASSNOT.
    return class_matches(pc + 2, pc[1], c) == (pc[0] == RE_OP_CLASS);
}

bool match_here(const re_run_t *run, const uint8_t *pc, const char *sp) {
    zk_cstack_check();
    if (ZK_UNLIKELY(ZK_STATE_THREAD(zk_pending_exception) != ZK_OBJ_NULL)) {
        zk_handle_pending(true);   // Ctrl-C ends a long backtracking search
    }
    const char *end = run->subj->end;
    for (;;) {
        switch (*pc++) {
            case RE_OP_CHAR:
                if (sp >= end || (uint8_t)*sp != *pc) {
                    return false;
                }
                pc++;
                sp++;
                break;
            case RE_OP_ANY:
                if (sp >= end) {
                    return false;
                }
                sp++;
                break;
            case RE_OP_CLASS:
            case RE_OP_CLASSNOT: {
                if (sp >= end) {
                    return false;
                }
                int n = *pc++;
                bool in = class_matches(pc, n, (uint8_t)*sp);
                // pc is now past the opcode and the count, so pc[-2] is the opcode again.
                if (in != (pc[-2] == RE_OP_CLASS)) {
                    return false;
                }
                pc += 2 * n;
                sp++;
                break;
            }
            case RE_OP_NAMED_CLASS:
                if (sp >= end || !named_class_matches(*pc, (uint8_t)*sp)) {
                    return false;
                }
                pc++;
                sp++;
                break;
            case RE_OP_BOL:
                // This compares with begin_line, not begin, so a search that starts partway into
                // the subject does not match ^ at its own start.
                if (sp != run->subj->begin_line) {
                    return false;
                }
                break;
            case RE_OP_EOL:
                if (sp != end) {
                    return false;
                }
                break;
            case RE_OP_JMP: {
                int off = (int8_t)*pc++;
                pc += off;
                break;
            }
            case RE_OP_SPLIT: {
                int off = (int8_t)*pc++;
                // The preferred branch runs in a recursive call that leaves this sp untouched; if
                // it fails, the other branch continues in this loop and adds no stack depth.
                if (match_here(run, pc, sp)) {
                    return true;
                }
                pc += off;
                break;
            }
            case RE_OP_RSPLIT: {
                int off = (int8_t)*pc++;
                if (match_here(run, pc + off, sp)) {
                    return true;
                }
                break;
            }
            case RE_OP_SAVE: {
                int slot = *pc++;
                // Slots the caller has no room for are passed over: with nslots 2 only the whole
                // match is recorded, and inner groups cost no recursion.
                if (slot < run->nslots) {
                    const char *old = run->caps[slot];
                    run->caps[slot] = sp;
                    if (match_here(run, pc, sp)) {
                        return true;
                    }
                    run->caps[slot] = old;
                    return false;
                }
                break;
            }
            case RE_OP_MATCH:
                return true;
            default:
                return false;   // not produced by the compiler
        }
    }
}

} // namespace

bool re_exec(const re_prog_t *prog, const re_subject_t *subj, const char **caps, int nslots, bool anchored) {
    re_run_t run = {subj, caps, nslots};
    const uint8_t *start = prog->insts + RE_ANCHORED_START;
    if (anchored) {
        return match_here(&run, start, subj->begin);
    }
    // The search prefix tries every position from begin to end inclusive; running that
    // loop here avoids one recursion per position, and a leading literal byte lets
    // positions that cannot match be skipped without entering the matcher.
    const uint8_t *first = start + 2;   // after SAVE 0
    // For a+ the code begins with CHAR 'a', so the search can jump from one 'a' to the next. For
    // a* or a|b it begins with SPLIT, and no byte can be ruled out here.
    int lead = first[0] == RE_OP_CHAR ? first[1] : -1;
    bool first_is_class = first[0] == RE_OP_CLASS || first[0] == RE_OP_CLASSNOT || first[0] == RE_OP_NAMED_CLASS;
    for (const char *sp = subj->begin;; sp++) {
        if (lead >= 0) {
            while (sp < subj->end && (uint8_t)*sp != lead) {
                sp++;
            }
            if (sp >= subj->end) {
                return false;
            }
        } else if (first_is_class) {
            // The first instruction must consume the byte at sp: test it here first.
            while (sp < subj->end && !first_byte_matches(first, (uint8_t)*sp)) {
                sp++;
            }
            if (sp >= subj->end) {
                return false;
            }
        }
        if (match_here(&run, start, sp)) {
            return true;
        }
        // Tested after the attempt, so the end position is tried too; that is how an empty pattern
        // or a lone $ matches there.
        if (sp >= subj->end) {
            return false;
        }
    }
}
