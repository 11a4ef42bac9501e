// The parser: turns a lexer's tokens into a compact parse tree of one-word nodes and
// chunk-allocated struct nodes, folding constants on the way.
#pragma once
#include "py/obj.h"
#include "py/lexer.h"

// A parse node is one machine word:
//   0                       null (absent optional part)
//   ...iiii1                small integer (value = word >> 1, arithmetic)
//   ...qqqq 0010            identifier leaf (qstr)
//   ...qqqq 0110            string leaf (interned string constant)
//   ...kkkk 1010            token leaf (token kind)
//   ...xx00 (non-zero)      pointer to a zk_parse_node_struct_t
typedef uintptr_t zk_parse_node_t;

#define ZK_PARSE_NODE_NULL (0)
#define ZK_PARSE_NODE_SMALL_INT (0x1)
#define ZK_PARSE_NODE_ID (0x02)
#define ZK_PARSE_NODE_STRING (0x06)
#define ZK_PARSE_NODE_TOKEN (0x0a)

typedef struct _zk_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;   // rule id in bits 0..7, number of children in bits 8..31
    zk_parse_node_t nodes[];
} zk_parse_node_struct_t;

#define ZK_PARSE_NODE_IS_NULL(pn) ((pn) == ZK_PARSE_NODE_NULL)
#define ZK_PARSE_NODE_IS_LEAF(pn) ((pn) & 3)
#define ZK_PARSE_NODE_IS_STRUCT(pn) ((pn) != ZK_PARSE_NODE_NULL && ((pn) & 3) == 0)
#define ZK_PARSE_NODE_IS_STRUCT_KIND(pn, k) \
    (ZK_PARSE_NODE_IS_STRUCT(pn) && ZK_PARSE_NODE_STRUCT_KIND((zk_parse_node_struct_t *)(pn)) == (k))
#define ZK_PARSE_NODE_IS_SMALL_INT(pn) (((pn) & 0x1) == ZK_PARSE_NODE_SMALL_INT)
#define ZK_PARSE_NODE_IS_ID(pn) (((pn) & 0x0f) == ZK_PARSE_NODE_ID)
#define ZK_PARSE_NODE_IS_STRING(pn) (((pn) & 0x0f) == ZK_PARSE_NODE_STRING)
#define ZK_PARSE_NODE_IS_TOKEN(pn) (((pn) & 0x0f) == ZK_PARSE_NODE_TOKEN)
#define ZK_PARSE_NODE_IS_TOKEN_KIND(pn, k) ((pn) == (ZK_PARSE_NODE_TOKEN | ((zk_parse_node_t)(k) << 4)))
#define ZK_PARSE_NODE_LEAF_KIND(pn) ((pn) & 0x0f)
#define ZK_PARSE_NODE_LEAF_ARG(pn) (((uintptr_t)(pn)) >> 4)
#define ZK_PARSE_NODE_LEAF_SMALL_INT(pn) (((zk_int_t)(intptr_t)(pn)) >> 1)
#define ZK_PARSE_NODE_STRUCT_KIND(pns) ((pns)->kind_num_nodes & 0xff)
#define ZK_PARSE_NODE_STRUCT_NUM_NODES(pns) ((pns)->kind_num_nodes >> 8)

// Rule ids, in grammar order (py/grammar.h): 0..57 have compiler handlers, 58 is
// const_object, 59..175 are read by an enclosing rule's handler.
enum {
#define DEF_RULE(rule, kind, ...) RULE_##rule,
#define DEF_RULE_NC(rule, kind, ...)
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
    RULE_const_object,
#define DEF_RULE(rule, kind, ...)
#define DEF_RULE_NC(rule, kind, ...) RULE_##rule,
#include "py/grammar.h"
#undef DEF_RULE
#undef DEF_RULE_NC
    RULE_NUMBER_OF,
};
static_assert(RULE_yield_expr == 57 && RULE_const_object == 58 && RULE_generic_colon_test == 59);
static_assert(RULE_import_as_names_paren == 100 && RULE_NUMBER_OF == 176);

static inline zk_parse_node_t zk_parse_node_new_small_int(zk_int_t val) {
    return (zk_parse_node_t)(ZK_PARSE_NODE_SMALL_INT | ((zk_uint_t)val << 1));
}
static inline zk_parse_node_t zk_parse_node_new_leaf(size_t kind, zk_int_t arg) {
    return (zk_parse_node_t)(kind | ((zk_uint_t)arg << 4));
}

// Node inspection used by the compiler.
bool zk_parse_node_is_const(zk_parse_node_t pn);
bool zk_parse_node_is_const_false(zk_parse_node_t pn);
bool zk_parse_node_is_const_true(zk_parse_node_t pn);
bool zk_parse_node_get_number_maybe(zk_parse_node_t pn, zk_obj_t *o);
zk_obj_t zk_parse_node_convert_to_obj(zk_parse_node_t pn);
// Number of elements of pn seen as a list of rule pn_kind; *nodes points at them
// (at *pn itself for a single element).
size_t zk_parse_node_extract_list(zk_parse_node_t *pn, size_t pn_kind, zk_parse_node_t **nodes);
// Debug dump of a parse tree.
void zk_parse_node_print(const zk_print_t *print, zk_parse_node_t pn, size_t indent);

typedef enum {
    ZK_PARSE_SINGLE_INPUT = 0,
    ZK_PARSE_FILE_INPUT = 1,
    ZK_PARSE_EVAL_INPUT = 2,
} zk_parse_input_kind_t;

// A block of struct nodes: alloc bytes of data; union.used while the chunk is being
// filled, union.next once it is retired onto the tree's list.
typedef struct _zk_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        struct _zk_parse_chunk_t *next;
    } union_;
    byte data[];
} zk_parse_chunk_t;

typedef struct _zk_parse_tree_t {
    zk_parse_node_t root;
    zk_parse_chunk_t *chunk;
} zk_parse_tree_t;

// Parses the lexer's tokens; takes ownership of lex and frees it on every path.
// Raises SyntaxError, IndentationError or MemoryError.
zk_parse_tree_t zk_parse(zk_lexer_t *lex, zk_parse_input_kind_t input_kind);
// Frees every chunk of the tree (call as soon as the compiler is done with it).
void zk_parse_tree_clear(zk_parse_tree_t *tree);

#ifndef ZARNIK_ALLOC_PARSE_RULE_INIT
#define ZARNIK_ALLOC_PARSE_RULE_INIT (64)
#endif
#ifndef ZARNIK_ALLOC_PARSE_RESULT_INIT
#define ZARNIK_ALLOC_PARSE_RESULT_INIT (32)
#endif
#ifndef ZARNIK_ALLOC_PARSE_RESULT_INC
#define ZARNIK_ALLOC_PARSE_RESULT_INC (16)
#endif
#ifndef ZARNIK_ALLOC_PARSE_CHUNK_INIT
#define ZARNIK_ALLOC_PARSE_CHUNK_INIT (16)
#endif
#ifndef ZARNIK_ALLOC_PARSE_INTERN_STRING_LEN
#define ZARNIK_ALLOC_PARSE_INTERN_STRING_LEN (10)
#endif
