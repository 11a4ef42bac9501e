// The compiler: walks the parse tree of each scope four times (names, stack size, code
// size, code) and drives the bytecode emitter. Statements, expressions, definitions.
#include "py/compile.h"
#include "py/emit.h"
#include "py/scope.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/objlist.h"
#include "py/gc.h"

// Walks each scope's parse tree with one set of functions for all passes, so a construct takes the
// same labels and emits the same sequence whether names are gathered, sizes measured or code
// written. Pass 1 appends nested definitions to a linked list of scopes and parks the scope
// pointer in a spare child of the defining node, where later passes find it. Compile errors are
// recorded in the shared compiler_t, first one wins, and raised at the end. compile_node
// dispatches through compile_struct; compile_all_passes orders the passes; zk_compile returns the
// module body as a function to call.
bool zk_compile_show_bytecode = false;

// Stands for "no enclosing loop". A real label cannot equal it: comp_next_label hands out numbers
// up to 0x7ffe, and with the break-from-for flag in the top bit that becomes at most 0xfffe.
#define INVALID_LABEL (0xffff)

// An augmented assignment visits its target twice: ASSIGN_AUG_LOAD pushes the current value and
// leaves the object (and index) beneath it, and ASSIGN_AUG_STORE later uses those same stack
// entries, so the target expression is evaluated once. ASSIGN_STORE is the one-step form, with the
// value already on the stack.
typedef enum { ASSIGN_STORE = 0, ASSIGN_AUG_LOAD = 1, ASSIGN_AUG_STORE = 2 } assign_kind_t;

// State of one compilation. The label counter, loop labels and except levels belong to the scope
// being walked and are reset by compile_scope; the error, the scope list and the emitter live for
// the whole compile.
typedef struct _compiler_t {
    uint8_t is_repl;
    uint8_t pass;
    // Set once a parameter walk has gone past * or *args, which makes the following parameters
    // keyword-only. Two separate walks use it: the one that evaluates defaults in the defining
    // scope and the one that declares parameters in the new scope.
    uint8_t have_star;
    // ZK_OBJ_NULL while there is no error. The walk carries on after an error is recorded, so the
    // pass loops and several helpers test this field to stop early.
    zk_obj_t compile_error;
    // 0 means that the line is not known yet. compile_node and compile_generic_all_nodes then fill
    // in the line of an enclosing node.
    size_t compile_error_line;
    // Restarts at 0 for every pass over a scope, so the same construct gets the same label number
    // each time. A label taken in one pass but not in another would shift all the later ones.
    unsigned next_label;
    // Number of keyword-only defaults already stored in the dict on the stack; 0 tells the next
    // one that the dict has still to be built.
    uint16_t num_dict_params;
    // Number of positional defaults pushed so far, later the size of the defaults tuple.
    uint16_t num_default_params;
    uint16_t break_label;
    uint16_t continue_label;
    // Number of try, finally and with blocks open at the current point of the scope.
    uint16_t cur_except_level;
    // Value of cur_except_level when the innermost loop began. The difference between the two is
    // the number of blocks a break or continue has to unwind.
    uint16_t break_continue_except_level;
    // Head of the list that owns the scopes. A parent comes before the scopes defined in it, and
    // the pass order and the freeing of id_info in compile_all_passes depend on that.
    scope_t *scope_head;
    scope_t *scope_tail;
    // Scope being compiled; new scopes take it as their parent, and after an error its name goes
    // into the traceback.
    scope_t *scope_cur;
    emit_t *emit;
    // Tables shared by the scopes of the module: the qstr map and the constant objects, copied
    // into the module's own block at the end.
    zk_emit_common_t emit_common;
} compiler_t;

typedef zk_parse_node_struct_t pns_t;

// Both macros expect a local variable named comp and paste the opcode name onto the emitter
// prefix: EMIT(pop_top) becomes zk_emit_bc_pop_top(comp->emit).
#define EMIT(fun) (zk_emit_bc_##fun(comp->emit))
#define EMIT_ARG(fun, ...) (zk_emit_bc_##fun(comp->emit, __VA_ARGS__))

// A plain cast without a check, so the node must be known to be a struct, through IS_KIND or
// through the grammar, before its children are read.
#define PNS(pn) ((pns_t *)(pn))
#define IS_KIND(pn, k) ZK_PARSE_NODE_IS_STRUCT_KIND(pn, k)
#define NUM_NODES(pns) ZK_PARSE_NODE_STRUCT_NUM_NODES(pns)
#define LEAF_QSTR(pn) ((qstr)ZK_PARSE_NODE_LEAF_ARG(pn))

static void compile_node(compiler_t *comp, zk_parse_node_t pn);

// ---------------------------------------------------------------------------
// Errors and small helpers
// ---------------------------------------------------------------------------
static void compile_syntax_error(compiler_t *comp, zk_parse_node_t pn, zk_rom_error_text_t msg) {
    // The first error is kept because later ones are often just its consequences.
    if (comp->compile_error != ZK_OBJ_NULL) {
        return;
    }
    comp->compile_error = zk_obj_new_exception_msg(&zk_type_SyntaxError, msg);
    // A leaf carries no line number, so for a leaf the line stays 0 until a surrounding struct
    // node supplies it.
    if (ZK_PARSE_NODE_IS_STRUCT(pn)) {
        comp->compile_error_line = PNS(pn)->source_line;
    }
}

// Labels are kept in 16 bits, the top one flagging a break out of a for loop: a scope
// needing more is refused (its code could not be reached by the jumps anyway).
static unsigned comp_next_label(compiler_t *comp) {
    if (comp->next_label >= ZK_EMIT_BREAK_FROM_FOR - 1) {
        if (comp->compile_error == ZK_OBJ_NULL) {
            comp->compile_error = zk_obj_new_exception_msg(&zk_type_SyntaxError, ZK_ERROR_TEXT("too many branches in one function"));
        }
        // The caller still receives a label with the flag bit clear and needs no error check of
        // its own; the recorded error stops the passes.
        return ZK_EMIT_BREAK_FROM_FOR - 1;
    }
    return comp->next_label++;
}

static bool is_id(zk_parse_node_t pn, qstr q) {
    return ZK_PARSE_NODE_IS_ID(pn) && LEAF_QSTR(pn) == q;
}

// Opens a protected block and raises the scope's high-water mark when needed. For a try inside a
// with, the level goes 0, 1, 2, 1, 0 and exc_stack_size ends at 2. Each call must be paired with
// compile_decrease_except_level in the same scope, or the level check at the end of compile_scope
// fails.
static void compile_increase_except_level(compiler_t *comp, unsigned label, int kind) {
    EMIT_ARG(setup_block, label, kind);
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

// Closes the block opened by compile_increase_except_level. It also emits END_FINALLY, so the
// stack must hold at this point what that opcode consumes: None after normal completion, or the
// pending exception or unwind values.
static void compile_decrease_except_level(compiler_t *comp) {
    zk_assert(comp->cur_except_level > 0);
    comp->cur_except_level -= 1;
    EMIT(end_finally);
}

// Appends at the tail, so a scope found during pass 1 is reached later by the very loop that is
// walking the list. The parent is the scope being compiled; for the module scope there is none yet
// and the parent stays null.
static scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, zk_parse_node_t pn, qstr name, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, name, emit_options);
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        comp->scope_tail->next = scope;
    }
    comp->scope_tail = scope;
    return scope;
}

// Calls f on every element of pn seen as a list of rule pn_list_kind.
static void apply_to_single_or_list(compiler_t *comp, zk_parse_node_t pn, size_t pn_list_kind, void (*f)(compiler_t *, zk_parse_node_t)) {
    zk_parse_node_t *nodes;
    size_t n = zk_parse_node_extract_list(&pn, pn_list_kind, &nodes);
    for (size_t i = 0; i < n; i++) {
        f(comp, nodes[i]);
    }
}

// ---------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------
static void compile_load_id(compiler_t *comp, qstr qst) {
    // Pass 1 enters a name that is merely read as an implicit global. Once the whole scope has
    // been seen, compile_all_passes checks such names against the enclosing scopes and may turn
    // them into free variables. Later passes emit the load that suits the final kind.
    if (comp->pass == ZK_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        zk_emit_common_id_op_load(comp->emit, comp->scope_cur, qst);
    }
}

static void compile_store_id(compiler_t *comp, qstr qst) {
    // Pass 1 registers the name as one this scope modifies, and the later passes look that entry
    // up. A target skipped in pass 1 would have no entry to find.
    if (comp->pass == ZK_PASS_SCOPE) {
        zk_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        zk_emit_common_id_op_store(comp->emit, comp->scope_cur, qst);
    }
}

// For name resolution a deletion counts as a modification, so pass 1 registers the name just as a
// store does.
static void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == ZK_PASS_SCOPE) {
        zk_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        zk_emit_common_id_op_delete(comp->emit, comp->scope_cur, qst);
    }
}

// Accepts a name that is new to the scope (still undecided) or already declared global. Any other
// kind means the name was used first, so "x = 1" followed by "global x" is an error, while
// repeating "global x" is fine.
static void compile_declare_global(compiler_t *comp, zk_parse_node_t pn, id_info_t *id) {
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, ZK_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // An entry found for the same name in the outer code becomes an explicit global too, so both
    // scopes treat the variable alike.
    id_info_t *id_module = scope_find_global(comp->scope_cur, id->qst);
    if (id_module != nullptr) {
        id_module->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

static void compile_declare_nonlocal(compiler_t *comp, zk_parse_node_t pn, id_info_t *id) {
    // Already resolved to an enclosing function's variable, for example by an earlier nonlocal for
    // the same name.
    if (id->kind == ID_INFO_KIND_FREE) {
        return;
    }
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, ZK_ERROR_TEXT("identifier redefined as nonlocal"));
        return;
    }
    // The name is made an implicit global for a moment because the close-over search starts from
    // that kind. If an enclosing function binds the name, the search changes the kind; if it is
    // unchanged afterwards, there is nothing for nonlocal to refer to.
    id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    scope_check_to_close_over(comp->scope_cur, id);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        compile_syntax_error(comp, pn, ZK_ERROR_TEXT("no binding for nonlocal found"));
    }
}

// ---------------------------------------------------------------------------
// Conditions compiled straight into jumps
// ---------------------------------------------------------------------------
static void c_if_cond(compiler_t *comp, zk_parse_node_t pn, bool jump_if, unsigned label) {
    // A constant condition needs no test: it becomes either an unconditional jump or no code at
    // all. "while True" and "if 0" rely on this.
    if (zk_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (zk_parse_node_is_const_true(pn)) {
        if (jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (ZK_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = PNS(pn);
        size_t kind = ZK_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = NUM_NODES(pns);
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // "or" with jump_if true (and "and" with jump_if false) test every operand the same way.
            bool same = (kind == RULE_or_test) == jump_if;
            // For "a or b" with jump_if true, a true operand settles the matter, so each one jumps
            // straight to label and falls through to the next when false.
            if (same) {
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // For "a and b" with jump_if true, a false a must skip b without jumping to label,
                // so it goes to label2 just behind the test. Only the last operand decides about
                // label itself.
                unsigned label2 = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, label2);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                EMIT_ARG(label_assign, label2);
            }
            return;
        }
        // "not" emits no opcode here; it just flips the sense of the jump.
        if (kind == RULE_not_test_2) {
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // General case: the value is computed, then popped by the conditional jump, so the stack depth
    // is the same on both paths.
    compile_node(comp, pn);
    EMIT_ARG(pop_jump_if, jump_if, label);
}

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------
static void compile_namedexpr_helper(compiler_t *comp, zk_parse_node_t pn_name, zk_parse_node_t pn_expr);
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);

// The argument rule covers name=value, a generator expression such as f(x for x in y), and name :=
// value. The second child tells them apart, and only the first form is a keyword; the other two
// are positional.
static bool arg_is_keyword_like(zk_parse_node_t pn) {
    if (IS_KIND(pn, RULE_arglist_dbl_star)) {
        return true;
    }
    if (IS_KIND(pn, RULE_argument)) {
        zk_parse_node_t x = PNS(pn)->nodes[1];
        return !IS_KIND(x, RULE_comp_for) && !IS_KIND(x, RULE_argument_3);
    }
    return false;
}

// The callable (and self, for method calls) is already on the stack, plus
// n_positional_extra positional values. Positional values (plain and *) are pushed
// first, then keyword pairs (and ** mappings), so the stack always has the layout the
// call machinery reads and the star mask marks positions among the positional values.
static void compile_trailer_paren_helper(compiler_t *comp, zk_parse_node_t pn_arglist, bool is_method_call, size_t n_positional_extra) {
    zk_parse_node_t *args;
    size_t n_args = zk_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);

    // Validate in written order.
    bool seen_dbl_star = false;
    bool seen_keyword = false;
    // Starts at the values the caller has already pushed: 2 for a class statement, otherwise 0.
    // Limits and star positions count these as well.
    size_t n_pos_check = n_positional_extra;
    size_t n_kw_check = 0;
    for (size_t i = 0; i < n_args; i++) {
        zk_parse_node_t pn = args[i];
        if (IS_KIND(pn, RULE_arglist_star)) {
            if (seen_dbl_star) {
                compile_syntax_error(comp, pn, ZK_ERROR_TEXT("* arg after **"));
                return;
            }
            // A starred argument sets the bit of its position in a mask that is pushed as a small
            // integer, so its position may be 29 at most. Plain arguments are not held to this
            // limit.
            if (n_pos_check >= 30) {
                compile_syntax_error(comp, pn, ZK_ERROR_TEXT("too many args"));
                return;
            }
            n_pos_check++;
        } else if (IS_KIND(pn, RULE_arglist_dbl_star)) {
            seen_dbl_star = true;
            n_kw_check++;
        } else if (arg_is_keyword_like(pn)) {
            if (!ZK_PARSE_NODE_IS_ID(PNS(pn)->nodes[0])) {
                compile_syntax_error(comp, pn, ZK_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            // A keyword bars later plain positional arguments but not a later *args, so f(a=1, *b)
            // is accepted. After ** both are refused.
            seen_keyword = true;
            n_kw_check++;
        } else {
            if (seen_dbl_star) {
                compile_syntax_error(comp, pn, ZK_ERROR_TEXT("positional arg after **"));
                return;
            }
            if (seen_keyword) {
                compile_syntax_error(comp, pn, ZK_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            n_pos_check++;
        }
    }

    // The call operand holds each count in one byte.
    if (n_pos_check > 255 || n_kw_check > 255) {
        compile_syntax_error(comp, pn_arglist, ZK_ERROR_TEXT("too many args"));
        return;
    }

    // Counting starts afresh for the emitting loops and must advance exactly as the check above
    // did, because n_positional is both the operand of the call and the bit index for the star
    // mask.
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    unsigned int star_flags = 0;
    zk_uint_t star_args = 0;
    // Positional values.
    for (size_t i = 0; i < n_args; i++) {
        zk_parse_node_t pn = args[i];
        if (IS_KIND(pn, RULE_arglist_star)) {
            star_flags |= ZK_EMIT_STAR_FLAG_SINGLE;
            // Example: in f(a, *b, c) the star is at position 1, so star_args becomes 2 and
            // n_positional ends at 3. The iterable itself takes a single stack slot; the call
            // expands it.
            star_args |= (zk_uint_t)1 << n_positional;
            compile_node(comp, PNS(pn)->nodes[0]);
            n_positional++;
        } else if (IS_KIND(pn, RULE_arglist_dbl_star) || arg_is_keyword_like(pn)) {
            // Left for the second loop, so that positional values are contiguous on the stack even
            // when the source writes f(k=1, *a). Here a is evaluated before the value of k.
            continue;
        } else if (IS_KIND(pn, RULE_argument)) {
            pns_t *pns = PNS(pn);
            if (IS_KIND(pns->nodes[1], RULE_comp_for)) {
                compile_comprehension(comp, pns, SCOPE_GEN_EXPR);
            } else {
                compile_namedexpr_helper(comp, pns->nodes[0], PNS(pns->nodes[1])->nodes[0]);
            }
            n_positional++;
        } else {
            compile_node(comp, pn);
            n_positional++;
        }
    }
    // Keyword pairs; a null key marks a mapping to merge.
    for (size_t i = 0; i < n_args; i++) {
        zk_parse_node_t pn = args[i];
        if (IS_KIND(pn, RULE_arglist_dbl_star)) {
            star_flags |= ZK_EMIT_STAR_FLAG_DOUBLE;
            // The key slot of a pair is null for **mapping, so it takes two slots like name=value
            // and counts as one keyword.
            EMIT(load_null);
            compile_node(comp, PNS(pn)->nodes[0]);
            n_keyword++;
        } else if (arg_is_keyword_like(pn)) {
            pns_t *pns = PNS(pn);
            EMIT_ARG(load_const_str, LEAF_QSTR(pns->nodes[0]));
            compile_node(comp, pns->nodes[1]);
            n_keyword++;
        }
    }
    // The mask goes on top of all arguments, and just when a star flag is set. It is pushed for a
    // lone **kw too, then with the value 0, because the call reads it whenever star_flags is
    // nonzero.
    if (star_flags != 0) {
        EMIT_ARG(load_const_small_int, (zk_int_t)star_args);
    }
    if (is_method_call) {
        EMIT_ARG(call_method, n_positional, n_keyword, star_flags);
    } else {
        EMIT_ARG(call_function, n_positional, n_keyword, star_flags);
    }
}

// ---------------------------------------------------------------------------
// Atoms with trailers: attribute, subscript, call, method call, super(), OrderedDict
// ---------------------------------------------------------------------------
static void compile_atom_expr_trailers(compiler_t *comp, zk_parse_node_t pn_atom, zk_parse_node_t *trailers, size_t num_trailers) {
    // Index of the first trailer still to compile. The special cases below consume some trailers
    // themselves and move it forward.
    size_t i = 0;
    // The form is recognised by name and only directly inside a def. super(A, b) with arguments,
    // or super() within a lambda or comprehension, takes the ordinary call path.
    if (is_id(pn_atom, ZK_QSTR_super) && comp->scope_cur->kind == SCOPE_FUNCTION && num_trailers >= 1
        && IS_KIND(trailers[0], RULE_trailer_paren) && ZK_PARSE_NODE_IS_NULL(PNS(trailers[0])->nodes[0])) {
        // super() without arguments: super, __class__, and the first parameter.
        compile_load_id(comp, ZK_QSTR_super);
        // Reading __class__ links the method to the class body: the name is registered as a local
        // of the class scope, and this use makes it a captured cell there.
        compile_load_id(comp, ZK_QSTR___class__);
        id_info_t *self_id = nullptr;
        scope_t *scope = comp->scope_cur;
        // Parameters carry ID_FLAG_IS_PARAM even when a nested function has captured them, so the
        // search works for cells as well as locals. A function without parameters has no self and
        // is refused.
        for (size_t k = 0; k < scope->id_info_len; k++) {
            if (scope->id_info[k].flags & ID_FLAG_IS_PARAM) {
                self_id = &scope->id_info[k];
                break;
            }
        }
        if (self_id == nullptr) {
            compile_syntax_error(comp, trailers[0], ZK_ERROR_TEXT("super() can't find self"));
            return;
        }
        compile_load_id(comp, self_id->qst);
        // super().name(...) uses the super form of load_method on the three values just pushed, so
        // no separate super object is created by a call. Setting i to 3 skips the empty
        // parentheses, the name and the argument list.
        if (num_trailers >= 3 && IS_KIND(trailers[1], RULE_trailer_period) && IS_KIND(trailers[2], RULE_trailer_paren)) {
            EMIT_ARG(load_method, LEAF_QSTR(PNS(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, PNS(trailers[2])->nodes[0], true, 0);
            i = 3;
        } else {
            // Without a directly following method call, as in super().x, the object is made by
            // super(__class__, self) and the loop below applies the remaining trailers.
            EMIT_ARG(call_function, 2, 0, 0);
            i = 1;
        }
    } else if (is_id(pn_atom, ZK_QSTR_OrderedDict) && num_trailers >= 1 && IS_KIND(trailers[0], RULE_trailer_paren)
        && IS_KIND(PNS(trailers[0])->nodes[0], RULE_atom_brace)) {
        // OrderedDict({k: v, ...}): fill an empty OrderedDict in source order. Only a
        // genuine dict display qualifies; sets and comprehensions take the plain call.
        zk_parse_node_t pn_maker = PNS(PNS(trailers[0])->nodes[0])->nodes[0];
        zk_parse_node_t first = ZK_PARSE_NODE_NULL;
        zk_parse_node_t *rest = nullptr;
        size_t n_rest = 0;
        bool is_dict_display = false;
        if (ZK_PARSE_NODE_IS_NULL(pn_maker)) {
            is_dict_display = true;
        } else if (IS_KIND(pn_maker, RULE_dictorsetmaker_item)) {
            first = pn_maker;
            is_dict_display = true;
        } else if (IS_KIND(pn_maker, RULE_dictorsetmaker) && IS_KIND(PNS(pn_maker)->nodes[0], RULE_dictorsetmaker_item)
            && IS_KIND(PNS(pn_maker)->nodes[1], RULE_dictorsetmaker_list)) {
            first = PNS(pn_maker)->nodes[0];
            n_rest = zk_parse_node_extract_list(&PNS(PNS(pn_maker)->nodes[1])->nodes[0], RULE_dictorsetmaker_list2, &rest);
            is_dict_display = true;
            // One element that is not key: value disqualifies the whole display. The plain call
            // path then compiles the braces through compile_atom_brace, which reports the mixed
            // form.
            for (size_t k = 0; k < n_rest; k++) {
                is_dict_display = is_dict_display && IS_KIND(rest[k], RULE_dictorsetmaker_item);
            }
        }
        if (is_dict_display) {
            // The empty dict made here stays on the stack while store_map adds one pair at a time,
            // so the order of the source becomes the insertion order. Building an ordinary dict
            // first and passing it on would lose that order.
            compile_load_id(comp, ZK_QSTR_OrderedDict);
            EMIT_ARG(call_function, 0, 0, 0);
            if (!ZK_PARSE_NODE_IS_NULL(first)) {
                compile_node(comp, first);
                EMIT(store_map);
            }
            for (size_t k = 0; k < n_rest; k++) {
                compile_node(comp, rest[k]);
                EMIT(store_map);
            }
            i = 1;
        } else {
            compile_node(comp, pn_atom);
        }
    } else {
        compile_node(comp, pn_atom);
    }
    for (; i < num_trailers; i++) {
        zk_parse_node_t t = trailers[i];
        // A name directly followed by a call is fused into load_method and call_method, which
        // avoids creating a bound method object. Both trailers are consumed, hence the extra i++.
        if (i + 1 < num_trailers && IS_KIND(t, RULE_trailer_period) && IS_KIND(trailers[i + 1], RULE_trailer_paren)) {
            EMIT_ARG(load_method, LEAF_QSTR(PNS(t)->nodes[0]), false);
            compile_trailer_paren_helper(comp, PNS(trailers[i + 1])->nodes[0], true, 0);
            i++;
        } else {
            compile_node(comp, t);
        }
    }
}

static void compile_atom_expr_normal(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t *trailers;
    size_t n = zk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_expr_trailers(comp, pns->nodes[0], trailers, n);
}

// Awaits the value of an atom with its trailers: the result of its __await__() is driven by
// YIELD_FROM, with None as the first value to send. The scope is then flagged as a generator,
// since it can now suspend.
static void compile_atom_expr_await(compiler_t *comp, pns_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("'await' outside function"));
        return;
    }
    zk_parse_node_t *trailers;
    size_t n = zk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_expr_trailers(comp, pns->nodes[0], trailers, n);
    EMIT_ARG(load_method, ZK_QSTR___await__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    EMIT_ARG(yield, ZK_EMIT_YIELD_FROM);
    comp->scope_cur->scope_flags |= ZK_SCOPE_FLAG_GENERATOR;
}

// Awaits the object on top of the stack.
static void compile_await_top(compiler_t *comp) {
    // Replaces the coroutine on top of the stack by its result, going through get_iter rather than
    // __await__. Used for the internal awaits of async for and async with.
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    EMIT_ARG(yield, ZK_EMIT_YIELD_FROM);
}

// The object itself is consumed by the method call and the awaited result takes its place. Callers
// that still need the object, such as the async iterator or context manager, duplicate it first.
static void compile_await_object_method(compiler_t *comp, qstr method) {
    EMIT_ARG(load_method, method, false);
    EMIT_ARG(call_method, 0, 0, 0);
    compile_await_top(comp);
}

// ---------------------------------------------------------------------------
// Assignment and deletion targets
// ---------------------------------------------------------------------------
static void c_assign(compiler_t *comp, zk_parse_node_t pn, assign_kind_t kind);

// Unpacks the sequence on top of the stack and stores the items from left to right, recursing for
// nested targets. All targets are searched for a star first, because the unpack opcode depends on
// its position: "a, *b, c = v" emits unpack_ex with 1 before and 1 after.
static void c_assign_tuple(compiler_t *comp, size_t num_tail, zk_parse_node_t *nodes_tail) {
    size_t have_star_index = (size_t)-1;
    for (size_t i = 0; i < num_tail; i++) {
        if (IS_KIND(nodes_tail[i], RULE_star_expr)) {
            if (have_star_index == (size_t)-1) {
                have_star_index = i;
            } else {
                compile_syntax_error(comp, nodes_tail[i], ZK_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
        }
    }
    if (have_star_index == (size_t)-1) {
        EMIT_ARG(unpack_sequence, num_tail);
    } else if (have_star_index > 255 || num_tail - 1 - have_star_index > 255) {
        // UNPACK_EX holds each count in one byte.
        compile_syntax_error(comp, nodes_tail[have_star_index], ZK_ERROR_TEXT("too many args"));
        return;
    } else {
        EMIT_ARG(unpack_ex, have_star_index, num_tail - 1 - have_star_index);
    }
    for (size_t i = 0; i < num_tail; i++) {
        // The starred target receives the collected middle items, so the name inside the star node
        // is assigned rather than the node itself, which compile_struct would refuse as an
        // expression.
        if (i == have_star_index) {
            c_assign(comp, PNS(nodes_tail[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes_tail[i], ASSIGN_STORE);
        }
    }
}

// (a, b) and (x for x in y) share one grammar rule. A second child that is a comp_for marks the
// comprehension.
static bool is_comprehension_list(pns_t *pns_tlc) {
    return NUM_NODES(pns_tlc) == 2 && IS_KIND(pns_tlc->nodes[1], RULE_comp_for);
}

// For a store the value is on top of the stack and is consumed. Only names, attributes, subscripts
// and tuple or list patterns are targets; all else ends at cannot_assign.
static void c_assign(compiler_t *comp, zk_parse_node_t pn, assign_kind_t assign_kind) {
    if (ZK_PARSE_NODE_IS_ID(pn)) {
        if (assign_kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, LEAF_QSTR(pn));
        } else {
            compile_store_id(comp, LEAF_QSTR(pn));
        }
        return;
    }
    if (!ZK_PARSE_NODE_IS_STRUCT(pn)) {
        goto cannot_assign;
    }
    {
        pns_t *pns = PNS(pn);
        switch (ZK_PARSE_NODE_STRUCT_KIND(pns)) {
            case RULE_atom_expr_normal: {
                zk_parse_node_t *trailers;
                size_t n = zk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
                // The last trailer decides how to store and the ones before it are compiled as
                // ordinary loads: for "a.b[0].c = v" the code loads a.b[0], then stores attribute
                // c.
                zk_parse_node_t last = trailers[n - 1];
                bool is_subscr = IS_KIND(last, RULE_trailer_bracket);
                if (!is_subscr && !IS_KIND(last, RULE_trailer_period)) {
                    goto cannot_assign;
                }
                // For "a[i] += v" the stack is now a, i, result. ROT_THREE moves the result below
                // the other two, giving result, a, i, the order in which a plain subscript store
                // finds its operands. The attribute case needs ROT_TWO to turn a, result into
                // result, a.
                if (assign_kind == ASSIGN_AUG_STORE) {
                    // The object (and index) are still on the stack under the new value.
                    if (is_subscr) {
                        EMIT(rot_three);
                        EMIT_ARG(subscr, ZK_EMIT_SUBSCR_STORE);
                    } else {
                        EMIT(rot_two);
                        EMIT_ARG(attr, LEAF_QSTR(PNS(last)->nodes[0]), ZK_EMIT_ATTR_STORE);
                    }
                    return;
                }
                compile_atom_expr_trailers(comp, pns->nodes[0], trailers, n - 1);
                if (is_subscr) {
                    compile_node(comp, PNS(last)->nodes[0]);
                    if (assign_kind == ASSIGN_AUG_LOAD) {
                        // The copies are used up by the load, leaving object, index, value. The
                        // originals wait below for ASSIGN_AUG_STORE, so an index with side effects
                        // runs once.
                        EMIT(dup_top_two);
                        EMIT_ARG(subscr, ZK_EMIT_SUBSCR_LOAD);
                    } else {
                        EMIT_ARG(subscr, ZK_EMIT_SUBSCR_STORE);
                    }
                } else {
                    qstr attr = LEAF_QSTR(PNS(last)->nodes[0]);
                    if (assign_kind == ASSIGN_AUG_LOAD) {
                        EMIT(dup_top);
                        EMIT_ARG(attr, attr, ZK_EMIT_ATTR_LOAD);
                    } else {
                        EMIT_ARG(attr, attr, ZK_EMIT_ATTR_STORE);
                    }
                }
                return;
            }
            case RULE_testlist_star_expr:
            case RULE_exprlist:
                // Patterns can be unpacked into but not updated in place, so "a, b += c" is
                // refused.
                if (assign_kind != ASSIGN_STORE) {
                    goto cannot_assign;
                }
                c_assign_tuple(comp, NUM_NODES(pns), pns->nodes);
                return;
            case RULE_atom_paren:
            case RULE_atom_bracket: {
                if (assign_kind != ASSIGN_STORE) {
                    goto cannot_assign;
                }
                zk_parse_node_t inner = pns->nodes[0];
                if (ZK_PARSE_NODE_IS_NULL(inner)) {
                    if (ZK_PARSE_NODE_STRUCT_KIND(pns) == RULE_atom_paren) {
                        goto cannot_assign;   // ()
                    }
                    c_assign_tuple(comp, 0, nullptr);   // []
                    return;
                }
                if (IS_KIND(inner, RULE_testlist_comp)) {
                    pns_t *tlc = PNS(inner);
                    if (is_comprehension_list(tlc)) {
                        goto cannot_assign;
                    }
                    c_assign_tuple(comp, NUM_NODES(tlc), tlc->nodes);
                    return;
                }
                if (ZK_PARSE_NODE_STRUCT_KIND(pns) == RULE_atom_bracket) {
                    c_assign_tuple(comp, 1, &pns->nodes[0]);   // [a]
                    return;
                }
                goto cannot_assign;
            }
            default:
                goto cannot_assign;
        }
    }
cannot_assign:
    compile_syntax_error(comp, pn, ZK_ERROR_TEXT("can't assign to expression"));
}

static void c_del_stmt(compiler_t *comp, zk_parse_node_t pn) {
    if (ZK_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, LEAF_QSTR(pn));
        return;
    }
    if (IS_KIND(pn, RULE_atom_expr_normal)) {
        pns_t *pns = PNS(pn);
        zk_parse_node_t *trailers;
        size_t n = zk_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
        zk_parse_node_t last = trailers[n - 1];
        if (IS_KIND(last, RULE_trailer_bracket)) {
            compile_atom_expr_trailers(comp, pns->nodes[0], trailers, n - 1);
            compile_node(comp, PNS(last)->nodes[0]);
            EMIT_ARG(subscr, ZK_EMIT_SUBSCR_DELETE);
            return;
        }
        if (IS_KIND(last, RULE_trailer_period)) {
            compile_atom_expr_trailers(comp, pns->nodes[0], trailers, n - 1);
            EMIT_ARG(attr, LEAF_QSTR(PNS(last)->nodes[0]), ZK_EMIT_ATTR_DELETE);
            return;
        }
    } else if (IS_KIND(pn, RULE_atom_paren)) {
        zk_parse_node_t inner = PNS(pn)->nodes[0];
        if (IS_KIND(inner, RULE_testlist_comp) && !is_comprehension_list(PNS(inner))) {
            pns_t *tlc = PNS(inner);
            for (size_t i = 0; i < NUM_NODES(tlc); i++) {
                c_del_stmt(comp, tlc->nodes[i]);
            }
            return;
        }
    }
    compile_syntax_error(comp, pn, ZK_ERROR_TEXT("can't delete expression"));
}

// ---------------------------------------------------------------------------
// Functions, lambdas, classes and their closures
// ---------------------------------------------------------------------------
// Loads the cells the new scope closes over (in the defining scope's order) and makes
// the function or closure.
static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    size_t nfree = 0;
    scope_t *cur = comp->scope_cur;
    // Pass 1 has not settled which names are cells, so nothing can be loaded yet. A module's own
    // names are globals and are not captured.
    if (comp->pass != ZK_PASS_SCOPE && cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            id_info_t *id = &cur->id_info[i];
            if (id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE) {
                // The outer loop runs over the defining scope's identifiers because
                // scope_compute_things numbers the new scope's free variables in that same order.
                // Changing one loop without the other would bind the cells to the wrong names.
                for (size_t j = 0; j < this_scope->id_info_len; j++) {
                    id_info_t *id2 = &this_scope->id_info[j];
                    if (id2->kind == ID_INFO_KIND_FREE && id->qst == id2->qst) {
                        // The fast local load pushes the cell itself, not the value in it, so both
                        // functions share the variable and see each other's changes.
                        EMIT_ARG(load_local, id->qst, id->local_num, ZK_EMIT_IDOP_LOCAL_FAST);
                        nfree += 1;
                        break;
                    }
                }
            }
        }
    }
    if (nfree > 0) {
        if (nfree > 255) {
            compile_syntax_error(comp, this_scope->pn, ZK_ERROR_TEXT("too many args"));
            return;
        }
        EMIT_ARG(make_closure, this_scope, nfree, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT_ARG(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    }
}

// Handles one parameter while the defining scope is compiled: its default is evaluated here, at
// definition time, and left on the stack or put into the keyword dict. Parameters without a
// default emit nothing; their declaration in the new scope is done by
// compile_scope_func_lambda_param.
static void compile_funcdef_lambdef_param(compiler_t *comp, zk_parse_node_t pn) {
    if (IS_KIND(pn, RULE_typedargslist_star) || IS_KIND(pn, RULE_varargslist_star)) {
        comp->have_star = true;
        return;
    }
    if (IS_KIND(pn, RULE_typedargslist_dbl_star) || IS_KIND(pn, RULE_varargslist_dbl_star)) {
        return;
    }
    zk_parse_node_t pn_id;
    zk_parse_node_t pn_equal = ZK_PARSE_NODE_NULL;
    if (ZK_PARSE_NODE_IS_ID(pn)) {
        pn_id = pn;
    } else if (IS_KIND(pn, RULE_typedargslist_name)) {
        // A def parameter has its default in the third child, a lambda parameter in the second,
        // since lambdas have no annotations.
        pn_id = PNS(pn)->nodes[0];
        pn_equal = PNS(pn)->nodes[2];
    } else if (IS_KIND(pn, RULE_varargslist_name)) {
        pn_id = PNS(pn)->nodes[0];
        pn_equal = PNS(pn)->nodes[1];
    } else {
        compile_syntax_error(comp, pn, ZK_ERROR_TEXT("invalid syntax"));
        return;
    }
    if (ZK_PARSE_NODE_IS_NULL(pn_equal)) {
        // The order rule applies to positional parameters only: "def f(*, a=1, b)" is valid, "def
        // f(a=1, b)" is not.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, ZK_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        comp->num_default_params += 1;
        compile_node(comp, pn_equal);
        return;
    }
    // Example: "def f(a=1, *, b=2)" pushes 1, packs it into a 1-tuple, makes an empty dict, pushes
    // 2 and then 'b', and stores the pair. The tuple must be closed first because the dict belongs
    // directly above it.
    if (comp->num_dict_params == 0) {
        // First keyword-only default: the positional defaults, then a fresh dict.
        if (comp->num_default_params == 0) {
            // Null holds the place of the missing defaults tuple, so that the dict is still the
            // second of two values.
            EMIT(load_null);
        } else {
            EMIT_ARG(build, comp->num_default_params, ZK_EMIT_BUILD_TUPLE);
        }
        EMIT_ARG(build, 0, ZK_EMIT_BUILD_MAP);
    }
    compile_node(comp, pn_equal);
    EMIT_ARG(load_const_str, LEAF_QSTR(pn_id));
    EMIT(store_map);
    comp->num_dict_params += 1;
}

static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, zk_parse_node_t pn_params, size_t pn_list_kind) {
    // Saved because a default value may itself contain a function, as in "def f(a=lambda b=1: b)".
    // Compiling the inner lambda comes back here and would otherwise spoil the counts of the outer
    // one.
    uint8_t orig_have_star = comp->have_star;
    uint16_t orig_num_dict_params = comp->num_dict_params;
    uint16_t orig_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    apply_to_single_or_list(comp, pn_params, pn_list_kind, compile_funcdef_lambdef_param);
    if (comp->compile_error == ZK_OBJ_NULL) {
        // Function creation expects either no default values at all or the pair tuple and dict.
        // With positional defaults alone, null fills the place of the dict.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            EMIT_ARG(build, comp->num_default_params, ZK_EMIT_BUILD_TUPLE);
            EMIT(load_null);
        }
        scope->num_def_pos_args = comp->num_default_params;
        if (comp->num_dict_params > 0) {
            scope->scope_flags |= ZK_SCOPE_FLAG_DEFKWARGS;
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }
    comp->have_star = orig_have_star;
    comp->num_dict_params = orig_num_dict_params;
    comp->num_default_params = orig_num_default_params;
}

// Emits the creation of the function but not its body, which is compiled in the passes of its own
// scope. The name is returned rather than stored, because decorators may still have to wrap the
// function.
static qstr compile_funcdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == ZK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, (zk_parse_node_t)pns, LEAF_QSTR(pns->nodes[0]), emit_options);
        // The fifth child of the def node is a slot for the scope pointer, filled in pass 1 and
        // read by each later pass. The scope must therefore be created exactly once.
        pns->nodes[4] = (zk_parse_node_t)s;
    }
    scope_t *fscope = (scope_t *)pns->nodes[4];
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], RULE_typedargslist);
    return fscope->simple_name;
}

static qstr compile_async_funcdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == ZK_PASS_SCOPE) {
        // The flags must be in place before the new scope's own first pass.
        qstr name = compile_funcdef_helper(comp, pns, emit_options);
        ((scope_t *)pns->nodes[4])->scope_flags |= ZK_SCOPE_FLAG_GENERATOR | ZK_SCOPE_FLAG_ASYNC;
        return name;
    }
    return compile_funcdef_helper(comp, pns, emit_options);
}

// Arranges a call of the class builder: first the builder, then the function holding the class
// body, the class name, and the written bases and keywords. "class C(A, metaclass=M)" thus becomes
// a call with 3 positional values and 1 keyword.
static qstr compile_classdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == ZK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_CLASS, (zk_parse_node_t)pns, LEAF_QSTR(pns->nodes[0]), emit_options);
        pns->nodes[3] = (zk_parse_node_t)s;
    }
    scope_t *cscope = (scope_t *)pns->nodes[3];
    EMIT(load_build_class);
    close_over_variables_etc(comp, cscope, 0, 0);
    EMIT_ARG(load_const_str, cscope->simple_name);
    zk_parse_node_t pn_args = pns->nodes[1];
    if (IS_KIND(pn_args, RULE_classdef_2)) {
        pn_args = PNS(pn_args)->nodes[0];   // class C(): no arguments
    }
    // The 2 stands for the body function and the name already pushed, so a starred base in first
    // place gets bit 2 of the star mask.
    compile_trailer_paren_helper(comp, pn_args, false, 2);
    return cscope->simple_name;
}

static void compile_lambdef(compiler_t *comp, pns_t *pns) {
    if (comp->pass == ZK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_LAMBDA, (zk_parse_node_t)pns, 0, comp->scope_cur->emit_options);
        pns->nodes[2] = (zk_parse_node_t)s;
    }
    scope_t *lscope = (scope_t *)pns->nodes[2];
    compile_funcdef_lambdef(comp, lscope, pns->nodes[0], RULE_varargslist);
}

// Decorator expressions are evaluated from top to bottom before the function or class is made, and
// applied from the innermost outwards. For "@a @b def f" the stack is a, b, f; the first call
// gives b(f), the second a(b(f)), and only the final result is bound to the name.
static void compile_decorated(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t *decorators;
    size_t n = zk_parse_node_extract_list(&pns->nodes[0], RULE_decorators, &decorators);
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t num_built_in = 0;
    for (size_t i = 0; i < n; i++) {
        pns_t *dec = PNS(decorators[i]);
        zk_parse_node_t *names;
        size_t n_names = zk_parse_node_extract_list(&dec->nodes[0], RULE_dotted_name, &names);
        if (is_id(names[0], ZK_QSTR_zarnik)) {
            // Built-in decorators choose the code emitter and produce no code.
            num_built_in++;
            if (n_names == 2 && is_id(names[1], ZK_QSTR_bytecode) && ZK_PARSE_NODE_IS_NULL(dec->nodes[1])) {
                emit_options = ZK_EMIT_OPT_BYTECODE;
            } else {
                compile_syntax_error(comp, decorators[i], ZK_ERROR_TEXT("invalid zarnik decorator"));
            }
            continue;
        }
        // The dotted name is loaded step by step as attributes, and an argument list, if present,
        // is called right away, so "@a.b(1)" leaves the result of a.b(1) as the decorator.
        compile_node(comp, names[0]);
        for (size_t j = 1; j < n_names; j++) {
            EMIT_ARG(attr, LEAF_QSTR(names[j]), ZK_EMIT_ATTR_LOAD);
        }
        if (!ZK_PARSE_NODE_IS_NULL(dec->nodes[1])) {
            compile_node(comp, dec->nodes[1]);
        }
    }
    zk_parse_node_t body = pns->nodes[1];
    qstr name;
    if (IS_KIND(body, RULE_funcdef)) {
        name = compile_funcdef_helper(comp, PNS(body), emit_options);
    } else if (IS_KIND(body, RULE_classdef)) {
        name = compile_classdef_helper(comp, PNS(body), emit_options);
    } else {
        // Here the body is an async node wrapped around the def, so one more level is unpacked
        // than in the other two cases.
        name = compile_async_funcdef_helper(comp, PNS(PNS(body)->nodes[0]), emit_options);
    }
    // Built-in decorators left nothing on the stack, so they must not get a call.
    for (size_t i = 0; i < n - num_built_in; i++) {
        EMIT_ARG(call_function, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---------------------------------------------------------------------------
// Comprehensions
// ---------------------------------------------------------------------------
// pns is the node holding (element, comp_for).
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    // A comprehension runs as a hidden function with one argument, called on the spot. Its scope
    // pointer is kept in the fourth child of the comp_for node, set in pass 1 and reused
    // afterwards.
    pns_t *pns_comp_for = PNS(pns->nodes[1]);
    if (comp->pass == ZK_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, (zk_parse_node_t)pns, 0, comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = (zk_parse_node_t)s;
    }
    scope_t *this_scope = (scope_t *)pns_comp_for->nodes[3];
    close_over_variables_etc(comp, this_scope, 0, 0);
    // The outermost iterable is evaluated in the enclosing scope.
    compile_node(comp, pns_comp_for->nodes[1]);
    // A generator expression takes its iterator here, so a value that cannot be iterated raises
    // where the expression is written, not at the first item. The other kinds pass the iterable as
    // it is and let their own scope call get_iter.
    if (kind == SCOPE_GEN_EXPR) {
        EMIT_ARG(get_iter, false);
    }
    EMIT_ARG(call_function, 1, 0, 0);
}

// Emits one for clause of a comprehension, with its iterator frame already on the stack, and calls
// itself for a nested for. The if clauses in between are handled by the loop, and the innermost
// level stores or yields the element.
static void compile_scope_comp_iter(compiler_t *comp, pns_t *pns_comp_for, zk_parse_node_t pn_inner_expr, size_t for_depth) {
    unsigned l_top = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    EMIT_ARG(label_assign, l_top);
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    zk_parse_node_t pn_iter = pns_comp_for->nodes[2];
    for (;;) {
        if (ZK_PARSE_NODE_IS_NULL(pn_iter)) {
            compile_node(comp, pn_inner_expr);
            if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
                // After the yield the value sent in by the consumer is on the stack; it is dropped
                // before the next round.
                EMIT_ARG(yield, ZK_EMIT_YIELD_VALUE);
                EMIT(pop_top);
            } else {
                // Distance of the collection below the top: the loop frames plus the item(s).
                size_t n_items = comp->scope_cur->kind == SCOPE_DICT_COMP ? 2 : 1;
                // Each loop frame takes 4 slots. A list comprehension with a single for gives 4 *
                // 0 + 4 + 1 = 5; a dict comprehension with two nested fors gives 4 * 1 + 4 + 2 =
                // 10.
                EMIT_ARG(store_comp, (scope_kind_t)comp->scope_cur->kind, 4 * for_depth + 4 + n_items);
            }
            break;
        }
        if (IS_KIND(pn_iter, RULE_comp_if)) {
            pns_t *pns_comp_if = PNS(pn_iter);
            // A false condition goes back to the top of this clause's own loop for the next item,
            // so in a nested comprehension the outer loops are not advanced.
            c_if_cond(comp, pns_comp_if->nodes[0], false, l_top);
            pn_iter = pns_comp_if->nodes[1];
            continue;
        }
        pns_t *pns_inner_for = PNS(pn_iter);
        compile_node(comp, pns_inner_for->nodes[1]);
        EMIT_ARG(get_iter, true);
        compile_scope_comp_iter(comp, pns_inner_for, pn_inner_expr, for_depth + 1);
        break;
    }
    EMIT_ARG(jump, l_top);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
}

// ---------------------------------------------------------------------------
// Statements
// ---------------------------------------------------------------------------
static void compile_generic_all_nodes(compiler_t *comp, pns_t *pns) {
    size_t n = NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        // Stops at the first failing statement so that the line of the error is taken from it and
        // not from a later one.
        if (comp->compile_error != ZK_OBJ_NULL) {
            if (comp->compile_error_line == 0 && ZK_PARSE_NODE_IS_STRUCT(pns->nodes[i])) {
                comp->compile_error_line = PNS(pns->nodes[i])->source_line;
            }
            break;
        }
    }
}

static void compile_generic_tuple(compiler_t *comp, pns_t *pns) {
    size_t n = NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
    EMIT_ARG(build, n, ZK_EMIT_BUILD_TUPLE);
}

static void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t pn_rhs = pns->nodes[1];
    if (ZK_PARSE_NODE_IS_NULL(pn_rhs)) {
        zk_parse_node_t pn = pns->nodes[0];
        // At the prompt, the value of a top-level expression statement is handed to
        // __repl_print__. Expressions inside functions or classes are still just evaluated and
        // dropped.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, ZK_QSTR___repl_print__);
            compile_node(comp, pn);
            EMIT_ARG(call_function, 1, 0, 0);
            EMIT(pop_top);
        } else if ((ZK_PARSE_NODE_IS_LEAF(pn) && !ZK_PARSE_NODE_IS_ID(pn)) || IS_KIND(pn, RULE_const_object)) {
            // A lone constant: nothing to do.
        } else {
            compile_node(comp, pn);
            EMIT(pop_top);
        }
        return;
    }
    if (IS_KIND(pn_rhs, RULE_annassign)) {
        pns_t *ann = PNS(pn_rhs);
        // With a value, an annotated assignment compiles as a plain one; the annotation itself
        // produces no code.
        zk_parse_node_t pn_value = ann->nodes[1];
        if (ZK_PARSE_NODE_IS_NULL(pn_value)) {
            // x: T declares x local in a function; the annotation is never evaluated.
            if (comp->pass == ZK_PASS_SCOPE && comp->scope_cur->kind == SCOPE_FUNCTION && ZK_PARSE_NODE_IS_ID(pns->nodes[0])) {
                // A name the scope already knows keeps its kind, so the annotation does not
                // override an earlier global declaration or parameter.
                if (scope_find(comp->scope_cur, LEAF_QSTR(pns->nodes[0])) == nullptr) {
                    scope_find_or_add_id(comp->scope_cur, LEAF_QSTR(pns->nodes[0]), ID_INFO_KIND_LOCAL);
                }
            }
            return;
        }
        compile_node(comp, pn_value);
        c_assign(comp, pns->nodes[0], ASSIGN_STORE);
        return;
    }
    if (IS_KIND(pn_rhs, RULE_expr_stmt_augassign)) {
        pns_t *aug = PNS(pn_rhs);
        // The augmented-assignment tokens and the in-place operators must be numbered in the same
        // order, because the operator is obtained by a fixed offset from the token.
        int op = (int)ZK_PARSE_NODE_LEAF_ARG(aug->nodes[0]) - 62;
        // The order is current value, right-hand side, operation, store. Whatever the first step
        // leaves under the value is consumed by the last one.
        c_assign(comp, pns->nodes[0], ASSIGN_AUG_LOAD);
        compile_node(comp, aug->nodes[1]);
        EMIT_ARG(binary_op, op);
        c_assign(comp, pns->nodes[0], ASSIGN_AUG_STORE);
        return;
    }
    if (IS_KIND(pn_rhs, RULE_expr_stmt_assign_list)) {
        // t1 = t2 = ... = value: targets from left to right, value duplicated for all but the last.
        pns_t *lst = PNS(pn_rhs);
        size_t n = NUM_NODES(lst);
        // The list holds the later targets followed by the value. For "a = b = c = 1" the node has
        // a, and the list is b, c, 1 with n = 3: the value is compiled, duplicated and stored to
        // a, then duplicated again for b, and c takes the last copy.
        compile_node(comp, lst->nodes[n - 1]);
        EMIT(dup_top);
        c_assign(comp, pns->nodes[0], ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; i++) {
            if (i + 2 < n) {
                EMIT(dup_top);
            }
            c_assign(comp, lst->nodes[i], ASSIGN_STORE);
        }
        return;
    }
    // Plain assignment; a, b = c, d swaps through ROT_TWO without building a tuple.
    zk_parse_node_t pn_lhs = pns->nodes[0];
    if (IS_KIND(pn_lhs, RULE_testlist_star_expr) && IS_KIND(pn_rhs, RULE_testlist_star_expr)
        && NUM_NODES(PNS(pn_lhs)) == 2 && NUM_NODES(PNS(pn_rhs)) == 2) {
        pns_t *l = PNS(pn_lhs);
        pns_t *r = PNS(pn_rhs);
        // A star on either side changes the number of items or needs a list, so such statements go
        // through the general unpacking code.
        if (!IS_KIND(l->nodes[0], RULE_star_expr) && !IS_KIND(l->nodes[1], RULE_star_expr)
            && !IS_KIND(r->nodes[0], RULE_star_expr) && !IS_KIND(r->nodes[1], RULE_star_expr)) {
            // Both right-hand values are computed before either store, which is what makes "a, b =
            // b, a" work. After ROT_TWO the first value is on top, so the targets are still
            // assigned from left to right.
            compile_node(comp, r->nodes[0]);
            compile_node(comp, r->nodes[1]);
            EMIT(rot_two);
            c_assign(comp, l->nodes[0], ASSIGN_STORE);
            c_assign(comp, l->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_lhs, ASSIGN_STORE);
}

static void compile_del_stmt(compiler_t *comp, pns_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], RULE_exprlist, c_del_stmt);
}

static void compile_break_cont_stmt(compiler_t *comp, pns_t *pns, bool is_break) {
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    if (label == INVALID_LABEL) {
        compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The second operand is the number of blocks opened since the loop began, whose cleanup must
    // run before the jump. A break inside two with statements within the loop gives 2, even if the
    // loop itself sits in a try.
    EMIT_ARG(unwind_jump, label, comp->cur_except_level - comp->break_continue_except_level);
}

static void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (ZK_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

// The operand is the number of values pushed: 0 re-raises the current exception, 1 is a plain
// raise, and 2 is "raise x from y" with the cause on top.
static void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t arg = pns->nodes[0];
    if (ZK_PARSE_NODE_IS_NULL(arg)) {
        EMIT_ARG(raise_varargs, 0);
    } else if (IS_KIND(arg, RULE_raise_stmt_arg)) {
        compile_node(comp, PNS(arg)->nodes[0]);
        compile_node(comp, PNS(arg)->nodes[1]);
        EMIT_ARG(raise_varargs, 2);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(raise_varargs, 1);
    }
}

// Emits IMPORT_NAME of the (possibly dotted) module name; returns its first component.
static qstr do_import_name(compiler_t *comp, zk_parse_node_t pn) {
    // "from . import x" has no module part; the level pushed earlier by the caller then says which
    // package is meant.
    if (ZK_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(import, ZK_QSTR_, ZK_EMIT_IMPORT_NAME);
        return ZK_QSTR_;
    }
    if (ZK_PARSE_NODE_IS_ID(pn)) {
        EMIT_ARG(import, LEAF_QSTR(pn), ZK_EMIT_IMPORT_NAME);
        return LEAF_QSTR(pn);
    }
    pns_t *pns = PNS(pn);
    size_t n = NUM_NODES(pns);
    qstr q_base = LEAF_QSTR(pns->nodes[0]);
    qstr q_full = q_base;
    // Pass 1 just collects names and needs no more than the first component, so the joined name is
    // built in the later passes.
    if (comp->pass != ZK_PASS_SCOPE) {
        // Join the components with '.' in a scratch buffer on the Python stack.
        size_t len = n - 1;
        for (size_t i = 0; i < n; i++) {
            len += qstr_len(LEAF_QSTR(pns->nodes[i]));
        }
        char *buf = (char *)zk_pystack_alloc(len);
        char *p = buf;
        for (size_t i = 0; i < n; i++) {
            if (i > 0) {
                *p++ = '.';
            }
            size_t l;
            const byte *d = qstr_data(LEAF_QSTR(pns->nodes[i]), &l);
            memcpy(p, d, l);
            p += l;
        }
        q_full = qstr_from_strn(buf, len);
        zk_pystack_free(buf);
    }
    EMIT_ARG(import, q_full, ZK_EMIT_IMPORT_NAME);
    // "import a.b" binds a, not a.b, so the caller needs the first component.
    return q_base;
}

static void compile_dotted_as_name(compiler_t *comp, zk_parse_node_t pn) {
    // IMPORT_NAME takes the level and the list of wanted names from the stack, in this order.
    // Level 0 means an absolute import, and None as the list makes the import return the top
    // package.
    EMIT_ARG(load_const_small_int, 0);
    EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    if (IS_KIND(pn, RULE_dotted_as_name)) {
        pns_t *pns = PNS(pn);
        do_import_name(comp, pns->nodes[0]);
        if (IS_KIND(pns->nodes[0], RULE_dotted_name)) {
            pns_t *dn = PNS(pns->nodes[0]);
            // The import returned the top package, so for "import a.b.c as x" the attributes b and
            // c are followed before the result is bound to x.
            for (size_t i = 1; i < NUM_NODES(dn); i++) {
                EMIT_ARG(attr, LEAF_QSTR(dn->nodes[i]), ZK_EMIT_ATTR_LOAD);
            }
        }
        compile_store_id(comp, LEAF_QSTR(pns->nodes[1]));
    } else {
        qstr q_base = do_import_name(comp, pn);
        compile_store_id(comp, q_base);
    }
}

static void compile_import_name(compiler_t *comp, pns_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], RULE_dotted_as_names, compile_dotted_as_name);
}

// The lexer turns three dots in a row into a single ellipsis token, so "from .... import x"
// arrives as an ellipsis and a period and gives 3 + 1 = 4.
static size_t count_import_dots(zk_parse_node_t pn) {
    zk_parse_node_t *nodes;
    size_t n = zk_parse_node_extract_list(&pn, RULE_one_or_more_period_or_ellipsis, &nodes);
    size_t level = 0;
    for (size_t i = 0; i < n; i++) {
        level += ZK_PARSE_NODE_IS_TOKEN_KIND(nodes[i], ZK_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

static void compile_import_from(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t pn_source = pns->nodes[0];
    size_t level = 0;
    // The source takes three shapes: dots followed by a name, dots alone, or just a name. In the
    // second case the name is cleared so that do_import_name emits the empty one.
    if (IS_KIND(pn_source, RULE_import_from_2b)) {
        level = count_import_dots(PNS(pn_source)->nodes[0]);
        pn_source = PNS(pn_source)->nodes[1];
    } else if (ZK_PARSE_NODE_IS_TOKEN(pn_source) || IS_KIND(pn_source, RULE_one_or_more_period_or_ellipsis)) {
        level = count_import_dots(pn_source);
        pn_source = ZK_PARSE_NODE_NULL;
    }
    if (ZK_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], ZK_TOKEN_OP_STAR)) {
        // The names a star import brings in are unknown at compile time, so it cannot be allowed
        // where local variables have fixed slots.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("import * not at module level"));
            return;
        }
        EMIT_ARG(load_const_small_int, (zk_int_t)level);
        EMIT_ARG(load_const_str, ZK_QSTR__star_);
        EMIT_ARG(build, 1, ZK_EMIT_BUILD_TUPLE);
        do_import_name(comp, pn_source);
        EMIT_ARG(import, ZK_QSTRnull, ZK_EMIT_IMPORT_STAR);
        return;
    }
    EMIT_ARG(load_const_small_int, (zk_int_t)level);
    zk_parse_node_t pn_names = pns->nodes[1];
    zk_parse_node_t *names;
    size_t n = zk_parse_node_extract_list(&pn_names, RULE_import_as_names, &names);
    for (size_t i = 0; i < n; i++) {
        EMIT_ARG(load_const_str, LEAF_QSTR(PNS(names[i])->nodes[0]));
    }
    // A name list other than None makes the import return the innermost module, so "from a.b
    // import c" looks for c in a.b rather than in a.
    EMIT_ARG(build, n, ZK_EMIT_BUILD_TUPLE);
    do_import_name(comp, pn_source);
    for (size_t i = 0; i < n; i++) {
        pns_t *pns_name = PNS(names[i]);
        qstr name = LEAF_QSTR(pns_name->nodes[0]);
        // Each IMPORT_FROM pushes the attribute and leaves the module below it for the next name;
        // the pop at the end removes the module.
        EMIT_ARG(import, name, ZK_EMIT_IMPORT_FROM);
        if (ZK_PARSE_NODE_IS_NULL(pns_name->nodes[1])) {
            compile_store_id(comp, name);
        } else {
            compile_store_id(comp, LEAF_QSTR(pns_name->nodes[1]));
        }
    }
    EMIT(pop_top);
}

static void compile_global_nonlocal_stmt(compiler_t *comp, pns_t *pns, bool is_global) {
    // These statements change how names are resolved and produce no code, so the passes after the
    // first have nothing to do.
    if (comp->pass != ZK_PASS_SCOPE) {
        return;
    }
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    zk_parse_node_t *names;
    size_t n = zk_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &names);
    for (size_t i = 0; i < n; i++) {
        // UNDECIDED is given to a new entry only. A name used earlier keeps its kind, and that is
        // how the two declare functions notice a declaration that comes too late.
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, LEAF_QSTR(names[i]), ID_INFO_KIND_UNDECIDED);
        if (is_global) {
            compile_declare_global(comp, (zk_parse_node_t)pns, id);
        } else {
            compile_declare_nonlocal(comp, (zk_parse_node_t)pns, id);
        }
    }
}

static void compile_assert_stmt(compiler_t *comp, pns_t *pns) {
    if (ZK_STATE_VM(zk_optimise_value) != 0) {
        return;
    }
    unsigned l_end = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_end);
    // Loaded straight from the globals, so a local variable called AssertionError does not
    // interfere and no identifier entry is needed in pass 1.
    EMIT_ARG(load_global, ZK_QSTR_AssertionError, ZK_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!ZK_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        // With a message an instance is created by calling the class; without one the class itself
        // is raised.
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(call_function, 1, 0, 0);
    }
    EMIT_ARG(raise_varargs, 1);
    EMIT_ARG(label_assign, l_end);
}

static void compile_if_stmt(compiler_t *comp, pns_t *pns) {
    unsigned l_end = comp_next_label(comp);
    zk_parse_node_t *elifs;
    size_t n_elif = zk_parse_node_extract_list(&pns->nodes[2], RULE_if_stmt_elif_list, &elifs);
    bool has_else = !ZK_PARSE_NODE_IS_NULL(pns->nodes[3]);

    // The "if" and every "elif" share one shape: (condition, body).
    for (size_t i = 0; i <= n_elif; i++) {
        zk_parse_node_t pn_cond = i == 0 ? pns->nodes[0] : PNS(elifs[i - 1])->nodes[0];
        zk_parse_node_t pn_body = i == 0 ? pns->nodes[1] : PNS(elifs[i - 1])->nodes[1];
        // A branch that is constantly false is left out altogether, so names and functions inside
        // it are not even registered. Every pass must skip it alike to keep scopes and labels in
        // step.
        if (zk_parse_node_is_const_false(pn_cond)) {
            continue;
        }
        if (i > 0) {
            // The condition may be a bare name, which has no line of its own, so the line of the
            // elif is set here.
            EMIT_ARG(set_source_line, PNS(elifs[i - 1])->source_line);
        }
        unsigned l_fail = comp_next_label(comp);
        c_if_cond(comp, pn_cond, false, l_fail);
        compile_node(comp, pn_body);
        // l_fail is left unassigned on this path. That is fine because c_if_cond emits no jump for
        // a condition that is constantly true.
        if (zk_parse_node_is_const_true(pn_cond)) {
            // The remaining branches can never run.
            EMIT_ARG(label_assign, l_end);
            return;
        }
        // The last body falls through to l_end when nothing follows it, so it needs no jump.
        if (i < n_elif || has_else) {
            EMIT_ARG(jump, l_end);
        }
        EMIT_ARG(label_assign, l_fail);
    }
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l_end);
}

// Declares locals, break_label and continue_label among them, that the code between the two macros
// uses, so it can appear once per C++ block and must be matched by END_BREAK_CONTINUE_BLOCK. The
// old values are kept in locals, which lets loops nest through recursion.
#define START_BREAK_CONTINUE_BLOCK                                                   \
    uint16_t old_break_label = comp->break_label;                                    \
    uint16_t old_continue_label = comp->continue_label;                              \
    uint16_t old_break_continue_except_level = comp->break_continue_except_level;    \
    unsigned break_label = comp_next_label(comp);                                    \
    unsigned continue_label = comp_next_label(comp);                                 \
    comp->break_label = (uint16_t)break_label;                                       \
    comp->continue_label = (uint16_t)continue_label;                                 \
    comp->break_continue_except_level = comp->cur_except_level;

// Placed before the else clause of a loop is compiled, so that a break written there belongs to
// the enclosing loop.
#define END_BREAK_CONTINUE_BLOCK                                                     \
    comp->break_label = old_break_label;                                             \
    comp->continue_label = old_continue_label;                                       \
    comp->break_continue_except_level = old_break_continue_except_level;

static void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    START_BREAK_CONTINUE_BLOCK
    if (!zk_parse_node_is_const_false(pns->nodes[0])) {
        unsigned top_label = comp_next_label(comp);
        if (!zk_parse_node_is_const_true(pns->nodes[0])) {
            EMIT_ARG(jump, continue_label);
        }
        EMIT_ARG(label_assign, top_label);
        compile_node(comp, pns->nodes[1]);
        // continue lands on the condition, so it is checked again before the next round.
        EMIT_ARG(label_assign, continue_label);
        c_if_cond(comp, pns->nodes[0], true, top_label);
    }
    END_BREAK_CONTINUE_BLOCK
    compile_node(comp, pns->nodes[2]);
    // A break arrives behind the else clause, while a condition that turns false falls through
    // into it.
    EMIT_ARG(label_assign, break_label);
}

// for var in range(start, end, step) with a counter on the stack instead of an iterator.
static void compile_for_stmt_optimised_range(compiler_t *comp, zk_parse_node_t pn_var, zk_parse_node_t pn_start,
    zk_parse_node_t pn_end, zk_parse_node_t pn_step, zk_parse_node_t pn_body, zk_parse_node_t pn_else) {
    START_BREAK_CONTINUE_BLOCK
    unsigned top_label = comp_next_label(comp);
    unsigned entry_label = comp_next_label(comp);
    // A constant end is pushed afresh for each comparison; otherwise the end is computed once and
    // stays on the stack below the counter. Each exit from the loop has to drop one or two values
    // accordingly.
    bool end_on_stack = !ZK_PARSE_NODE_IS_SMALL_INT(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    // The first round goes through the test as well, so an empty range such as range(5, 5) does
    // not run the body and leaves the variable unset.
    EMIT_ARG(jump, entry_label);
    EMIT_ARG(label_assign, top_label);
    // The variable gets a copy of the counter, so assigning to it in the body does not change the
    // number of rounds.
    EMIT(dup_top);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    EMIT_ARG(label_assign, continue_label);
    compile_node(comp, pn_step);
    EMIT_ARG(binary_op, ZK_BINARY_OP_INPLACE_ADD);
    EMIT_ARG(label_assign, entry_label);
    if (end_on_stack) {
        // With end and i on the stack this gives end, i, end, i, and after ROT_TWO end, i, i, end.
        // The comparison then computes "i < end" from the upper pair and leaves the lower pair for
        // the next round.
        EMIT(dup_top_two);
        EMIT(rot_two);
    } else {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    }
    // The direction is chosen at compile time, which is why for_range_args insists on a constant
    // step other than 0. range(5, 0, -1) continues while i > 0.
    zk_int_t step = ZK_PARSE_NODE_LEAF_SMALL_INT(pn_step);
    EMIT_ARG(binary_op, step > 0 ? ZK_BINARY_OP_LESS : ZK_BINARY_OP_MORE);
    EMIT_ARG(pop_jump_if, true, top_label);
    END_BREAK_CONTINUE_BLOCK
    unsigned end_label = 0;
    if (!ZK_PARSE_NODE_IS_NULL(pn_else)) {
        // After a normal end the loop values are dropped before the else clause runs, so that it
        // starts with the stack as it was before the loop.
        EMIT(pop_top);
        if (end_on_stack) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        end_label = comp_next_label(comp);
        EMIT_ARG(jump, end_label);
        // Code at break_label is reached with the loop values still present, while the path above
        // has popped them. The emitter's depth is raised again to match the break path.
        EMIT_ARG(adjust_stack_size, 1 + (end_on_stack ? 1 : 0));
    }
    // This label carries no break-from-for flag since there is no iterator frame; the pops that
    // follow clear the counter and the end. Without an else clause the normal exit comes through
    // here too.
    EMIT_ARG(label_assign, break_label);
    EMIT(pop_top);
    if (end_on_stack) {
        EMIT(pop_top);
    }
    if (!ZK_PARSE_NODE_IS_NULL(pn_else)) {
        EMIT_ARG(label_assign, end_label);
    }
}

// Tells whether a for loop has the form "name in range(...)" that can run on a counter, and if so
// extracts the three bounds. The outputs are meaningful only when the result is true; in other
// cases the general loop is used.
static bool for_range_args(pns_t *pns, zk_parse_node_t *pn_start, zk_parse_node_t *pn_end, zk_parse_node_t *pn_step) {
    if (!ZK_PARSE_NODE_IS_ID(pns->nodes[0]) || !IS_KIND(pns->nodes[1], RULE_atom_expr_normal)) {
        return false;
    }
    pns_t *call = PNS(pns->nodes[1]);
    if (!is_id(call->nodes[0], ZK_QSTR_range) || !IS_KIND(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    zk_parse_node_t pn_args = PNS(call->nodes[1])->nodes[0];
    if (ZK_PARSE_NODE_IS_NULL(pn_args)) {
        return false;
    }
    zk_parse_node_t *args;
    size_t n = zk_parse_node_extract_list(&pn_args, RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        // Starred, keyword, generator and := arguments are left to a real call of range.
        if (IS_KIND(args[i], RULE_arglist_star) || IS_KIND(args[i], RULE_arglist_dbl_star) || IS_KIND(args[i], RULE_argument)) {
            return false;
        }
    }
    *pn_start = zk_parse_node_new_small_int(0);
    *pn_step = zk_parse_node_new_small_int(1);
    // range(5) gives start 0, end 5, step 1; range(2, 10) gives 2, 10, 1.
    if (n == 1) {
        *pn_end = args[0];
    } else {
        *pn_start = args[0];
        *pn_end = args[1];
        if (n == 3) {
            // A zero step goes to the real range call, which raises the error at run time. A step
            // that is not constant goes there too, because the comparison depends on its sign.
            if (!ZK_PARSE_NODE_IS_SMALL_INT(args[2]) || ZK_PARSE_NODE_LEAF_SMALL_INT(args[2]) == 0) {
                return false;
            }
            *pn_step = args[2];
        }
    }
    return true;
}

static void compile_for_stmt(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t pn_start, pn_end, pn_step;
    if (for_range_args(pns, &pn_start, &pn_end, &pn_step)) {
        compile_for_stmt_optimised_range(comp, pns->nodes[0], pn_start, pn_end, pn_step, pns->nodes[2], pns->nodes[3]);
        return;
    }
    // The break label gets the for flag on the next line: break_label is assigned behind
    // for_iter_end, so a break must discard the iterator frame itself. continue keeps the frame
    // and has no flag. The local break_label stays without the flag, as label_assign needs the
    // bare number.
    START_BREAK_CONTINUE_BLOCK
    comp->break_label |= ZK_EMIT_BREAK_FROM_FOR;
    unsigned pop_label = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(get_iter, true);
    EMIT_ARG(label_assign, continue_label);
    // When the iterator is exhausted, control goes to pop_label and from there into the else
    // clause; a break jumps past both.
    EMIT_ARG(for_iter, pop_label);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, continue_label);
    EMIT_ARG(label_assign, pop_label);
    EMIT(for_iter_end);
    END_BREAK_CONTINUE_BLOCK
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, break_label);
}

static void compile_try_except(compiler_t *comp, zk_parse_node_t pn_body, size_t n_except, zk_parse_node_t *pn_excepts, zk_parse_node_t pn_else) {
    unsigned l_handler = comp_next_label(comp);
    unsigned l_else = comp_next_label(comp);
    compile_increase_except_level(comp, l_handler, ZK_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    // The body ended without an exception: the block is removed and control goes to the else
    // clause.
    EMIT_ARG(pop_except_jump, l_else, false);
    EMIT_ARG(label_assign, l_handler);
    // The handler starts with the exception on the stack. The except level stays raised until all
    // clauses are done, so a break or return inside a clause unwinds this block as well.
    EMIT(start_except_handler);
    unsigned l_end = comp_next_label(comp);
    for (size_t i = 0; i < n_except; i++) {
        pns_t *pns_except = PNS(pn_excepts[i]);
        qstr qstr_exception_local = 0;
        unsigned l_next = comp_next_label(comp);
        EMIT_ARG(set_source_line, pns_except->source_line);
        if (ZK_PARSE_NODE_IS_NULL(pns_except->nodes[0])) {
            if (i + 1 != n_except) {
                compile_syntax_error(comp, pn_excepts[i], ZK_ERROR_TEXT("default 'except' must be last"));
            }
        } else {
            zk_parse_node_t pn_exception_expr = pns_except->nodes[0];
            if (IS_KIND(pn_exception_expr, RULE_try_stmt_as_name)) {
                pns_t *as_name = PNS(pn_exception_expr);
                if (!ZK_PARSE_NODE_IS_NULL(as_name->nodes[1])) {
                    qstr_exception_local = LEAF_QSTR(as_name->nodes[1]);
                }
                pn_exception_expr = as_name->nodes[0];
            }
            // The match consumes a copy, so the exception is still there for binding to a name,
            // for the next clause or for the re-raise.
            EMIT(dup_top);
            compile_node(comp, pn_exception_expr);
            EMIT_ARG(binary_op, ZK_BINARY_OP_EXCEPTION_MATCH);
            EMIT_ARG(pop_jump_if, false, l_next);
        }
        unsigned l_finally = 0;
        if (qstr_exception_local == 0) {
            // An unnamed clause drops the exception; a named one consumes it through the store.
            // Either way the body starts with the same stack depth.
            EMIT(pop_top);
        } else {
            compile_store_id(comp, qstr_exception_local);
            // The name is unbound after the clause, also when its body raises.
            l_finally = comp_next_label(comp);
            compile_increase_except_level(comp, l_finally, ZK_EMIT_SETUP_BLOCK_FINALLY);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (qstr_exception_local != 0) {
            // On normal completion this None tells END_FINALLY that there is nothing to continue.
            // An exception enters at l_finally with its own value in the same place.
            EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
            EMIT_ARG(label_assign, l_finally);
            // The name is set to None before it is deleted because the body may have deleted it
            // already, and deleting an unbound name would raise.
            EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
            compile_store_id(comp, qstr_exception_local);
            compile_delete_id(comp, qstr_exception_local);
            compile_decrease_except_level(comp);
        }
        EMIT_ARG(pop_except_jump, l_end, true);
        // The next clause starts with the exception still on the stack.
        EMIT_ARG(adjust_stack_size, 1);
        EMIT_ARG(label_assign, l_next);
    }
    // No clause matched: re-raise.
    compile_decrease_except_level(comp);
    EMIT(end_except_handler);
    EMIT_ARG(label_assign, l_else);
    // The else clause lies behind the end of the protected block, so an exception raised in it is
    // not caught by the clauses of the same try.
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_end);
}

static void compile_try_finally(compiler_t *comp, zk_parse_node_t pn_body, size_t n_except, zk_parse_node_t *pn_except, zk_parse_node_t pn_else, zk_parse_node_t pn_finally) {
    unsigned l_finally_block = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally_block, ZK_EMIT_SETUP_BLOCK_FINALLY);
    // Room for the values an unwinding return or jump leaves for the finally block.
    EMIT_ARG(adjust_stack_size, 3);
    // try/except/finally is compiled as a try/except inside a try/finally, so the finally part
    // also covers the handlers and the else clause.
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_except, pn_else);
    }
    EMIT_ARG(adjust_stack_size, -3);
    // Marks normal completion for the END_FINALLY emitted at the end. An exception skips it and
    // enters at the label with its own value instead.
    EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_finally_block);
    EMIT_ARG(adjust_stack_size, 1);
    compile_node(comp, pn_finally);
    EMIT_ARG(adjust_stack_size, -1);
    compile_decrease_except_level(comp);
}

static void compile_try_stmt(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t pn2 = pns->nodes[1];
    if (IS_KIND(pn2, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, ZK_PARSE_NODE_NULL, PNS(pn2)->nodes[0]);
        return;
    }
    if (IS_KIND(pn2, RULE_try_stmt_except_and_more)) {
        pns_t *more = PNS(pn2);
        zk_parse_node_t *excepts;
        size_t n = zk_parse_node_extract_list(&more->nodes[0], RULE_try_stmt_except_list, &excepts);
        // The last child holds the finally clause. Without it the statement is a try/except with
        // an else clause.
        if (ZK_PARSE_NODE_IS_NULL(more->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n, excepts, more->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n, excepts, more->nodes[1], PNS(more->nodes[2])->nodes[0]);
        }
        return;
    }
    zk_parse_node_t *excepts;
    size_t n = zk_parse_node_extract_list(&pns->nodes[1], RULE_try_stmt_except_list, &excepts);
    compile_try_except(comp, pns->nodes[0], n, excepts, ZK_PARSE_NODE_NULL);
}

// Compiles the first manager and calls itself for the rest, so "with a, b:" behaves like two
// nested with statements and b is left before a. With no managers remaining, the body is emitted.
static void compile_with_stmt_helper(compiler_t *comp, size_t n, zk_parse_node_t *nodes, zk_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    unsigned l_end = comp_next_label(comp);
    if (IS_KIND(nodes[0], RULE_with_item)) {
        pns_t *item = PNS(nodes[0]);
        compile_node(comp, item->nodes[0]);
        compile_increase_except_level(comp, l_end, ZK_EMIT_SETUP_BLOCK_WITH);
        // The result of entering the manager is on top after the block is set up, so a failing
        // assignment to the target already counts as inside the with.
        c_assign(comp, item->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        compile_increase_except_level(comp, l_end, ZK_EMIT_SETUP_BLOCK_WITH);
        EMIT(pop_top);
    }
    compile_with_stmt_helper(comp, n - 1, nodes + 1, body);
    EMIT_ARG(with_cleanup, l_end);
    compile_decrease_except_level(comp);
}

static void compile_with_stmt(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t *nodes;
    size_t n = zk_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &nodes);
    compile_with_stmt_helper(comp, n, nodes, pns->nodes[1]);
}

static void compile_async_for_stmt(compiler_t *comp, pns_t *pns) {
    // The four labels are: the iterator has ended, __anext__ or the assignment raised, an item is
    // ready, and the exception is not StopAsyncIteration.
    unsigned l_exhausted = comp_next_label(comp);
    unsigned l_handler = comp_next_label(comp);
    unsigned l_body = comp_next_label(comp);
    unsigned l_other = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(load_method, ZK_QSTR___aiter__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    START_BREAK_CONTINUE_BLOCK
    EMIT_ARG(label_assign, continue_label);
    // The block covers just the await of __anext__ and the assignment. A StopAsyncIteration raised
    // by the loop body is therefore passed on and not taken for the end of the loop.
    compile_increase_except_level(comp, l_handler, ZK_EMIT_SETUP_BLOCK_EXCEPT);
    // The iterator itself must survive each round, because awaiting the method consumes the object
    // it is called on.
    EMIT(dup_top);
    compile_await_object_method(comp, ZK_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    EMIT_ARG(pop_except_jump, l_body, false);
    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);
    EMIT(dup_top);
    // Taken straight from the globals, so local names do not matter and pass 1 needs no entry for
    // it.
    EMIT_ARG(load_global, ZK_QSTR_StopAsyncIteration, ZK_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, ZK_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, l_other);
    EMIT(pop_top);
    EMIT_ARG(pop_except_jump, l_exhausted, true);
    EMIT_ARG(adjust_stack_size, 1);   // the other exception is still on the stack
    EMIT_ARG(label_assign, l_other);
    compile_decrease_except_level(comp);
    EMIT(end_except_handler);
    EMIT_ARG(label_assign, l_body);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, continue_label);
    // Ends the loop's labels before the else clause, which is reached through l_exhausted when the
    // iteration is over.
    END_BREAK_CONTINUE_BLOCK
    EMIT_ARG(label_assign, l_exhausted);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, break_label);
    EMIT(pop_top);   // the async iterator
}

// Nests the managers by recursion as the plain with does, but spells out the protocol in bytecode
// because entering and leaving must be able to suspend. The manager stays on the stack below the
// body, and the exit code separates three cases: normal completion, an exception, and a return or
// jump passing through.
static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, zk_parse_node_t *nodes, zk_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    unsigned l_finally_block = comp_next_label(comp);
    unsigned l_aexit_no_exc = comp_next_label(comp);
    unsigned l_ret_unwind_jump = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    zk_parse_node_t pn_target = ZK_PARSE_NODE_NULL;
    if (IS_KIND(nodes[0], RULE_with_item)) {
        pns_t *item = PNS(nodes[0]);
        compile_node(comp, item->nodes[0]);
        pn_target = item->nodes[1];
    } else {
        compile_node(comp, nodes[0]);
    }
    // One reference is used for __aenter__; the other waits below the body for __aexit__.
    EMIT(dup_top);
    compile_await_object_method(comp, ZK_QSTR___aenter__);
    if (ZK_PARSE_NODE_IS_NULL(pn_target)) {
        EMIT(pop_top);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    compile_increase_except_level(comp, l_finally_block, ZK_EMIT_SETUP_BLOCK_FINALLY);
    EMIT_ARG(adjust_stack_size, 3);
    compile_async_with_stmt_helper(comp, n - 1, nodes + 1, body);
    EMIT_ARG(adjust_stack_size, -3);
    // Normal exit.
    EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    // Turns manager, None into None, manager. The manager is then consumed by the exit call and
    // the None is left for END_FINALLY.
    EMIT(rot_two);
    EMIT_ARG(jump, l_aexit_no_exc);
    // Entered by an exception, a return or an unwind jump.
    EMIT_ARG(label_assign, l_finally_block);
    // The value on top tells the cases apart: an exception matches BaseException, the marker of a
    // return or jump does not. The copy keeps it for later use.
    EMIT(dup_top);
    EMIT_ARG(load_global, ZK_QSTR_BaseException, ZK_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, ZK_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, l_ret_unwind_jump);
    // Exception: await __aexit__(type(exc), exc, None); a true result swallows it.
    EMIT(dup_top);
    // From manager, exc, exc the two rotations give exc, exc, manager. The lowest exc remains for
    // END_FINALLY, the second becomes an argument.
    EMIT(rot_three);
    EMIT(rot_two);
    EMIT_ARG(load_method, ZK_QSTR___aexit__, false);
    // load_method pushed the method and self above the exception. Two rotations bring the
    // exception to the top and give method, self, exc, the layout of a method call.
    EMIT(rot_three);
    EMIT(rot_three);
    EMIT(dup_top);
    // The class of the copy is pushed and swapped below the exception, so the arguments come out
    // as type, value, None.
    EMIT_ARG(attr, ZK_QSTR___class__, ZK_EMIT_ATTR_LOAD);
    EMIT(rot_two);
    EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    EMIT_ARG(call_method, 3, 0, 0);
    compile_await_top(comp);
    // A false result leaves the exception on the stack, and END_FINALLY raises it again. A true
    // one goes on to replace it by None.
    EMIT_ARG(pop_jump_if, false, l_end);
    EMIT(pop_top);
    EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    EMIT_ARG(jump, l_end);
    // Return or unwind jump: the two protocol values above the manager.
    EMIT_ARG(label_assign, l_ret_unwind_jump);
    EMIT_ARG(adjust_stack_size, 2);
    // With manager, value, marker on the stack, two rotations give value, marker, manager. The
    // manager is ready for the exit call, and the pair stays below it so that the return or jump
    // can go on afterwards.
    EMIT(rot_three);
    EMIT(rot_three);
    // No exception: await __aexit__(None, None, None).
    EMIT_ARG(label_assign, l_aexit_no_exc);
    EMIT_ARG(load_method, ZK_QSTR___aexit__, false);
    EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
    EMIT(dup_top);
    EMIT(dup_top);
    EMIT_ARG(call_method, 3, 0, 0);
    compile_await_top(comp);
    EMIT(pop_top);
    // The paths meet with one value (None, an exception or the unwind marker) on top.
    EMIT_ARG(adjust_stack_size, -1);
    EMIT_ARG(label_assign, l_end);
    compile_decrease_except_level(comp);
}

static void compile_async_stmt(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t pn = pns->nodes[0];
    if (IS_KIND(pn, RULE_funcdef)) {
        qstr name = compile_async_funcdef_helper(comp, PNS(pn), comp->scope_cur->emit_options);
        compile_store_id(comp, name);
        return;
    }
    // Only an async def body may use async for / async with.
    if (!(comp->scope_cur->scope_flags & ZK_SCOPE_FLAG_ASYNC)) {
        compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (IS_KIND(pn, RULE_for_stmt)) {
        compile_async_for_stmt(comp, PNS(pn));
    } else {
        zk_parse_node_t *nodes;
        size_t n = zk_parse_node_extract_list(&PNS(pn)->nodes[0], RULE_with_stmt_list, &nodes);
        compile_async_with_stmt_helper(comp, n, nodes, PNS(pn)->nodes[1]);
    }
}

// ---------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------
static void compile_namedexpr_helper(compiler_t *comp, zk_parse_node_t pn_name, zk_parse_node_t pn_expr) {
    // Serves both the := expression and the same form as a call argument. The value stays on the
    // stack as the result of the expression, since only a copy is stored.
    if (!ZK_PARSE_NODE_IS_ID(pn_name)) {
        compile_syntax_error(comp, pn_name, ZK_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr target = LEAF_QSTR(pn_name);
    scope_t *cur = comp->scope_cur;
    if (comp->pass == ZK_PASS_SCOPE && SCOPE_IS_COMP_LIKE(cur->kind)) {
        // Inside a comprehension the name binds in the nearest enclosing non-comprehension scope.
        scope_t *encl = cur->parent;
        // Nested comprehensions are climbed one by one; the loop ends at the latest at the module,
        // which is not of comprehension kind.
        while (SCOPE_IS_COMP_LIKE(encl->kind)) {
            encl = encl->parent;
        }
        zk_emit_common_get_id_for_modification(encl, target);
        id_info_t *id_encl = scope_find(encl, target);
        // When the enclosing scope has declared the name global, the comprehension writes the same
        // global, and no cell is involved.
        if (id_encl->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            scope_find_or_add_id(cur, target, ID_INFO_KIND_GLOBAL_EXPLICIT);
        } else {
            id_info_t *id = scope_find_or_add_id(cur, target, ID_INFO_KIND_UNDECIDED);
            if (SCOPE_IS_FUNC_LIKE(encl->kind)) {
                // The comprehension may have read the name before, as in "[y for x in d if y or (y
                // := x)]". That read made it an implicit global, which compile_declare_nonlocal
                // would refuse, so it is put back to undecided.
                if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                    id->kind = ID_INFO_KIND_UNDECIDED;
                }
                compile_declare_nonlocal(comp, pn_name, id);
            } else {
                compile_declare_global(comp, pn_name, id);
            }
        }
    }
    compile_node(comp, pn_expr);
    EMIT(dup_top);
    compile_store_id(comp, target);
}

// One non-last operand of an "or" (cond true) or "and" (cond false): its value goes to
// l_end when its truth is cond, else it is dropped. An operand that is itself an "and"
// inside "or" (or the reverse) has its terms tested once each: (a and b) or c asks a
// for its truth only once.
static void compile_or_and_operand(compiler_t *comp, zk_parse_node_t pn, bool cond, unsigned l_end) {
    size_t kind = ZK_PARSE_NODE_IS_STRUCT(pn) ? ZK_PARSE_NODE_STRUCT_KIND(PNS(pn)) : 0;
    if (kind == RULE_or_test || kind == RULE_and_test) {
        pns_t *inner = PNS(pn);
        size_t n = NUM_NODES(inner);
        // An "or" within an "or" behaves as one long chain, so each inner operand may deliver the
        // final value itself.
        if ((kind == RULE_or_test) == cond) {
            for (size_t i = 0; i < n; i++) {
                compile_or_and_operand(comp, inner->nodes[i], cond, l_end);
            }
        } else {
            // In "(a and b) or c" a false a means that the group is false: it jumps to l_next and
            // c is tried next. If a is true, b alone decides, and a true b is the value that goes
            // to l_end.
            unsigned l_next = comp_next_label(comp);
            for (size_t i = 0; i + 1 < n; i++) {
                c_if_cond(comp, inner->nodes[i], !cond, l_next);
            }
            compile_or_and_operand(comp, inner->nodes[n - 1], cond, l_end);
            EMIT_ARG(label_assign, l_next);
        }
        return;
    }
    compile_node(comp, pn);
    EMIT_ARG(jump_if_or_pop, cond, l_end);
}

// The result is the deciding operand, not a boolean. In "a or b or c" a true a or b is kept and
// jumps to l_end; the last operand is the result whatever its truth, so it is not tested.
static void compile_or_and_test(compiler_t *comp, pns_t *pns, bool cond) {
    unsigned l_end = comp_next_label(comp);
    size_t n = NUM_NODES(pns);
    for (size_t i = 0; i + 1 < n; i++) {
        compile_or_and_operand(comp, pns->nodes[i], cond, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    EMIT_ARG(label_assign, l_end);
}

// Comparison tokens map to operators by a fixed offset, so both must be numbered in the same
// order. "in" lies outside that run and is handled separately, as are "not in" and "is", which
// have nodes of their own.
static int comp_op_from_node(zk_parse_node_t pn) {
    if (ZK_PARSE_NODE_IS_TOKEN(pn)) {
        size_t tok = ZK_PARSE_NODE_LEAF_ARG(pn);
        if (tok == ZK_TOKEN_KW_IN) {
            return ZK_BINARY_OP_IN;
        }
        return (int)tok - 52;
    }
    if (IS_KIND(pn, RULE_comp_op_not_in)) {
        return ZK_BINARY_OP_NOT_IN;
    }
    // comp_op_is: "is" with an optional "not".
    return ZK_PARSE_NODE_IS_NULL(PNS(pn)->nodes[0]) ? ZK_BINARY_OP_IS : ZK_BINARY_OP_IS_NOT;
}

static void compile_comparison(compiler_t *comp, pns_t *pns) {
    size_t n = NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // Operands and operators alternate, so a single comparison has 3 children and "a < b < c" has
    // 5.
    bool multi = n > 3;
    unsigned l_fail = 0;
    if (multi) {
        l_fail = comp_next_label(comp);
    }
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool last = i + 2 >= n;
        if (!last) {
            // The middle operand is used twice but evaluated once: a, b becomes b, a, b, so after
            // "a < b" a copy of b waits under the result for the next comparison.
            EMIT(dup_top);
            EMIT(rot_three);
        }
        EMIT_ARG(binary_op, comp_op_from_node(pns->nodes[i]));
        if (!last) {
            // A false result ends the chain at once and the operands further right are not
            // evaluated. A true one is popped.
            EMIT_ARG(jump_if_or_pop, false, l_fail);
        }
    }
    if (multi) {
        unsigned l_end = comp_next_label(comp);
        EMIT_ARG(jump, l_end);
        EMIT_ARG(label_assign, l_fail);
        // At l_fail there is one value more than on the normal path, the saved middle operand
        // under the false result. The swap and pop remove it, so both paths end with just the
        // result.
        EMIT_ARG(adjust_stack_size, 1);
        EMIT(rot_two);
        EMIT(pop_top);
        EMIT_ARG(label_assign, l_end);
    }
}

// For rules whose operators are all the same, such as "a | b | c", which is evaluated from the
// left as (a | b) | c.
static void compile_binary_op_list(compiler_t *comp, pns_t *pns, int op) {
    size_t n = NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(binary_op, op);
    }
}

// Operands alternate with operator tokens.
static void compile_binary_op_alternating(compiler_t *comp, pns_t *pns) {
    size_t n = NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        // Works through a fixed offset between the operator tokens and the binary operators, so a
        // change in the order of either list must be matched in the other.
        EMIT_ARG(binary_op, (int)ZK_PARSE_NODE_LEAF_ARG(pns->nodes[i]) - 36);
    }
}

static void compile_factor_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    size_t tok = ZK_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    int op = tok == ZK_TOKEN_OP_PLUS ? ZK_UNARY_OP_POSITIVE : tok == ZK_TOKEN_OP_MINUS ? ZK_UNARY_OP_NEGATIVE : ZK_UNARY_OP_INVERT;
    EMIT_ARG(unary_op, op);
}

static void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    // The parser puts the true value first and the pair of condition and false value second; the
    // condition is nonetheless compiled first.
    pns_t *pns_test_if_else = PNS(pns->nodes[1]);
    unsigned l_fail = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    c_if_cond(comp, pns_test_if_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(label_assign, l_fail);
    // Only one of the two arms runs, but the emitter has already counted the value of the first.
    // Without this the depth would be one too high from here on.
    EMIT_ARG(adjust_stack_size, -1);
    compile_node(comp, pns_test_if_else->nodes[1]);
    EMIT_ARG(label_assign, l_end);
}

static void compile_atom_paren(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t inner = pns->nodes[0];
    if (ZK_PARSE_NODE_IS_NULL(inner)) {
        EMIT_ARG(build, 0, ZK_EMIT_BUILD_TUPLE);
    } else if (IS_KIND(inner, RULE_testlist_comp)) {
        pns_t *tlc = PNS(inner);
        // Both forms use the same rule: (x for x in y) makes a generator, (a, b) a tuple.
        if (is_comprehension_list(tlc)) {
            compile_comprehension(comp, tlc, SCOPE_GEN_EXPR);
        } else {
            compile_generic_tuple(comp, tlc);
        }
    } else {
        compile_node(comp, inner);
    }
}

static void compile_atom_bracket(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t inner = pns->nodes[0];
    if (ZK_PARSE_NODE_IS_NULL(inner)) {
        EMIT_ARG(build, 0, ZK_EMIT_BUILD_LIST);
    } else if (IS_KIND(inner, RULE_testlist_comp)) {
        pns_t *tlc = PNS(inner);
        // As with parentheses, the second child separates "[x for x in y]" from "[a, b]"; a single
        // element such as [a] arrives without a list node.
        if (is_comprehension_list(tlc)) {
            compile_comprehension(comp, tlc, SCOPE_LIST_COMP);
        } else {
            size_t n = NUM_NODES(tlc);
            for (size_t i = 0; i < n; i++) {
                compile_node(comp, tlc->nodes[i]);
            }
            EMIT_ARG(build, n, ZK_EMIT_BUILD_LIST);
        }
    } else {
        compile_node(comp, inner);
        EMIT_ARG(build, 1, ZK_EMIT_BUILD_LIST);
    }
}

static void compile_atom_brace(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t pn = pns->nodes[0];
    if (ZK_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(build, 0, ZK_EMIT_BUILD_MAP);
        return;
    }
    // A dict is created first, with its number of entries as operand, and then filled. A set is
    // built at the end from values collected on the stack.
    if (IS_KIND(pn, RULE_dictorsetmaker_item)) {
        EMIT_ARG(build, 1, ZK_EMIT_BUILD_MAP);
        compile_node(comp, pn);
        EMIT(store_map);
        return;
    }
    if (!IS_KIND(pn, RULE_dictorsetmaker)) {
        compile_node(comp, pn);   // {a}
        EMIT_ARG(build, 1, ZK_EMIT_BUILD_SET);
        return;
    }
    pns_t *maker = PNS(pn);
    zk_parse_node_t first = maker->nodes[0];
    // The first element fixes the kind of the display, and every later one must agree, so {1: 2,
    // 3} and {1, 2: 3} are both errors.
    bool is_dict = IS_KIND(first, RULE_dictorsetmaker_item);
    if (IS_KIND(maker->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    zk_parse_node_t *rest = nullptr;
    size_t n_rest = 0;
    if (IS_KIND(maker->nodes[1], RULE_dictorsetmaker_list)) {
        n_rest = zk_parse_node_extract_list(&PNS(maker->nodes[1])->nodes[0], RULE_dictorsetmaker_list2, &rest);
    }
    size_t n = 1 + n_rest;
    if (is_dict) {
        // For {1: 2, 3: 4} this emits a build for 2 entries, then 2, 1, store_map and 4, 3,
        // store_map.
        EMIT_ARG(build, n, ZK_EMIT_BUILD_MAP);
    }
    for (size_t i = 0; i < n; i++) {
        zk_parse_node_t item = i == 0 ? first : rest[i - 1];
        bool item_is_dict = IS_KIND(item, RULE_dictorsetmaker_item);
        if (is_dict && !item_is_dict) {
            compile_syntax_error(comp, item, ZK_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        if (!is_dict && item_is_dict) {
            compile_syntax_error(comp, item, ZK_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, item);
        if (is_dict) {
            EMIT(store_map);
        }
    }
    if (!is_dict) {
        EMIT_ARG(build, n, ZK_EMIT_BUILD_SET);
    }
}

// Slice parts after the first colon: stop and optional step (start is on the stack).
static void compile_subscript_3_helper(compiler_t *comp, pns_t *pns) {
    zk_parse_node_t pn = pns->nodes[0];
    // "a[1:]": there is no stop, so None takes its place and the slice has two parts.
    if (ZK_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        EMIT_ARG(build, 2, ZK_EMIT_BUILD_SLICE);
    } else if (IS_KIND(pn, RULE_subscript_3c)) {
        // A second colon follows the first directly, so the stop is None. "a[1::2]" builds from 1,
        // None and 2; "a[1::]" has no step either and builds from two parts.
        EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        if (ZK_PARSE_NODE_IS_NULL(PNS(pn)->nodes[0])) {
            EMIT_ARG(build, 2, ZK_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, PNS(pn)->nodes[0]);
            EMIT_ARG(build, 3, ZK_EMIT_BUILD_SLICE);
        }
    } else if (IS_KIND(pn, RULE_subscript_3d)) {
        compile_node(comp, PNS(pn)->nodes[0]);
        // "a[1:5:2]" has both a stop and a step. In "a[1:5:]" the second colon is followed by
        // nothing and the slice has two parts again.
        pns_t *sliceop = PNS(PNS(pn)->nodes[1]);
        if (ZK_PARSE_NODE_IS_NULL(sliceop->nodes[0])) {
            EMIT_ARG(build, 2, ZK_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, sliceop->nodes[0]);
            EMIT_ARG(build, 3, ZK_EMIT_BUILD_SLICE);
        }
    } else {
        compile_node(comp, pn);
        EMIT_ARG(build, 2, ZK_EMIT_BUILD_SLICE);
    }
}

static void compile_yield_expr(compiler_t *comp, pns_t *pns) {
    scope_t *s = comp->scope_cur;
    if (s->kind != SCOPE_FUNCTION && s->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("'yield' outside function"));
        return;
    }
    // One yield anywhere in the body turns the whole function into a generator.
    s->scope_flags |= ZK_SCOPE_FLAG_GENERATOR;
    zk_parse_node_t arg = pns->nodes[0];
    if (ZK_PARSE_NODE_IS_NULL(arg)) {
        EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        EMIT_ARG(yield, ZK_EMIT_YIELD_VALUE);
    } else if (IS_KIND(arg, RULE_yield_arg_from)) {
        if (s->scope_flags & ZK_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, PNS(arg)->nodes[0]);
        // The iterator and an initial None are what YIELD_FROM works on; its result becomes the
        // value of the expression.
        EMIT_ARG(get_iter, false);
        EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        EMIT_ARG(yield, ZK_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(yield, ZK_EMIT_YIELD_VALUE);
    }
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------
static void compile_struct(compiler_t *comp, pns_t *pns) {
    // Stack rule for the cases: a statement leaves the depth as it was, and an expression leaves
    // exactly one value, except for a key: value item, which leaves two. A trailer replaces the
    // object below it by its result.
    switch (ZK_PARSE_NODE_STRUCT_KIND(pns)) {
        case RULE_file_input:
        case RULE_file_input_2:
        case RULE_simple_stmt_2:
        case RULE_suite_block_stmts:
            compile_generic_all_nodes(comp, pns);
            break;
        case RULE_decorated:
            compile_decorated(comp, pns);
            break;
        case RULE_funcdef:
            compile_store_id(comp, compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options));
            break;
        case RULE_expr_stmt:
            compile_expr_stmt(comp, pns);
            break;
        case RULE_testlist_star_expr:
        case RULE_subscriptlist:
        case RULE_testlist:
            compile_generic_tuple(comp, pns);
            break;
        case RULE_del_stmt:
            compile_del_stmt(comp, pns);
            break;
        case RULE_pass_stmt:
            break;
        case RULE_break_stmt:
            compile_break_cont_stmt(comp, pns, true);
            break;
        case RULE_continue_stmt:
            compile_break_cont_stmt(comp, pns, false);
            break;
        case RULE_return_stmt:
            compile_return_stmt(comp, pns);
            break;
        case RULE_yield_stmt:
            compile_node(comp, pns->nodes[0]);
            // The value sent into the generator is not wanted when the yield stands alone as a
            // statement.
            EMIT(pop_top);
            break;
        case RULE_raise_stmt:
            compile_raise_stmt(comp, pns);
            break;
        case RULE_import_name:
            compile_import_name(comp, pns);
            break;
        case RULE_import_from:
            compile_import_from(comp, pns);
            break;
        case RULE_global_stmt:
            compile_global_nonlocal_stmt(comp, pns, true);
            break;
        case RULE_nonlocal_stmt:
            compile_global_nonlocal_stmt(comp, pns, false);
            break;
        case RULE_assert_stmt:
            compile_assert_stmt(comp, pns);
            break;
        case RULE_async_stmt:
            compile_async_stmt(comp, pns);
            break;
        case RULE_if_stmt:
            compile_if_stmt(comp, pns);
            break;
        case RULE_while_stmt:
            compile_while_stmt(comp, pns);
            break;
        case RULE_for_stmt:
            compile_for_stmt(comp, pns);
            break;
        case RULE_try_stmt:
            compile_try_stmt(comp, pns);
            break;
        case RULE_with_stmt:
            compile_with_stmt(comp, pns);
            break;
        case RULE_namedexpr_test:
            compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
            break;
        case RULE_test_if_expr:
            compile_test_if_expr(comp, pns);
            break;
        case RULE_lambdef:
        case RULE_lambdef_nocond:
            compile_lambdef(comp, pns);
            break;
        case RULE_or_test:
            compile_or_and_test(comp, pns, true);
            break;
        case RULE_and_test:
            compile_or_and_test(comp, pns, false);
            break;
        case RULE_not_test_2:
            compile_node(comp, pns->nodes[0]);
            EMIT_ARG(unary_op, ZK_UNARY_OP_NOT);
            break;
        case RULE_comparison:
            compile_comparison(comp, pns);
            break;
        case RULE_star_expr:
            compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("*x must be assignment target"));
            break;
        case RULE_expr:
        case RULE_xor_expr:
        case RULE_and_expr:
            // The operator follows from the rule number by a fixed offset, so the order of these
            // three rules is tied to the order of the operators.
            compile_binary_op_list(comp, pns, (int)ZK_PARSE_NODE_STRUCT_KIND(pns) - 13);
            break;
        case RULE_shift_expr:
        case RULE_arith_expr:
        case RULE_term:
            compile_binary_op_alternating(comp, pns);
            break;
        case RULE_factor_2:
            compile_factor_2(comp, pns);
            break;
        case RULE_power:
            compile_node(comp, pns->nodes[0]);
            compile_node(comp, pns->nodes[1]);
            EMIT_ARG(binary_op, ZK_BINARY_OP_POWER);
            break;
        case RULE_atom_expr_await:
            compile_atom_expr_await(comp, pns);
            break;
        case RULE_atom_expr_normal:
            compile_atom_expr_normal(comp, pns);
            break;
        case RULE_atom_paren:
            compile_atom_paren(comp, pns);
            break;
        case RULE_atom_bracket:
            compile_atom_bracket(comp, pns);
            break;
        case RULE_atom_brace:
            compile_atom_brace(comp, pns);
            break;
        case RULE_trailer_paren:
            compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
            break;
        case RULE_trailer_bracket:
            compile_node(comp, pns->nodes[0]);
            EMIT_ARG(subscr, ZK_EMIT_SUBSCR_LOAD);
            break;
        case RULE_trailer_period:
            EMIT_ARG(attr, LEAF_QSTR(pns->nodes[0]), ZK_EMIT_ATTR_LOAD);
            break;
        case RULE_subscript_2:
            compile_node(comp, pns->nodes[0]);
            compile_subscript_3_helper(comp, PNS(pns->nodes[1]));
            break;
        case RULE_subscript_3:
            // "a[:5]" has no start, so None is pushed where the helper expects one.
            EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
            compile_subscript_3_helper(comp, pns);
            break;
        case RULE_dictorsetmaker_item:
            // Value first, then key: STORE_MAP and STORE_COMP take the key on top.
            compile_node(comp, pns->nodes[1]);
            compile_node(comp, pns->nodes[0]);
            break;
        case RULE_classdef:
            compile_store_id(comp, compile_classdef_helper(comp, pns, comp->scope_cur->emit_options));
            break;
        case RULE_yield_expr:
            compile_yield_expr(comp, pns);
            break;
        case RULE_const_object:
            // The child is not a node but the constant object itself, stored by the parser.
            EMIT_ARG(load_const_obj, (zk_obj_t)pns->nodes[0]);
            break;
        default:
            compile_syntax_error(comp, (zk_parse_node_t)pns, ZK_ERROR_TEXT("invalid syntax"));
            break;
    }
}

static void compile_node(compiler_t *comp, zk_parse_node_t pn) {
    // An absent optional part emits nothing, so callers can pass an else clause or similar without
    // checking for it.
    if (ZK_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    if (ZK_PARSE_NODE_IS_SMALL_INT(pn)) {
        EMIT_ARG(load_const_small_int, ZK_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (ZK_PARSE_NODE_IS_LEAF(pn)) {
        switch (ZK_PARSE_NODE_LEAF_KIND(pn)) {
            case ZK_PARSE_NODE_ID:
                compile_load_id(comp, LEAF_QSTR(pn));
                break;
            case ZK_PARSE_NODE_STRING:
                EMIT_ARG(load_const_str, LEAF_QSTR(pn));
                break;
            default: {
                size_t tok = ZK_PARSE_NODE_LEAF_ARG(pn);
                // These four tokens are values in their own right. A newline token is an empty
                // line of input and is passed over.
                if (tok == ZK_TOKEN_KW_FALSE || tok == ZK_TOKEN_KW_NONE || tok == ZK_TOKEN_KW_TRUE || tok == ZK_TOKEN_ELLIPSIS) {
                    EMIT_ARG(load_const_tok, (int)tok);
                } else if (tok != ZK_TOKEN_NEWLINE) {
                    // Any other token has no value (the grammar does not produce one here).
                    compile_syntax_error(comp, pn, ZK_ERROR_TEXT("invalid syntax"));
                }
                break;
            }
        }
        return;
    }
    // Deeply nested expressions recurse here: keep the C stack in bounds.
    zk_cstack_check();
    pns_t *pns = PNS(pn);
    // Tells the emitter the line for the code that follows. Leaves returned above have none and
    // share the line of the node around them.
    EMIT_ARG(set_source_line, pns->source_line);
    bool had_error = comp->compile_error != ZK_OBJ_NULL;
    compile_struct(comp, pns);
    // An error raised on a leaf takes the line of the innermost node around it.
    if (!had_error && comp->compile_error != ZK_OBJ_NULL && comp->compile_error_line == 0) {
        comp->compile_error_line = pns->source_line;
    }
}

// ---------------------------------------------------------------------------
// Scopes
// ---------------------------------------------------------------------------
// Declares one parameter of a def or lambda (pass 1).
static void compile_scope_func_lambda_param(compiler_t *comp, zk_parse_node_t pn, size_t pn_name, size_t pn_star, size_t pn_dbl_star) {
    scope_t *scope = comp->scope_cur;
    // **kwargs must be the last parameter; its flag is already set when another one follows.
    if (scope->scope_flags & ZK_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, ZK_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr param_name = ZK_QSTRnull;
    uint8_t param_flags = ID_FLAG_IS_PARAM;
    if (ZK_PARSE_NODE_IS_ID(pn) || IS_KIND(pn, pn_name)) {
        param_name = ZK_PARSE_NODE_IS_ID(pn) ? LEAF_QSTR(pn) : LEAF_QSTR(PNS(pn)->nodes[0]);
        // For "def f(a, b=1, *args, c)" this counts 2 positional and 1 keyword-only parameter;
        // args is recorded by a flag instead.
        if (comp->have_star) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    } else if (IS_KIND(pn, pn_star)) {
        if (comp->have_star) {
            compile_syntax_error(comp, pn, ZK_ERROR_TEXT("invalid syntax"));
            return;
        }
        comp->have_star = true;
        zk_parse_node_t pn_arg = PNS(pn)->nodes[0];
        // A bare * has no name: it starts the keyword-only part, but creates no variable and sets
        // no VARARGS flag.
        if (!ZK_PARSE_NODE_IS_NULL(pn_arg)) {
            scope->scope_flags |= ZK_SCOPE_FLAG_VARARGS;
            param_flags |= ID_FLAG_IS_STAR_PARAM;
            param_name = ZK_PARSE_NODE_IS_ID(pn_arg) ? LEAF_QSTR(pn_arg) : LEAF_QSTR(PNS(pn_arg)->nodes[0]);
        }
    } else if (IS_KIND(pn, pn_dbl_star)) {
        scope->scope_flags |= ZK_SCOPE_FLAG_VARKEYWORDS;
        param_flags |= ID_FLAG_IS_DBL_STAR_PARAM;
        param_name = LEAF_QSTR(PNS(pn)->nodes[0]);
    } else {
        compile_syntax_error(comp, pn, ZK_ERROR_TEXT("invalid syntax"));
        return;
    }
    if (param_name != ZK_QSTRnull) {
        id_info_t *id = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_UNDECIDED);
        // A new entry is undecided, so any other kind means that the name was declared earlier in
        // the same list.
        if (id->kind != ID_INFO_KIND_UNDECIDED) {
            compile_syntax_error(comp, pn, ZK_ERROR_TEXT("argument name reused"));
            return;
        }
        id->kind = ID_INFO_KIND_LOCAL;
        id->flags = param_flags;
    }
}

static void compile_scope_func_param(compiler_t *comp, zk_parse_node_t pn) {
    compile_scope_func_lambda_param(comp, pn, RULE_typedargslist_name, RULE_typedargslist_star, RULE_typedargslist_dbl_star);
}

static void compile_scope_lambda_param(compiler_t *comp, zk_parse_node_t pn) {
    compile_scope_func_lambda_param(comp, pn, RULE_varargslist_name, RULE_varargslist_star, RULE_varargslist_dbl_star);
}

// Runs one pass over one scope, starting from fresh labels and levels. The result matters for the
// emit pass: false asks for another round. When an error is recorded the result has no meaning,
// and callers must look at compile_error.
static bool compile_scope(compiler_t *comp, scope_t *scope, int pass) {
    comp->pass = (uint8_t)pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->cur_except_level = 0;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;
    comp->break_continue_except_level = 0;
    // Set to zero in the first pass only, so the later passes keep the maximum found so far.
    if (pass == ZK_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    zk_emit_bc_start_pass(comp->emit, pass, scope);

    zk_parse_node_t pn = (zk_parse_node_t)scope->pn;
    if (scope->kind == SCOPE_MODULE) {
        // For an eval input the value of the expression is returned; a file input returns None.
        if (IS_KIND(pn, RULE_eval_input)) {
            compile_node(comp, PNS(pn)->nodes[0]);
        } else {
            compile_node(comp, pn);
            EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else if (scope->kind == SCOPE_FUNCTION) {
        pns_t *pns = PNS(pn);
        if (pass == ZK_PASS_SCOPE) {
            comp->have_star = false;
            apply_to_single_or_list(comp, pns->nodes[1], RULE_typedargslist, compile_scope_func_param);
            // With broken parameters the body is not walked, since its names could not be resolved
            // properly.
            if (comp->compile_error != ZK_OBJ_NULL) {
                return false;
            }
        }
        // The return annotation (nodes[2]) is never evaluated.
        compile_node(comp, pns->nodes[3]);
        // Emitted even if the body ends with a return of its own; it serves the paths that run off
        // the end.
        EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        EMIT(return_value);
    } else if (scope->kind == SCOPE_LAMBDA) {
        pns_t *pns = PNS(pn);
        EMIT_ARG(set_source_line, pns->source_line);
        if (pass == ZK_PASS_SCOPE) {
            comp->have_star = false;
            apply_to_single_or_list(comp, pns->nodes[0], RULE_varargslist, compile_scope_lambda_param);
            if (comp->compile_error != ZK_OBJ_NULL) {
                return false;
            }
        }
        compile_node(comp, pns->nodes[1]);
        // In a lambda that contains a yield, the value of the expression is dropped and the
        // generator finishes with None.
        if (scope->scope_flags & ZK_SCOPE_FLAG_GENERATOR) {
            EMIT(pop_top);
            EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else if (scope->kind == SCOPE_CLASS) {
        pns_t *pns = PNS(pn);
        if (pass == ZK_PASS_SCOPE) {
            // Registered before the body is seen, so that a method using super() or __class__
            // finds it and turns it into a cell.
            scope_find_or_add_id(scope, ZK_QSTR___class__, ID_INFO_KIND_LOCAL);
        }
        EMIT_ARG(set_source_line, pns->source_line);
        // The class body first records the defining module's name and its own name as attributes
        // of the class.
        compile_load_id(comp, ZK_QSTR___name__);
        compile_store_id(comp, ZK_QSTR___module__);
        EMIT_ARG(load_const_str, scope->simple_name);
        compile_store_id(comp, ZK_QSTR___qualname__);
        compile_node(comp, pns->nodes[2]);
        id_info_t *id = scope_find(scope, ZK_QSTR___class__);
        // Still a plain local after pass 1 means that no method refers to __class__, so the
        // builder gets None and has no cell to fill.
        if (id == nullptr || id->kind == ID_INFO_KIND_LOCAL) {
            EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        } else {
            // Hand the __class__ cell itself to the class builder, which fills it.
            EMIT_ARG(load_local, ZK_QSTR___class__, id->local_num, ZK_EMIT_IDOP_LOCAL_FAST);
        }
        EMIT(return_value);
    } else {
        // Comprehensions: the single argument is the iterator over the outermost iterable.
        pns_t *pns = PNS(pn);
        pns_t *pns_comp_for = PNS(pns->nodes[1]);
        if (pass == ZK_PASS_SCOPE) {
            // The argument is stored under ZK_QSTR_, which is not a name the source can write, so
            // it cannot clash with a variable of the comprehension.
            id_info_t *id = scope_find_or_add_id(scope, ZK_QSTR_, ID_INFO_KIND_LOCAL);
            id->flags = ID_FLAG_IS_PARAM;
            scope->num_pos_args = 1;
        }
        EMIT_ARG(set_source_line, pns->source_line);
        if (scope->kind == SCOPE_LIST_COMP) {
            // The collection is created below the iterator frame and stays there. When the loops
            // are done it is the value left on the stack and is returned as the result.
            EMIT_ARG(build, 0, ZK_EMIT_BUILD_LIST);
        } else if (scope->kind == SCOPE_DICT_COMP) {
            EMIT_ARG(build, 0, ZK_EMIT_BUILD_MAP);
        } else if (scope->kind == SCOPE_SET_COMP) {
            EMIT_ARG(build, 0, ZK_EMIT_BUILD_SET);
        }
        if (scope->kind == SCOPE_GEN_EXPR) {
            // A 4-slot iterator frame around the argument, which already is an iterator.
            EMIT(load_null);
            compile_load_id(comp, ZK_QSTR_);
            EMIT(load_null);
            EMIT(load_null);
        } else {
            compile_load_id(comp, ZK_QSTR_);
            EMIT_ARG(get_iter, true);
        }
        compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
        if (scope->kind == SCOPE_GEN_EXPR) {
            // A generator has no collection to return, so it ends with None.
            EMIT_ARG(load_const_tok, ZK_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    }
    if (comp->compile_error != ZK_OBJ_NULL) {
        // The walk may have stopped half-way: nothing of this pass is kept.
        return true;
    }
    // Each block opened in this scope must have been closed again. After an error this would not
    // hold, which is why the check comes behind the return above.
    zk_assert(comp->cur_except_level == 0);
    return zk_emit_bc_end_pass(comp->emit);
}

// Final slot numbers: parameters and locals, then cells, with free variables first.
static void scope_compute_things(scope_t *scope) {
    // *args goes after all other parameters except **kwargs.
    if (scope->scope_flags & ZK_SCOPE_FLAG_VARARGS) {
        id_info_t *last_plain_param = nullptr;
        // Searching from the end finds the last parameter with no flag besides IS_PARAM, so
        // **kwargs is skipped. In "def f(a, *args, b)" args and b change places, giving a = 0, b =
        // 1, args = 2. If *args already follows the plain parameters, it is met first and nothing
        // is swapped.
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (last_plain_param != nullptr) {
                    id_info_t tmp = *id;
                    *id = *last_plain_param;
                    *last_plain_param = tmp;
                }
                break;
            } else if (last_plain_param == nullptr && id->flags == ID_FLAG_IS_PARAM) {
                last_plain_param = id;
            }
        }
    }
    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        // As a plain local, __class__ is used by no method and needs no slot. Once captured it is
        // a cell and gets its number in the next loop.
        if (scope->kind == SCOPE_CLASS && id->qst == ZK_QSTR___class__) {
            continue;
        }
        // The search for enclosing variables is over, so a name still unresolved inside a function
        // can only be a global, and later passes need not consider other places.
        if (SCOPE_IS_FUNC_LIKE(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // Parameters keep their leading slots even when captured, because the arguments arrive
        // there.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        // Cells that are not parameters come after all locals. With parameters a and b, a local c
        // and a captured d, the slots are 0, 1, 2 and 3.
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }
    if (scope->parent == nullptr) {
        return;
    }
    // Free variables are numbered in the order of the parent's identifiers and passed as
    // hidden leading positional arguments.
    size_t num_free = 0;
    scope_t *parent = scope->parent;
    // Same loop order as in close_over_variables_etc, which loads the cells in this sequence. The
    // two must stay in step.
    for (size_t i = 0; i < parent->id_info_len; i++) {
        id_info_t *pid = &parent->id_info[i];
        if (pid->kind == ID_INFO_KIND_CELL || pid->kind == ID_INFO_KIND_FREE) {
            for (size_t j = 0; j < scope->id_info_len; j++) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    id->local_num = (uint16_t)num_free++;
                    break;
                }
            }
        }
    }
    // The cells come in front of the real arguments, so all other slots move up. With two free
    // variables a parameter in slot 0 goes to slot 2, and a function of one argument has
    // num_pos_args 3.
    if (num_free > 0) {
        for (size_t i = 0; i < scope->id_info_len; i++) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                id->local_num += (uint16_t)num_free;
            }
        }
        scope->num_pos_args += (uint16_t)num_free;
        scope->num_locals += (uint16_t)num_free;
    }
}

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------
static void compiler_free_all(compiler_t *comp, zk_parse_tree_t *parse_tree) {
    // Called on success, after a compile error and after an exception, so the emitter may not
    // exist yet. The scopes are freed here, so whatever is needed from them must be read before
    // the call.
    if (comp->emit != nullptr) {
        zk_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    zk_parse_tree_clear(parse_tree);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        // Read first, because the scope is gone after scope_free.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    comp->scope_tail = nullptr;
    zk_emit_common_deinit(&comp->emit_common);
}

// Runs every pass of every scope; records the first error in comp.
static scope_t *compile_all_passes(compiler_t *comp, zk_parse_tree_t *parse_tree, uint16_t emit_opt) {
    // The module scope is the first in the list and the only one without a parent.
    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, 0, emit_opt);
    comp->emit = zk_emit_bc_new(&comp->emit_common);

    // Pass 1 of every scope; the list grows as definitions are found.
    size_t max_num_labels = 0;
    // The condition is checked after the body has run, so scopes appended by the current pass are
    // visited in the same loop.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == ZK_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, ZK_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; i++) {
            id_info_t *id = &s->id_info[i];
            // The parents come earlier in the list and have finished pass 1, so their bindings are
            // complete when this scope's unresolved names are looked up in them.
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, id);
            }
        }
        // The emitter is shared by all scopes, so its label table has to fit the scope with the
        // most labels.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    if (comp->compile_error != ZK_OBJ_NULL) {
        return module_scope;
    }
    // Slots are assigned after pass 1 of all scopes, because a nested function found late can
    // still turn a local of an outer one into a cell.
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        scope_compute_things(s);
    }
    zk_emit_bc_set_max_num_labels(comp->emit, max_num_labels);

    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == ZK_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, ZK_PASS_STACK_SIZE);
        if (comp->compile_error != ZK_OBJ_NULL) {
            break;
        }
        compile_scope(comp, s, ZK_PASS_CODE_SIZE);
        if (comp->compile_error != ZK_OBJ_NULL) {
            break;
        }
        // Repeated until the emitter reports that the code is final, or an error turns up.
        while (!compile_scope(comp, s, ZK_PASS_EMIT) && comp->compile_error == ZK_OBJ_NULL) {
        }
        // No later scope looks at this one's identifiers again.
        m_free(s->id_info);
        // Compiling a parent reads the identifiers of its children, to see which cells they need,
        // but not the other way round. Since parents come first in the list, a scope's table can
        // go as soon as its own code is done.
        s->id_info = nullptr;
        s->id_info_len = 0;
        s->id_info_alloc = 0;
    }
    return module_scope;
}

void zk_compile_to_raw_code(zk_parse_tree_t *parse_tree, qstr source_file, bool is_repl, zk_compiled_module_t *cm) {
    compiler_t comp_state;
    memset(&comp_state, 0, sizeof(comp_state));
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->compile_error = ZK_OBJ_NULL;
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;

    // Covers the walk itself, during which memory may run out or nesting may get too deep; without
    // it the scopes and the emitter would not be released. Recorded syntax errors do not come this
    // way and are handled below.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        // An exception (MemoryError, deep recursion) while compiling: release and re-raise.
        compiler_free_all(comp, parse_tree);
        nlr_jump(nlr.ret_val);
    }
    zk_emit_common_init(&comp->emit_common, source_file);
    scope_t *module_scope = compile_all_passes(comp, parse_tree, ZK_EMIT_OPT_NONE);
    nlr_pop();

    if (comp->compile_error != ZK_OBJ_NULL) {
        zk_obj_t exc = comp->compile_error;
        scope_t *cur = comp->scope_cur != nullptr ? comp->scope_cur : module_scope;
        size_t line = comp->compile_error_line;
        if (line == 0 && ZK_PARSE_NODE_IS_STRUCT((zk_parse_node_t)cur->pn)) {
            line = PNS(cur->pn)->source_line;
        }
        if (line == 0) {
            line = 1;
        }
        // Taken before compiler_free_all, which frees the scope that cur points to.
        qstr block = cur->simple_name;
        compiler_free_all(comp, parse_tree);
        zk_obj_exception_add_traceback(exc, source_file, line, block);
        nlr_raise(exc);
    }

    // Module tables: qstrs by index, then the constant objects, in one block.
    size_t n_qstr = comp->emit_common.qstr_map.used;
    size_t n_obj = comp->emit_common.const_obj_list.len;
    // Rounds the qstr part up to a multiple of the object size so that the objects behind it are
    // aligned. With 2-byte qstrs and 8-byte objects, 3 qstrs take 6 bytes and are padded to 8. The
    // size of an object must be a power of two.
    size_t qstr_bytes = (n_qstr * sizeof(qstr_short_t) + sizeof(zk_obj_t) - 1) & ~(sizeof(zk_obj_t) - 1);
    byte *tables = (byte *)m_malloc(qstr_bytes + n_obj * sizeof(zk_obj_t));
    qstr_short_t *qstr_table = (qstr_short_t *)tables;
    zk_obj_t *obj_table = (zk_obj_t *)(tables + qstr_bytes);
    zk_map_t *qmap = &comp->emit_common.qstr_map;
    // The map goes from qstr to index, while bytecode needs the reverse. Each filled slot writes
    // its key at the position given by its value; the order of the map slots does not matter.
    for (size_t i = 0; i < qmap->alloc; i++) {
        if (zk_map_slot_is_filled(qmap, i)) {
            qstr_table[ZK_OBJ_SMALL_INT_VALUE(qmap->table[i].value)] = (qstr_short_t)ZK_OBJ_QSTR_VALUE(qmap->table[i].key);
        }
    }
    if (n_obj > 0) {
        memcpy(obj_table, comp->emit_common.const_obj_list.items, n_obj * sizeof(zk_obj_t));
    }
    if (comp->emit_common.const_obj_list.items != nullptr) {
        m_free(comp->emit_common.const_obj_list.items);
        // Cleared after the copy so that the clean-up in compiler_free_all does not meet a freed
        // list.
        comp->emit_common.const_obj_list.items = nullptr;
    }
    // Fetched while the module scope still exists; the raw code itself lives on in the result.
    const zk_raw_code_t *rc = module_scope->raw_code;
    compiler_free_all(comp, parse_tree);

    // The caller must have set cm->context beforehand. The tables are attached only after
    // everything has succeeded, so a failed compile leaves the context as it was.
    cm->context->constants.qstr_table = qstr_table;
    cm->context->constants.obj_table = obj_table;
    cm->rc = rc;
    cm->n_qstr = n_qstr;
    cm->n_obj = n_obj;
}

zk_obj_t zk_compile(zk_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    zk_module_context_t *context = m_new_obj(zk_module_context_t);
    context->module.base.type = &zk_type_module;
    // The compiled code will run with the globals that are current now, so the caller has to
    // install the right module dict before calling.
    context->module.globals = zk_globals_get();
    context->constants.qstr_table = nullptr;
    context->constants.obj_table = nullptr;
    zk_compiled_module_t cm;
    cm.context = context;
    cm.rc = nullptr;
    zk_compile_to_raw_code(parse_tree, source_file, is_repl, &cm);
    if (zk_compile_show_bytecode) {
        zk_bytecode_print(&zk_plat_print, cm.rc, &context->constants);
    }
    // Nothing has been executed yet: calling the returned function runs the module body. It takes
    // no defaults, hence the null.
    return zk_make_function_from_proto_fun(cm.rc, context, nullptr);
}
