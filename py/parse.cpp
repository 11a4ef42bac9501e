// Table-driven, non-recursive parser: an explicit rule stack and result stack, struct
// nodes carved from chunks, and tree simplification (pass-through rules, constant
// folding, constant tuples, const() names) while nodes are built.
#include "py/parse.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/objmodule.h"

// ---- grammar tables, built from py/grammar.h ----

#define RULE_ACT_ARG_MASK (0x0f)
// An action byte holds an argument count or list kind in its low four bits, the rule kind in the
// next two and two flags on top: and_ident(2) is 0x20 | 2 | 0x40 = 0x62. RULE_ACT_LIST has both
// kind bits set, so kinds must be compared after masking, not tested as single bits.
#define RULE_ACT_KIND_MASK (0x30)
#define RULE_ACT_ALLOW_IDENT (0x40)
#define RULE_ACT_ADD_BLANK (0x80)
#define RULE_ACT_OR (0x10)
#define RULE_ACT_AND (0x20)
#define RULE_ACT_LIST (0x30)

// A rule argument is 16 bits: the kind in the top four, a token kind or rule number in the low
// twelve. Rule 5 is 0x2005 when required and 0x3005 when optional.
#define RULE_ARG_KIND_MASK (0xf000)
#define RULE_ARG_ARG_MASK (0x0fff)
#define RULE_ARG_TOK (0x1000)
#define RULE_ARG_RULE (0x2000)
#define RULE_ARG_OPT_RULE (0x3000)

// List kinds are told apart by their argument count.
#define RULE_LIST_PLAIN (1)
// These values also act as masks in the main loop, where i & 1 & n picks the argument: n = 1 or 3
// alternates between item and separator, while n = 2 gives 0 each time. Renumbering them would
// break that.
#define RULE_LIST_ONE_OR_MORE (2)
#define RULE_LIST_WITH_END (3)

// These short names exist just for the grammar include below and are undefined right after it,
// because words like list would clash with ordinary code.
#define or_(n) (RULE_ACT_OR | (n))
#define and_(n) (RULE_ACT_AND | (n))
#define and_ident(n) (RULE_ACT_AND | (n) | RULE_ACT_ALLOW_IDENT)
#define and_blank(n) (RULE_ACT_AND | (n) | RULE_ACT_ADD_BLANK)
#define one_or_more (RULE_ACT_LIST | RULE_LIST_ONE_OR_MORE)
#define list (RULE_ACT_LIST | RULE_LIST_PLAIN)
#define list_with_end (RULE_ACT_LIST | RULE_LIST_WITH_END)

// Indexed by rule number, so the RULE_ numbering must follow the same order: the DEF_RULE entries,
// then const_object, then the DEF_RULE_NC entries. The assertion further down checks the count,
// not the order.
static constexpr uint8_t rule_act_table[] = {
#define DEF_RULE(r_, kind, ...) kind,
#define DEF_RULE_NC(r_, kind, ...)
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
    0,   // const_object: never parsed
#define DEF_RULE(r_, kind, ...)
#define DEF_RULE_NC(r_, kind, ...) kind,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};

#undef or_
#undef and_
#undef and_ident
#undef and_blank
#undef one_or_more
#undef list
#undef list_with_end

#define tok(t) (RULE_ARG_TOK | ZK_TOKEN_##t)
#define rule(r) (RULE_ARG_RULE | RULE_##r)
#define opt_rule(r) (RULE_ARG_OPT_RULE | RULE_##r)

// The arguments of all rules laid end to end, in the same rule order as rule_act_table.
// const_object adds nothing here, which agrees with its action of 0, as that counts as zero
// arguments.
static constexpr uint16_t rule_arg_combined_table[] = {
#define DEF_RULE(r_, kind, ...) __VA_ARGS__,
#define DEF_RULE_NC(r_, kind, ...)
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
#define DEF_RULE(r_, kind, ...)
#define DEF_RULE_NC(r_, kind, ...) __VA_ARGS__,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
};

#undef tok
#undef rule
#undef opt_rule

static_assert(ZK_ARRAY_SIZE(rule_act_table) == RULE_NUMBER_OF);
// A grammar change that adds or removes arguments has to update this figure, which also prompts a
// look at the offset limits below.
static_assert(ZK_ARRAY_SIZE(rule_arg_combined_table) == 452);

// How many table slots a rule takes up, which for lists is not the number in the low bits:
// one_or_more stores just its item, the other two kinds store item and separator. So
// list_with_end, with low bits of 3, takes 2 slots.
static constexpr size_t rule_num_args(uint8_t act) {
    if ((act & RULE_ACT_KIND_MASK) == RULE_ACT_LIST) {
        return (act & RULE_ACT_ARG_MASK) == RULE_LIST_ONE_OR_MORE ? 1 : 2;
    }
    return act & RULE_ACT_ARG_MASK;
}

// One byte per rule instead of two; the lost ninth bit is recovered from the rule number. ok
// carries the result of the build-time checks to the static_assert.
struct rule_offsets_t {
    uint8_t v[RULE_NUMBER_OF];
    bool ok;
};

// Low 8 bits of each rule's first argument index; rules from 100 on add 256.
static consteval rule_offsets_t make_rule_arg_offsets() {
    rule_offsets_t r = {};
    size_t off = 0;
    r.ok = true;
    for (size_t i = 0; i < RULE_NUMBER_OF; ++i) {
        // Below rule 100 an offset must fit in 0..255, and from rule 100 on it must lie in
        // 256..511; otherwise the rule number could not stand in for the ninth bit.
        if ((i < 100 && off > 255) || (i >= 100 && (off < 256 || off > 511))) {
            r.ok = false;
        }
        // An offset of 300 is stored as 44, and get_rule_arg turns it back with 44 | 0x100 = 300.
        r.v[i] = (uint8_t)(off & 0xff);
        off += rule_num_args(rule_act_table[i]);
    }
    // The running sum must end exactly at the table's end. A rule whose declared count differs
    // from the arguments it lists would shift every later rule, and is normally caught here at
    // build time.
    if (off != ZK_ARRAY_SIZE(rule_arg_combined_table)) {
        r.ok = false;
    }
    return r;
}
static constexpr rule_offsets_t rule_arg_offset_table = make_rule_arg_offsets();
static_assert(rule_arg_offset_table.ok, "rule argument offsets must fit the 8-bit table with the 256 step at rule 100");

static inline const uint16_t *get_rule_arg(uint8_t r_id) {
    size_t off = rule_arg_offset_table.v[r_id];
    // The 100 here and the one in make_rule_arg_offsets must change together.
    if (r_id >= 100) {
        off |= 0x100;
    }
    return &rule_arg_combined_table[off];
}

// ---- parser state ----

typedef struct _rule_stack_t {
    size_t src_line : (8 * sizeof(size_t) - 8);   // lines above 2^24 - 1 are truncated
    // Eight bits, matching the uint8_t rule numbers used throughout, so the grammar cannot grow
    // past 256 rules without widening this.
    size_t rule_id : 8;
    // The argument to try when the rule is taken up again. A parent is pushed with its child's
    // index plus one, so on return i - 1 is the child that has just succeeded or failed.
    size_t arg_i;
} rule_stack_t;

// All state of one parse, kept in zk_parse's frame. Rules waiting to continue sit on the rule
// stack and finished nodes on the result stack; a rule that completes replaces its children on the
// result stack with one node.
typedef struct _parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    zk_parse_node_t *result_stack;

    zk_lexer_t *lexer;
    // Its chunk list holds the retired chunks. The chunk being filled is not on it until
    // parser_retire_cur_chunk links it in.
    zk_parse_tree_t tree;
    // While a chunk is current its union_ holds the used count; once it is retired the same place
    // holds the link to the next chunk.
    zk_parse_chunk_t *cur_chunk;
    zk_parse_input_kind_t input_kind;

    // Names declared with const() so far, mapped to their values. push_result_token reads it and
    // fold_const_decl fills it, so a name is replaced just in the text that follows its
    // declaration.
    zk_map_t consts;
} parser_t;

// Frees the lexer when an exception leaves zk_parse.
typedef struct _lexer_cleanup_t {
    nlr_jump_callback_node_t node;
    zk_lexer_t *lex;
} lexer_cleanup_t;

// ctx is the whole lexer_cleanup_t, registered through its node member, so the lexer pointer is
// reached by a cast.
static void lexer_cleanup(void *ctx) {
    zk_lexer_free(((lexer_cleanup_t *)ctx)->lex);
}

// Hands out num_bytes from the current chunk. Nodes point to each other by raw address, so a chunk
// may grow or shrink but must not move.
static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    zk_parse_chunk_t *chunk = parser->cur_chunk;

    // With alloc 128 and used 120, a request for 16 needs 136 bytes. If the chunk can grow in
    // place, alloc becomes 144 and used ends at 136; if not, the chunk is retired and a new one is
    // started.
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow in place if possible, else shrink to the used part and retire the chunk.
        zk_parse_chunk_t *grown = (zk_parse_chunk_t *)m_realloc_maybe(chunk,
            sizeof(zk_parse_chunk_t) + chunk->alloc + num_bytes, false);
        if (grown == nullptr) {
            (void)m_realloc_maybe(chunk, sizeof(zk_parse_chunk_t) + chunk->union_.used, false);
            // alloc takes over the used count before next is written, because both share union_.
            // zk_parse_tree_clear later needs alloc to give the size to free.
            chunk->alloc = chunk->union_.used;
            chunk->union_.next = parser->tree.chunk;
            parser->tree.chunk = chunk;
            chunk = nullptr;
            parser->cur_chunk = nullptr;
        } else {
            // The chunk kept its address, so the local pointer and all nodes inside it stay valid.
            chunk->alloc += num_bytes;
        }
    }

    if (chunk == nullptr) {
        // A node larger than the usual chunk size gets a chunk of exactly its own size.
        size_t alloc = num_bytes > ZARNIK_ALLOC_PARSE_CHUNK_INIT ? num_bytes : ZARNIK_ALLOC_PARSE_CHUNK_INIT;
        chunk = (zk_parse_chunk_t *)m_malloc(sizeof(zk_parse_chunk_t) + alloc);
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }

    // The bytes are handed out as they are, so the caller has to fill in the header and each
    // child.
    byte *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// Trims the current chunk and links it into the tree. It must run before the tree is returned or
// cleared, or this chunk would be missed; with no current chunk it does nothing, so a second call
// does no harm.
static void parser_retire_cur_chunk(parser_t *parser) {
    zk_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr) {
        (void)m_realloc_maybe(chunk, sizeof(zk_parse_chunk_t) + chunk->union_.used, false);
        chunk->alloc = chunk->union_.used;
        chunk->union_.next = parser->tree.chunk;
        parser->tree.chunk = chunk;
        parser->cur_chunk = nullptr;
    }
}

// The parser's stacks double when full (so deep nesting costs linear time), and the rule
// stack has a limit: nesting beyond it could not be compiled anyway.
#define ZK_PARSE_MAX_RULE_DEPTH (20000)

static void push_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        // The limit is tested just when the stack is full, so the real maximum is the first
        // capacity at or above 20000. A stack that doubles from 16384 to 32768 fails on the push
        // after 32768 entries.
        if (parser->rule_stack_alloc >= ZK_PARSE_MAX_RULE_DEPTH) {
            zk_raise_msg(&zk_type_SyntaxError, ZK_ERROR_TEXT("too deeply nested"));
        }
        // Small stacks grow by the fixed increment, larger ones by their own size: a capacity of
        // 100 becomes 200 when the increment is 100 or less.
        size_t grow = parser->rule_stack_alloc < ZARNIK_ALLOC_PARSE_RULE_INC ? ZARNIK_ALLOC_PARSE_RULE_INC : parser->rule_stack_alloc;
        parser->rule_stack = m_renew(rule_stack_t, parser->rule_stack, parser->rule_stack_alloc,
            parser->rule_stack_alloc + grow);
        parser->rule_stack_alloc += grow;
    }
    // The entry's address is taken after any growth, since m_renew may have moved the array.
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

// Starts a child rule at its first argument, stamped with the line of the token now waiting. The
// kind bits are masked off, so required and optional rules start alike; the parent tells them
// apart if the child fails.
static void push_rule_from_arg(parser_t *parser, size_t arg) {
    push_rule(parser, parser->lexer->tok_line, (uint8_t)(arg & RULE_ARG_ARG_MASK), 0);
}

// Needs a non-empty stack, which the main loop checks first. The entry is removed, so a rule that
// has to continue after a child must push itself again.
static uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    parser->rule_stack_top -= 1;
    uint8_t rule_id = (uint8_t)parser->rule_stack[parser->rule_stack_top].rule_id;
    *arg_i = parser->rule_stack[parser->rule_stack_top].arg_i;
    *src_line = parser->rule_stack[parser->rule_stack_top].src_line;
    return rule_id;
}

// n = 0 is the rule that will continue next, normally the parent of the node being built. The
// caller must know that more than n rules are pending.
static uint8_t peek_rule(parser_t *parser, size_t n) {
    return (uint8_t)parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

// pn may be the null node, which holds the place of an optional child that was absent. Unlike the
// rule stack, this one has no depth limit of its own.
static void push_result_node(parser_t *parser, zk_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        size_t grow = parser->result_stack_alloc < ZARNIK_ALLOC_PARSE_RESULT_INC ? ZARNIK_ALLOC_PARSE_RESULT_INC : parser->result_stack_alloc;
        parser->result_stack = m_renew(zk_parse_node_t, parser->result_stack, parser->result_stack_alloc,
            zk_size_add(parser->result_stack_alloc, grow));
        parser->result_stack_alloc += grow;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static zk_parse_node_t pop_result(parser_t *parser) {
    return parser->result_stack[--parser->result_stack_top];
}

// Positions count down from the top, so with num_args children the last is at 0 and the first at
// num_args - 1.
static zk_parse_node_t peek_result(parser_t *parser, size_t pos) {
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// Pops a node that is being folded away; a one-child struct node that was the last
// allocation of the current chunk gives its bytes back.
static zk_parse_node_t pop_result_reclaim(parser_t *parser) {
    zk_parse_node_t pn = pop_result(parser);
    zk_parse_chunk_t *chunk = parser->cur_chunk;
    if (ZK_PARSE_NODE_IS_STRUCT(pn) && chunk != nullptr) {
        zk_parse_node_struct_t *pns = (zk_parse_node_struct_t *)pn;
        size_t size = sizeof(zk_parse_node_struct_t) + sizeof(zk_parse_node_t) * ZK_PARSE_NODE_STRUCT_NUM_NODES(pns);
        // Just a node that ends exactly at the used mark can be given back: one of 12 bytes at
        // offset 88 with used at 100 brings used down to 88. Operands are popped last first, so
        // neighbouring constants can be released one after another.
        if ((byte *)pns + size == chunk->data + chunk->union_.used) {
            // The bytes are not erased, so the node can still be read until the next parser_alloc.
            chunk->union_.used -= size;
        }
    }
    return pn;
}

static zk_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, zk_obj_t obj) {
    zk_parse_node_struct_t *pn = (zk_parse_node_struct_t *)parser_alloc(parser,
        sizeof(zk_parse_node_struct_t) + sizeof(zk_parse_node_t));
    pn->source_line = (uint32_t)src_line;
    // The low byte is the rule number and the bits above it the child count, so 1 << 8 means one
    // child.
    pn->kind_num_nodes = RULE_const_object | (1 << 8);
    // The single child is an object, not a parse node, so code that walks the tree must test for
    // RULE_const_object before it descends.
    pn->nodes[0] = (zk_parse_node_t)obj;
    return (zk_parse_node_t)pn;
}

// Small integers become leaf nodes (the encodings coincide); anything else a const_object.
static zk_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, zk_obj_t obj) {
    if (zk_obj_is_small_int(obj)) {
        return zk_parse_node_new_small_int(ZK_OBJ_SMALL_INT_VALUE(obj));
    }
    return make_node_const_object(parser, src_line, obj);
}

// ---- node inspection ----

bool zk_parse_node_is_const(zk_parse_node_t pn) {
    // An identifier is a leaf too but fails all these tests, because its value is unknown while
    // parsing.
    if (ZK_PARSE_NODE_IS_SMALL_INT(pn) || ZK_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    if (ZK_PARSE_NODE_IS_TOKEN(pn)) {
        size_t k = ZK_PARSE_NODE_LEAF_ARG(pn);
        return k == ZK_TOKEN_ELLIPSIS || k == ZK_TOKEN_KW_FALSE || k == ZK_TOKEN_KW_NONE || k == ZK_TOKEN_KW_TRUE;
    }
    if (ZK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return true;
    }
    // An atom_paren with a null child is the empty tuple (). One with a child is not treated as
    // constant; a tuple of constants has already become a const_object by the time this is asked.
    if (ZK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)) {
        return ZK_PARSE_NODE_IS_NULL(((zk_parse_node_struct_t *)pn)->nodes[0]);
    }
    return false;
}

// pn must satisfy zk_parse_node_is_const. Other nodes either reach the assertion or, as with an
// unrelated token, fall through to it.
zk_obj_t zk_parse_node_convert_to_obj(zk_parse_node_t pn) {
    if (ZK_PARSE_NODE_IS_SMALL_INT(pn)) {
        return ZK_OBJ_NEW_SMALL_INT(ZK_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (ZK_PARSE_NODE_IS_STRING(pn)) {
        return ZK_OBJ_NEW_QSTR(ZK_PARSE_NODE_LEAF_ARG(pn));
    }
    if (ZK_PARSE_NODE_IS_TOKEN(pn)) {
        switch (ZK_PARSE_NODE_LEAF_ARG(pn)) {
            case ZK_TOKEN_KW_FALSE:
                return zk_const_false;
            case ZK_TOKEN_KW_NONE:
                return zk_const_none;
            case ZK_TOKEN_KW_TRUE:
                return zk_const_true;
            case ZK_TOKEN_ELLIPSIS:
                return zk_const_ellipsis;
            default:
                break;
        }
    }
    if (ZK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return (zk_obj_t)((zk_parse_node_struct_t *)pn)->nodes[0];
    }
    // The only other constant: () as an atom_paren with a null child.
    zk_assert(ZK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren));
    return zk_const_empty_tuple;
}

// Not the opposite of zk_parse_node_is_const_true: for a node that is not constant both return
// false. Truth follows the object's own rules, so 0 and () count as false here.
bool zk_parse_node_is_const_false(zk_parse_node_t pn) {
    return zk_parse_node_is_const(pn) && !zk_obj_is_true(zk_parse_node_convert_to_obj(pn));
}

bool zk_parse_node_is_const_true(zk_parse_node_t pn) {
    return zk_parse_node_is_const(pn) && zk_obj_is_true(zk_parse_node_convert_to_obj(pn));
}

// Accepts int and float constants. True and False are token leaves and complex values are neither
// int nor float, so an expression such as True + 1 is left unfolded. *o is written just on
// success.
bool zk_parse_node_get_number_maybe(zk_parse_node_t pn, zk_obj_t *o) {
    if (ZK_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = ZK_OBJ_NEW_SMALL_INT(ZK_PARSE_NODE_LEAF_SMALL_INT(pn));
        return true;
    }
    if (ZK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        zk_obj_t obj = (zk_obj_t)((zk_parse_node_struct_t *)pn)->nodes[0];
        if (zk_obj_is_int(obj) || zk_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

// Undoes the list shortcuts of the parser, where an absent list is null and a one-element list is
// the bare element. The result points into the tree or at *pn itself, so it is not a copy and *pn
// must outlive it.
size_t zk_parse_node_extract_list(zk_parse_node_t *pn, size_t pn_kind, zk_parse_node_t **nodes) {
    if (ZK_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (ZK_PARSE_NODE_IS_LEAF(*pn)) {
        *nodes = pn;
        return 1;
    }
    zk_parse_node_struct_t *pns = (zk_parse_node_struct_t *)*pn;
    // A struct of another kind is a single element, so *nodes points at the caller's own variable
    // as an array of one.
    if (ZK_PARSE_NODE_STRUCT_KIND(pns) != pn_kind) {
        *nodes = pn;
        return 1;
    }
    *nodes = pns->nodes;
    return ZK_PARSE_NODE_STRUCT_NUM_NODES(pns);
}

void zk_parse_node_print(const zk_print_t *print, zk_parse_node_t pn, size_t indent) {
    if (ZK_PARSE_NODE_IS_STRUCT(pn)) {
        zk_printf(print, "[% 4d] ", (int)((zk_parse_node_struct_t *)pn)->source_line);
    } else {
        // Seven spaces match the width of the line-number prefix, 1 + 4 + 1 + 1, so nodes with and
        // without a line stay in column.
        zk_printf(print, "       ");
    }
    for (size_t i = 0; i < indent; i++) {
        zk_printf(print, " ");
    }
    if (ZK_PARSE_NODE_IS_NULL(pn)) {
        zk_printf(print, "NULL\n");
    } else if (ZK_PARSE_NODE_IS_SMALL_INT(pn)) {
        zk_printf(print, "int(%d)\n", (int)ZK_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (ZK_PARSE_NODE_IS_LEAF(pn)) {
        uintptr_t arg = ZK_PARSE_NODE_LEAF_ARG(pn);
        switch (ZK_PARSE_NODE_LEAF_KIND(pn)) {
            case ZK_PARSE_NODE_ID:
                zk_printf(print, "id(%s)\n", qstr_str(arg));
                break;
            case ZK_PARSE_NODE_STRING:
                zk_printf(print, "str(%s)\n", qstr_str(arg));
                break;
            default:
                zk_printf(print, "tok(%u)\n", (unsigned)arg);
                break;
        }
    } else {
        zk_parse_node_struct_t *pns = (zk_parse_node_struct_t *)pn;
        // Must be tested before the general case: the child of a const_object is an object, and
        // recursing into it as a node would misread it.
        if (ZK_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
            zk_printf(print, "literal const(");
            zk_obj_print_helper(print, (zk_obj_t)pns->nodes[0], PRINT_REPR);
            zk_printf(print, ")\n");
        } else {
            size_t n = ZK_PARSE_NODE_STRUCT_NUM_NODES(pns);
            zk_printf(print, "rule(%u) (n=%u)\n", (unsigned)ZK_PARSE_NODE_STRUCT_KIND(pns), (unsigned)n);
            for (size_t i = 0; i < n; i++) {
                zk_parse_node_print(print, pns->nodes[i], indent + 2);
            }
        }
    }
}

// ---- building nodes ----

ZK_NORETURN static void raise_syntax_error_at(zk_lexer_t *lex, const zk_obj_type_t *type, zk_rom_error_text_t msg, size_t line) {
    // The exception is given the source position by hand, since no code is running yet that could
    // supply one; the block name stays null for the same reason.
    zk_obj_t exc = zk_obj_new_exception_msg(type, msg);
    zk_obj_exception_add_traceback(exc, lex->source_name, line, ZK_QSTRnull);
    nlr_raise(exc);
}

// Turns the current token into a leaf or constant node and pushes it. It has to run before
// zk_lexer_to_next, because text points into the lexer's buffer, which the next token reuses.
static void push_result_token(parser_t *parser, uint8_t rule_id) {
    zk_parse_node_t pn;
    zk_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    switch (lex->tok_kind) {
        case ZK_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            zk_map_elem_t *elem;
            // Constants are substituted just when the name is matched by RULE_atom. Names taken by
            // other rules remain identifiers even if a constant has the same name.
            if (rule_id == RULE_atom
                && (elem = zk_map_lookup(&parser->consts, ZK_OBJ_NEW_QSTR(id), ZK_MAP_LOOKUP)) != nullptr) {
                // A name declared with const(): its value.
                pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
            } else {
                pn = zk_parse_node_new_leaf(ZK_PARSE_NODE_ID, (zk_int_t)id);
            }
            break;
        }
        case ZK_TOKEN_INTEGER: {
            zk_obj_t o = zk_parse_num_integer(text, len, 0, lex);
            pn = make_node_const_object_optimised(parser, lex->tok_line, o);
            break;
        }
        case ZK_TOKEN_FLOAT_OR_IMAG: {
            zk_obj_t o = zk_parse_num_decimal(text, len, true, false, lex);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        case ZK_TOKEN_STRING: {
            // Short strings are interned; longer ones only reuse an existing interned copy.
            qstr qst;
            if (len <= ZARNIK_ALLOC_PARSE_INTERN_STRING_LEN) {
                qst = qstr_from_strn(text, len);
            } else {
                qst = qstr_find_strn(text, len);
            }
            if (qst != ZK_QSTRnull) {
                pn = zk_parse_node_new_leaf(ZK_PARSE_NODE_STRING, (zk_int_t)qst);
            } else {
                // The text is copied into a new object because the lexer's buffer will not last.
                zk_obj_t o = zk_obj_new_str_copy(&zk_type_str, (const byte *)text, len);
                pn = make_node_const_object(parser, lex->tok_line, o);
            }
            break;
        }
        case ZK_TOKEN_BYTES: {
            zk_obj_t o = zk_obj_new_bytes((const byte *)text, len);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        default:
            // Operators and keywords keep their token kind in the leaf; fold_constants reads it
            // back to find the operation.
            pn = zk_parse_node_new_leaf(ZK_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// Bits of an int constant, or a large figure for anything that is not a small int.
static zk_uint_t fold_int_bits(zk_obj_t o) {
    if (!zk_obj_is_small_int(o)) {
        // 65535 is over the folding limit by itself, so a big integer raised to a positive power
        // or shifted left by zero or more is left to run time.
        return 0xffff;
    }
    zk_int_t v = ZK_OBJ_SMALL_INT_VALUE(o);
    zk_uint_t m = v < 0 ? (zk_uint_t)-v : (zk_uint_t)v;
    // 10 gives 4 bits and -8 also gives 4, as the sign is dropped. Zero is handled apart because
    // __builtin_clz(0) is undefined.
    return m == 0 ? 0 : 32 - __builtin_clz(m);
}

// Folding must not compute huge numbers at compile time (10 ** 10 ** 10 would never
// finish): powers and shifts with results over this many bits are left to run time.
#define FOLD_MAX_RESULT_BITS (1024)

// Estimates the size of a result before it is computed. Just integer powers and left shifts are
// limited; other operations on constants pass straight through.
static bool fold_result_too_big(int op, zk_obj_t lhs, zk_obj_t rhs) {
    if (op == ZK_BINARY_OP_POWER && zk_obj_is_int(lhs)) {
        if (!zk_obj_is_small_int(rhs)) {
            return zk_obj_is_int(rhs);
        }
        zk_int_t e = ZK_OBJ_SMALL_INT_VALUE(rhs);
        // Bits times exponent is an upper estimate: 2 ** 100 gives 2 * 100 = 200 and is folded, 10
        // ** 300 gives 4 * 300 = 1200 and is not. long long keeps the product from overflowing.
        // Zero and negative exponents are not held back.
        return e > 0 && (long long)fold_int_bits(lhs) * e > FOLD_MAX_RESULT_BITS;
    }
    if (op == ZK_BINARY_OP_LSHIFT && zk_obj_is_int(lhs)) {
        // 1 << 1000 gives 1000 + 1 = 1001 bits and is folded, 1 << 1024 gives 1025 and is not. A
        // shift count that is not a small int is refused outright.
        return !zk_obj_is_small_int(rhs) || (long long)ZK_OBJ_SMALL_INT_VALUE(rhs) + fold_int_bits(lhs) > FOLD_MAX_RESULT_BITS;
    }
    return false;
}

// Runs a binary operation for folding; false if it raised or gave a complex number.
static bool fold_binary_op(int op, zk_obj_t lhs, zk_obj_t rhs, zk_obj_t *res) {
    if (fold_result_too_big(op, lhs, rhs)) {
        return false;
    }
    nlr_buf_t nlr;
    // An operation that raises, such as a division by zero, is not an error here: the expression
    // stays in the tree and raises when the program reaches it.
    if (nlr_push(&nlr) == 0) {
        zk_obj_t r = zk_binary_op(op, lhs, rhs);
        // The handler must be removed before any return, or a later exception would jump into a
        // frame that no longer exists.
        nlr_pop();
        if (zk_obj_is_type(r, &zk_type_complex)) {
            return false;
        }
        *res = r;
        return true;
    }
    return false;
}

// Same contract as fold_binary_op: *res is written just on success, so a caller may pass its own
// operand variable as the destination.
static bool fold_unary_op(int op, zk_obj_t arg, zk_obj_t *res) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t r = zk_unary_op(op, arg);
        nlr_pop();
        if (zk_obj_is_type(r, &zk_type_complex)) {
            return false;
        }
        *res = r;
        return true;
    }
    return false;
}

// Returns true when one node is left on the stack as the final result. Otherwise *num_args may
// have become smaller, and the caller must go on with the new count.
static bool fold_logical_constants(parser_t *parser, uint8_t rule_id, size_t *num_args) {
    if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        // Drop constants that cannot decide the result; cut after the first one that does.
        bool is_or = rule_id == RULE_or_test;
        size_t n = *num_args;
        // The operands are compacted in place from the first one up; k cannot pass j, so no
        // operand is overwritten before it is read.
        zk_parse_node_t *c = &parser->result_stack[parser->result_stack_top - n];
        size_t k = 0;
        for (size_t j = 0; j < n; ++j) {
            zk_parse_node_t pn = c[j];
            // The last operand stays whatever it is, because it is the value of the whole
            // expression once it is reached. That also makes k at least 1.
            if (j == n - 1) {
                c[k++] = pn;
                break;
            }
            // For 0 or x or 5 or y, 0 is dropped, x is kept, 5 is kept and ends the scan, and y is
            // cut: four operands become x or 5.
            if (is_or ? zk_parse_node_is_const_true(pn) : zk_parse_node_is_const_false(pn)) {
                c[k++] = pn;
                break;
            }
            if (is_or ? zk_parse_node_is_const_false(pn) : zk_parse_node_is_const_true(pn)) {
                continue;
            }
            c[k++] = pn;
        }
        parser->result_stack_top -= n - k;
        *num_args = k;
        // One survivor replaces the whole expression: 1 and x leaves just x, with no and_test node
        // around it.
        return k == 1;
    } else if (rule_id == RULE_not_test_2) {
        zk_parse_node_t pn = peek_result(parser, 0);
        if (zk_parse_node_is_const_false(pn)) {
            pop_result_reclaim(parser);
            push_result_node(parser, zk_parse_node_new_leaf(ZK_PARSE_NODE_TOKEN, ZK_TOKEN_KW_TRUE));
            return true;
        } else if (zk_parse_node_is_const_true(pn)) {
            pop_result_reclaim(parser);
            push_result_node(parser, zk_parse_node_new_leaf(ZK_PARSE_NODE_TOKEN, ZK_TOKEN_KW_FALSE));
            return true;
        }
    }
    return false;
}

// Operands are read with peek_result and popped after the complete result is known, so a false
// return leaves the stack as it was and an ordinary node can be built from it.
static bool fold_constants(parser_t *parser, uint8_t rule_id, size_t num_args) {
    zk_obj_t arg0;
    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr || rule_id == RULE_power) {
        // Same operator between every operand.
        int op;
        if (rule_id == RULE_expr) {
            op = ZK_BINARY_OP_OR;
        } else if (rule_id == RULE_xor_expr) {
            op = ZK_BINARY_OP_XOR;
        } else if (rule_id == RULE_and_expr) {
            op = ZK_BINARY_OP_AND;
        } else {
            op = ZK_BINARY_OP_POWER;
        }
        if (!zk_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // For 1 | 2 | 4 the first operand is at position 2, then positions 1 and 0 follow: 1 | 2 =
        // 3, 3 | 4 = 7. The counter is signed so that it can go below zero and end the loop.
        for (zk_int_t i = (zk_int_t)num_args - 2; i >= 0; --i) {
            zk_obj_t arg1;
            if (!zk_parse_node_get_number_maybe(peek_result(parser, i), &arg1)) {
                return false;
            }
            if (!fold_binary_op(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        // Operands interleaved with operator token leaves.
        if (!zk_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // Operators sit at odd positions and operands at even ones. For 7 - 2 + 1, 7 is at 4, the
        // minus at 3, 2 at 2, the plus at 1 and 1 at 0, so the steps are 7 - 2 = 5 and 5 + 1 = 6.
        for (zk_int_t i = (zk_int_t)num_args - 2; i >= 1; i -= 2) {
            zk_obj_t arg1;
            if (!zk_parse_node_get_number_maybe(peek_result(parser, i - 1), &arg1)) {
                return false;
            }
            zk_parse_node_t op_pn = peek_result(parser, i);
            if (!ZK_PARSE_NODE_IS_TOKEN(op_pn)) {
                return false;
            }
            size_t tok = ZK_PARSE_NODE_LEAF_ARG(op_pn);
            // The token's distance from << is added to the shift operation, so the shift,
            // arithmetic and term tokens must be listed in the same order as the binary operation
            // codes. Reordering either enum would fold to wrong values.
            int op = ZK_BINARY_OP_LSHIFT + (int)(tok - ZK_TOKEN_OP_DBL_LESS);
            if (!fold_binary_op(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        if (!zk_parse_node_get_number_maybe(peek_result(parser, 0), &arg0)) {
            return false;
        }
        zk_parse_node_t op_pn = peek_result(parser, 1);
        if (!ZK_PARSE_NODE_IS_TOKEN(op_pn)) {
            return false;
        }
        size_t tok = ZK_PARSE_NODE_LEAF_ARG(op_pn);
        int op;
        if (tok == ZK_TOKEN_OP_PLUS) {
            op = ZK_UNARY_OP_POSITIVE;
        } else if (tok == ZK_TOKEN_OP_MINUS) {
            op = ZK_UNARY_OP_NEGATIVE;
        } else {
            zk_assert(tok == ZK_TOKEN_OP_TILDE);
            // Inverting a float is left alone, so the program itself raises the error when it gets
            // there.
            if (!zk_obj_is_int(arg0)) {
                return false;
            }
            op = ZK_UNARY_OP_INVERT;
        }
        if (!fold_unary_op(op, arg0, &arg0)) {
            return false;
        }
    } else {
        return false;
    }

    // The result is already held in arg0, so the operand nodes can go and their bytes may be
    // reused for the new node.
    for (size_t i = 0; i < num_args; ++i) {
        pop_result_reclaim(parser);
    }
    push_result_node(parser, make_node_const_object_optimised(parser, 0, arg0));
    return true;
}

// const() declarations. Returns true when the statement was fully replaced.
static bool fold_const_decl(parser_t *parser, size_t num_args) {
    (void)num_args;
    // Called for an expr_stmt with its two children on the stack: the target at position 1 and
    // what follows it at position 0. A false return leaves two children there, so the caller
    // builds a normal statement.
    zk_parse_node_t pn1 = peek_result(parser, 0);
    if (ZK_PARSE_NODE_IS_NULL(pn1) || ZK_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_expr_stmt_augassign)
        || ZK_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_expr_stmt_assign_list)) {
        return false;
    }
    zk_parse_node_t pn0 = peek_result(parser, 1);
    if (!ZK_PARSE_NODE_IS_ID(pn0) || !ZK_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_atom_expr_normal)) {
        return false;
    }
    zk_parse_node_struct_t *pns1 = (zk_parse_node_struct_t *)pn1;
    // The value must be exactly a call of the name const: one identifier and one parenthesised
    // trailer. Longer expressions keep their ordinary meaning.
    if (ZK_PARSE_NODE_STRUCT_NUM_NODES(pns1) != 2 || !ZK_PARSE_NODE_IS_ID(pns1->nodes[0])
        || ZK_PARSE_NODE_LEAF_ARG(pns1->nodes[0]) != ZK_QSTR_const
        || !ZK_PARSE_NODE_IS_STRUCT_KIND(pns1->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    zk_parse_node_t pn_value = ((zk_parse_node_struct_t *)pns1->nodes[1])->nodes[0];
    // Children are built before their parents, so the argument has already been folded: const(1 <<
    // 3) arrives here as 8.
    if (!zk_parse_node_is_const(pn_value)) {
        raise_syntax_error_at(parser->lexer, &zk_type_SyntaxError, ZK_ERROR_TEXT("not a constant"), pns1->source_line);
    }
    qstr id = ZK_PARSE_NODE_LEAF_ARG(pn0);
    zk_obj_t value = zk_parse_node_convert_to_obj(pn_value);
    // The value is stored whether the name was new or already present, so the latest declaration
    // counts.
    zk_map_lookup(&parser->consts, ZK_OBJ_NEW_QSTR(id), ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;

    // _N = const(4) leaves just a pass statement, while N = const(4) turns into N = 4 and so still
    // creates the variable. In both cases later uses of the name are replaced by 4.
    if (qstr_str(id)[0] == '_') {
        // A private constant needs no assignment at all.
        pop_result(parser);
        pop_result(parser);
        zk_parse_node_struct_t *pns = (zk_parse_node_struct_t *)parser_alloc(parser, sizeof(zk_parse_node_struct_t));
        pns->source_line = 0;
        // With no count bits set, the node has zero children, which is why just the header was
        // allocated.
        pns->kind_num_nodes = RULE_pass_stmt;
        push_result_node(parser, (zk_parse_node_t)pns);
        return true;
    }
    // Otherwise assign the plain value.
    pop_result(parser);
    // Swaps the const(...) call for its argument and returns false, so that push_result_rule
    // builds an assignment from the target still on the stack and this value.
    push_result_node(parser, pn_value);
    return false;
}

// name.attr over a module of constants (errno): an integer attribute replaces the expression.
static bool fold_module_const(parser_t *parser) {
    // The two children of atom_expr_normal: the name below, its trailer on top. Nothing is popped
    // until every test has passed.
    zk_parse_node_t pn0 = peek_result(parser, 1);
    zk_parse_node_t pn1 = peek_result(parser, 0);
    if (!ZK_PARSE_NODE_IS_ID(pn0) || !ZK_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_trailer_period)) {
        return false;
    }
    if (ZK_PARSE_NODE_LEAF_ARG(pn0) != ZK_QSTR_errno) {
        return false;
    }
    // The cast drops const from the built-in map; a plain ZK_MAP_LOOKUP does not add entries.
    zk_map_elem_t *elem = zk_map_lookup((zk_map_t *)&zk_builtin_module_map, ZK_OBJ_NEW_QSTR(ZK_QSTR_errno), ZK_MAP_LOOKUP);
    if (elem == nullptr) {
        return false;
    }
    zk_parse_node_t attr = ((zk_parse_node_struct_t *)pn1)->nodes[0];
    if (!ZK_PARSE_NODE_IS_ID(attr)) {
        return false;
    }
    zk_obj_dict_t *globals = zk_obj_module_get_globals(elem->value);
    zk_map_elem_t *val = zk_map_lookup(&globals->map, ZK_OBJ_NEW_QSTR(ZK_PARSE_NODE_LEAF_ARG(attr)), ZK_MAP_LOOKUP);
    // An unknown attribute or one that is not an integer is left for run time, where the normal
    // lookup gives the value or the error.
    if (val == nullptr || !zk_obj_is_int(val->value)) {
        return false;
    }
    pop_result(parser);
    pop_result(parser);
    push_result_node(parser, make_node_const_object_optimised(parser, 0, val->value));
    return true;
}

// Tuples whose items are all constants become one tuple object.
static bool build_tuple_from_stack(parser_t *parser, size_t src_line, size_t num_args) {
    // All items are checked before the first is popped, so on false the stack is untouched and the
    // caller can still build a node.
    for (size_t i = num_args; i > 0; i--) {
        if (!zk_parse_node_is_const(peek_result(parser, i - 1))) {
            return false;
        }
    }
    zk_obj_tuple_t *tuple = (zk_obj_tuple_t *)ZK_OBJ_TO_PTR(zk_obj_new_tuple(num_args, nullptr));
    for (size_t i = num_args; i > 0; i--) {
        // The top of the stack is the last item, so the tuple is filled from the end. Reading a
        // node just after its bytes were given back is fine, because nothing takes memory from the
        // chunk in this loop.
        tuple->items[i - 1] = zk_parse_node_convert_to_obj(pop_result_reclaim(parser));
    }
    push_result_node(parser, make_node_const_object(parser, src_line, ZK_OBJ_FROM_PTR(tuple)));
    return true;
}

static bool fold_constant_tuple(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (rule_id == RULE_testlist_comp) {
        // The rule that continues next shows the context: the items form a tuple just when
        // parentheses enclose them. Under any other parent the list has to stay a node.
        if (parser->rule_stack_top >= 1 && peek_rule(parser, 0) == RULE_atom_paren) {
            return build_tuple_from_stack(parser, src_line, num_args);
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // The item list is finished while three outer rules still wait. All three are checked,
        // since dropping the wrong ones would corrupt the parse.
        if (parser->rule_stack_top >= 3 && peek_rule(parser, 0) == RULE_testlist_comp_3b
            && peek_rule(parser, 1) == RULE_testlist_comp && peek_rule(parser, 2) == RULE_atom_paren) {
            if (build_tuple_from_stack(parser, src_line, num_args)) {
                // The two pending rules would only wrap the tuple.
                parser->rule_stack_top -= 2;
                return true;
            }
        }
    } else if (rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist || rule_id == RULE_subscriptlist) {
        // These lists need no check of the surrounding rule.
        return build_tuple_from_stack(parser, src_line, num_args);
    }
    return false;
}

// Replaces the top num_args results with one node for the rule, after trying each simplification.
// testlist_comp_3c differs: it also takes the item below its own and pushes its node twice.
static void push_result_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (rule_id == RULE_atom_paren) {
        zk_parse_node_t pn = peek_result(parser, 0);
        if (!ZK_PARSE_NODE_IS_NULL(pn) && !ZK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
            // (x) is just x.
            return;
        }
    } else if (rule_id == RULE_testlist_comp) {
        zk_parse_node_t pn = peek_result(parser, 0);
        if (ZK_PARSE_NODE_IS_STRUCT(pn)) {
            zk_parse_node_struct_t *pns = (zk_parse_node_struct_t *)pn;
            if (ZK_PARSE_NODE_STRUCT_KIND(pns) == RULE_testlist_comp_3b) {
                // One item and a trailing comma.
                pop_result(parser);
                // The marker node is gone and just the item remains, so (a,) becomes a
                // testlist_comp with one child, which keeps it distinct from (a).
                --num_args;
            } else if (ZK_PARSE_NODE_STRUCT_KIND(pns) == RULE_testlist_comp_3c) {
                // The list node holds every item already: relabel it.
                pop_result(parser);
                // testlist_comp_3c pushed its node twice, once in the slot of the first item, so
                // removing the top copy must uncover the same node.
                zk_assert(peek_result(parser, 0) == pn);
                pns->kind_num_nodes = RULE_testlist_comp | (ZK_PARSE_NODE_STRUCT_NUM_NODES(pns) << 8);
                return;
            }
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // Takes the first item from below it on the result stack.
        ++num_args;
    }

    // Must come before the other folds, as it can shrink num_args, and they need the count that
    // matches the stack.
    if (fold_logical_constants(parser, rule_id, &num_args)) {
        return;
    }
    if (fold_constants(parser, rule_id, num_args)) {
        return;
    }
    if (rule_id == RULE_expr_stmt && fold_const_decl(parser, num_args)) {
        return;
    }
    if (rule_id == RULE_atom_expr_normal && fold_module_const(parser)) {
        return;
    }
    if (fold_constant_tuple(parser, src_line, rule_id, num_args)) {
        return;
    }

    zk_parse_node_struct_t *pn = (zk_parse_node_struct_t *)parser_alloc(parser,
        sizeof(zk_parse_node_struct_t) + sizeof(zk_parse_node_t) * num_args);
    pn->source_line = (uint32_t)src_line;
    pn->kind_num_nodes = (uint32_t)(rule_id & 0xff) | (uint32_t)(num_args << 8);
    // Children come off the stack last first, so they are stored from the highest index down.
    for (size_t i = num_args; i > 0; i--) {
        pn->nodes[i - 1] = pop_result(parser);
    }
    // testlist_comp is still pending and counts two results, its first item and what follows it.
    // Without a second copy it would pop one node too many.
    if (rule_id == RULE_testlist_comp_3c) {
        // Refill the slot of the stolen item.
        push_result_node(parser, (zk_parse_node_t)pn);
    }
    push_result_node(parser, (zk_parse_node_t)pn);
}

// ---- the main loop ----

template <typename T> static T *alloc_initial_stack(size_t *n) {
    // Halves the request until memory suffices: 16, 8, 4, 2, then null. *n receives the size
    // actually obtained, which later growth and freeing rely on.
    size_t alloc = *n;
    for (;;) {
        T *p = m_new_maybe(T, alloc);
        if (p != nullptr) {
            *n = alloc;
            return p;
        }
        if (alloc / 2 < 2) {
            return nullptr;
        }
        alloc /= 2;
    }
}

zk_parse_tree_t zk_parse(zk_lexer_t *lex, zk_parse_input_kind_t input_kind) {
    // The lexer is ours: free it however this function is left.
    lexer_cleanup_t cleanup;
    // The callback record lives in this frame, so it must be unregistered before a normal return.
    // It is set up before the first allocation, so that a failure there frees the lexer too.
    cleanup.lex = lex;
    nlr_push_jump_callback(&cleanup.node, lexer_cleanup);

    parser_t parser;
    parser.rule_stack_alloc = ZARNIK_ALLOC_PARSE_RULE_INIT;
    parser.rule_stack_top = 0;
    parser.rule_stack = alloc_initial_stack<rule_stack_t>(&parser.rule_stack_alloc);
    parser.result_stack_alloc = ZARNIK_ALLOC_PARSE_RESULT_INIT;
    parser.result_stack_top = 0;
    parser.result_stack = alloc_initial_stack<zk_parse_node_t>(&parser.result_stack_alloc);
    parser.lexer = lex;
    parser.tree.root = ZK_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    parser.input_kind = input_kind;
    zk_map_init(&parser.consts, 0);

    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        zk_raise_msg(&zk_type_MemoryError, ZK_ERROR_TEXT("Unable to init parser"));
    }

    uint8_t top_level_rule;
    switch (input_kind) {
        case ZK_PARSE_SINGLE_INPUT:
            top_level_rule = RULE_single_input;
            break;
        case ZK_PARSE_EVAL_INPUT:
            top_level_rule = RULE_eval_input;
            break;
        default:
            top_level_rule = RULE_file_input;
            break;
    }
    push_rule(&parser, lex->tok_line, top_level_rule, 0);

    // The failure signal between rules. A rule that cannot match its start sets it, and the rule
    // popped next sees it; when it is clear, the child succeeded and its result is on the stack.
    bool backtrack = false;

    for (;;) {
    next_rule:
        if (parser.rule_stack_top == 0) {
            break;
        }

        // Zero for a rule just started, otherwise one past the child that has just finished.
        size_t i;
        size_t rule_src_line;
        uint8_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        size_t n = act & RULE_ACT_ARG_MASK;

        switch (act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR:
                if (i > 0 && !backtrack) {
                    // The alternative tried last succeeded.
                    goto next_rule;
                }
                // The failed alternative is dealt with; the signal must be clear before the next
                // one starts.
                backtrack = false;
                for (; i < n; ++i) {
                    uint16_t kind = rule_arg[i] & RULE_ARG_KIND_MASK;
                    if (kind == RULE_ARG_TOK) {
                        if (lex->tok_kind == (rule_arg[i] & RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            zk_lexer_to_next(lex);
                            goto next_rule;
                        }
                    } else {
                        // The last alternative does not bring this rule back: its outcome is this
                        // rule's outcome and goes straight to the parent, which also keeps the
                        // rule stack shorter.
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, rule_arg[i]);
                        goto next_rule;
                    }
                }
                // No alternative matched and no token was consumed, so the parent is free to try
                // something else.
                backtrack = true;
                break;

            case RULE_ACT_AND: {
                if (backtrack) {
                    // The child at i - 1 failed.
                    if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        // The null keeps the number and order of children fixed, so later code can
                        // find each one by position.
                        push_result_node(&parser, ZK_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i > 1) {
                        // Tokens were already consumed: no other rule can match.
                        goto syntax_error;
                    } else {
                        // The first child failed with nothing consumed, so this rule fails as
                        // well; backtrack stays set for the parent.
                        goto next_rule;
                    }
                }

                for (; i < n; ++i) {
                    if ((rule_arg[i] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        size_t tok_kind = rule_arg[i] & RULE_ARG_ARG_MASK;
                        if (lex->tok_kind == tok_kind) {
                            // Just names leave a node; punctuation and keywords are implied by the
                            // rule. The child count further down applies the same test, and the
                            // two must agree.
                            if (tok_kind == ZK_TOKEN_NAME) {
                                push_result_token(&parser, rule_id);
                            }
                            zk_lexer_to_next(lex);
                        } else if (i > 0) {
                            goto syntax_error;
                        } else {
                            // A mismatch on the very first token is an ordinary failure, not a
                            // syntax error, since another rule may still match.
                            backtrack = true;
                            goto next_rule;
                        }
                    } else {
                        // The rule goes on the stack before its child, so the child runs first and
                        // this rule resumes at i + 1.
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, rule_arg[i]);
                        goto next_rule;
                    }
                }

                // Every argument matched: build the node.

                // Lonely constants (doc strings) compile to nothing outside the REPL.
                if (input_kind != ZK_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt
                    && ZK_PARSE_NODE_IS_NULL(peek_result(&parser, 0))) {
                    zk_parse_node_t p = peek_result(&parser, 1);
                    // A bare name is kept because evaluating it can raise an error; the other
                    // leaves and const_object nodes have no effect as statements.
                    if ((ZK_PARSE_NODE_IS_LEAF(p) && !ZK_PARSE_NODE_IS_ID(p))
                        || ZK_PARSE_NODE_IS_STRUCT_KIND(p, RULE_const_object)) {
                        pop_result(&parser);
                        pop_result(&parser);
                        push_result_rule(&parser, rule_src_line, RULE_pass_stmt, 0);
                        break;
                    }
                }

                // Counts the children that are really on the stack. A rule, a punctuation token, a
                // name and an optional rule give 3, as an absent optional rule has left a null
                // there.
                size_t num_args = 0;
                for (size_t x = 0; x < n; ++x) {
                    if ((rule_arg[x] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if ((rule_arg[x] & RULE_ARG_ARG_MASK) == ZK_TOKEN_NAME) {
                            num_args += 1;
                        }
                    } else {
                        num_args += 1;
                    }
                }
                size_t num_not_nil = 0;
                for (size_t x = 0; x < num_args; ++x) {
                    if (!ZK_PARSE_NODE_IS_NULL(peek_result(&parser, x))) {
                        num_not_nil += 1;
                    }
                }

                if (num_not_nil == 1 && (act & RULE_ACT_ALLOW_IDENT)) {
                    // Pass-through rule: leave just its one real child.
                    zk_parse_node_t pn = ZK_PARSE_NODE_NULL;
                    // All children are popped, nulls included, before the survivor goes back: x,
                    // null, null is reduced to x.
                    for (size_t x = 0; x < num_args; ++x) {
                        zk_parse_node_t pn2 = pop_result(&parser);
                        if (!ZK_PARSE_NODE_IS_NULL(pn2)) {
                            pn = pn2;
                        }
                    }
                    push_result_node(&parser, pn);
                } else {
                    if (act & RULE_ACT_ADD_BLANK) {
                        // Slot where the compiler keeps the rule's scope.
                        push_result_node(&parser, ZK_PARSE_NODE_NULL);
                        num_args += 1;
                    }
                    push_result_rule(&parser, rule_src_line, rule_id, num_args);
                }
                break;
            }

            default: {
                // The argument count field holds the list kind here, so n is no length and the
                // loop below runs until something fails to match.
                zk_assert((act & RULE_ACT_KIND_MASK) == RULE_ACT_LIST);
                // n: 1 list, 2 one_or_more, 3 list_with_end. Positions: even items,
                // odd separators (one_or_more has only items).
                bool had_trailing_sep = false;
                if (!backtrack) {
                    for (;;) {
                        // For kinds 1 and 3 this alternates between argument 0 and argument 1; for
                        // kind 2 it stays at 0, because 1 & 2 is 0 and that rule has a single
                        // argument.
                        size_t arg = rule_arg[i & 1 & n];
                        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                            if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                                if (i & 1 & n) {
                                    // Token separators leave no node.
                                } else {
                                    push_result_token(&parser, rule_id);
                                }
                                zk_lexer_to_next(lex);
                                i += 1;
                            } else {
                                // Failure at position i: k = i + 1.
                                i += 1;
                                // Adding one to i first gives a failed token the same meaning as a
                                // failed child rule, which also comes back with its index plus
                                // one.
                                backtrack = true;
                                break;
                            }
                        } else {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                            push_rule_from_arg(&parser, arg);
                            goto next_rule;
                        }
                    }
                }

                // Here backtrack is set and i = k: positions 0..k-1 tried, k-1 failed.
                if (i == 1) {
                    // The first item failed: the list fails.
                    goto next_rule;
                }
                if (n == RULE_LIST_ONE_OR_MORE) {
                    // At least one item matched, so failing to find another simply ends the list.
                    backtrack = false;
                } else if (i & 1) {
                    // An item after a separator failed.
                    if (n == RULE_LIST_PLAIN) {
                        // The separator has been consumed and cannot be given back, so a plain
                        // list may not end with one.
                        goto syntax_error;
                    }
                    had_trailing_sep = true;
                    backtrack = false;
                } else {
                    // A missing separator is the normal end of the list.
                    backtrack = false;
                }

                size_t num_elems;
                // The kind is tested first because one_or_more has no second argument; entry 1
                // would belong to the following rule.
                if (n != RULE_LIST_ONE_OR_MORE && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    // Token separators leave no node, so just items count. For a, b position 3
                    // fails, i is 4 and the count is 2; for a, b, with the trailing comma i is 5
                    // and the count is again 2.
                    num_elems = i / 2;
                } else {
                    // Each position before the failed one left a node. For a + b that is i = 4 and
                    // three nodes, the operator among them.
                    num_elems = i - 1;
                }
                // With a trailing separator even a single element gets a list node, so that a, can
                // be told from plain a.
                if (num_elems == 1 && !had_trailing_sep) {
                    // A single element stands for itself.
                } else {
                    push_result_rule(&parser, rule_src_line, rule_id, num_elems);
                }
                break;
            }
        }
    }

    zk_map_deinit(&parser.consts);
    zk_map_init(&parser.consts, 0);   // empty again, so the error path may release it too
    // Done before the checks below; if one of them goes to syntax_error, the second call there
    // finds no current chunk.
    parser_retire_cur_chunk(&parser);

    // Leftover input means the grammar stopped early, and an empty result stack means the top rule
    // failed on its first token.
    if (lex->tok_kind != ZK_TOKEN_END || parser.result_stack_top == 0) {
        goto syntax_error;
    }
    zk_assert(parser.result_stack_top == 1);
    parser.tree.root = parser.result_stack[0];
    if (input_kind == ZK_PARSE_EVAL_INPUT && !ZK_PARSE_NODE_IS_STRUCT_KIND(parser.tree.root, RULE_eval_input)) {
        // The closing NEWLINE was missing (input ending in a backslash): an unexpected end.
        goto syntax_error;
    }

    // The nodes themselves live in chunks, so the tree stays valid when both stacks are freed.
    m_del(zk_parse_node_t, parser.result_stack, parser.result_stack_alloc);
    m_del(rule_stack_t, parser.rule_stack, parser.rule_stack_alloc);

    // Passing true also runs the callback, which frees the lexer on this path; the record has to
    // be unregistered before the frame is gone.
    nlr_pop_jump_callback(true);
    // The caller takes over the chunks and releases them with zk_parse_tree_clear.
    return parser.tree;

syntax_error: {
        const zk_obj_type_t *type = &zk_type_SyntaxError;
        zk_rom_error_text_t msg;
        // The token that stopped the parse selects the message: indentation faults get their own
        // exception type, everything else is a SyntaxError.
        switch (lex->tok_kind) {
            case ZK_TOKEN_INDENT:
                type = &zk_type_IndentationError;
                msg = ZK_ERROR_TEXT("unexpected indent");
                break;
            case ZK_TOKEN_DEDENT_MISMATCH:
                type = &zk_type_IndentationError;
                msg = ZK_ERROR_TEXT("unindent doesn't match any outer indent level");
                break;
            case ZK_TOKEN_MALFORMED_FSTRING:
                msg = ZK_ERROR_TEXT("malformed f-string");
                break;
            default:
                msg = ZK_ERROR_TEXT("invalid syntax");
                break;
        }
        // Nothing else refers to the partial tree or the stacks: give them back now.
        parser_retire_cur_chunk(&parser);
        // Works just after the current chunk has been retired, since it frees what the tree's list
        // holds.
        zk_parse_tree_clear(&parser.tree);
        m_del(zk_parse_node_t, parser.result_stack, parser.result_stack_alloc);
        m_del(rule_stack_t, parser.rule_stack, parser.rule_stack_alloc);
        zk_map_deinit(&parser.consts);
        // The lexer is still needed here for the source name and line; the jump callback frees it
        // as the exception leaves this function.
        raise_syntax_error_at(lex, type, msg, lex->tok_line);
    }
}

// Frees the chunks, and with them every node at once; individual nodes are not freed by
// themselves. Node pointers and lists from zk_parse_node_extract_list that point into the tree are
// invalid afterwards.
void zk_parse_tree_clear(zk_parse_tree_t *tree) {
    zk_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        // The link is stored inside the chunk, so it must be read before the chunk is freed.
        zk_parse_chunk_t *next = chunk->union_.next;
        m_del(byte, chunk, sizeof(zk_parse_chunk_t) + chunk->alloc);
        chunk = next;
    }
    // Leaves an empty tree, so clearing it a second time does nothing.
    tree->chunk = nullptr;
    tree->root = ZK_PARSE_NODE_NULL;
}
