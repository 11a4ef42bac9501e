// Scopes of a compilation unit (module, class, function, lambda, comprehension) and the
// identifiers each one binds or reads, with the kind that decides how they are accessed.
#pragma once
#include "py/obj.h"
#include "py/emitglue.h"

typedef enum {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,           // read but not bound here
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,  // bound at module or class level
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,                      // local captured by an inner function
    ID_INFO_KIND_FREE = 6,                      // captured from an enclosing function
} id_info_kind_t;

enum {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

typedef struct _id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
} id_info_t;

typedef enum {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
} scope_kind_t;
#define SCOPE_IS_FUNC_LIKE(k) ((k) >= SCOPE_LAMBDA)
#define SCOPE_IS_COMP_LIKE(k) ((k) >= SCOPE_LIST_COMP && (k) <= SCOPE_GEN_EXPR)

#define ZK_EMIT_OPT_NONE (0)
#define ZK_EMIT_OPT_BYTECODE (1)

#ifndef ZARNIK_ALLOC_SCOPE_ID_INIT
#define ZARNIK_ALLOC_SCOPE_ID_INIT (4)
#endif
#ifndef ZARNIK_ALLOC_SCOPE_ID_INC
#define ZARNIK_ALLOC_SCOPE_ID_INC (6)
#endif

typedef uintptr_t zk_parse_node_word_t;   // a parse node (same word as zk_parse_node_t)

typedef struct _scope_t {
    uint8_t kind;                 // scope_kind_t
    struct _scope_t *parent;
    struct _scope_t *next;
    zk_parse_node_word_t pn;
    zk_raw_code_t *raw_code;
    uint16_t simple_name;         // qstr
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
} scope_t;

scope_t *scope_new(scope_kind_t kind, zk_parse_node_word_t pn, qstr simple_name, uint16_t emit_options);
void scope_free(scope_t *scope);
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind);
id_info_t *scope_find(scope_t *scope, qstr qst);
id_info_t *scope_find_global(scope_t *scope, qstr qst);
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
