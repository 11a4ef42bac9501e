// Scope records and identifier resolution (which names are locals, cells, free or global).
#include "py/scope.h"
#include "py/runtime.h"

// Names of the scope kinds that have no name of their own.
static const uint16_t scope_simple_name_table[] = {
    ZK_QSTR__lt_module_gt_, 0, ZK_QSTR__lt_lambda_gt_, ZK_QSTR__lt_listcomp_gt_,
    ZK_QSTR__lt_dictcomp_gt_, ZK_QSTR__lt_setcomp_gt_, ZK_QSTR__lt_genexpr_gt_,
};

// The record starts zeroed, so parent and next are null and the identifier count is 0. Until the
// caller links parent, the other functions treat the scope as outermost.
scope_t *scope_new(scope_kind_t kind, zk_parse_node_word_t pn, qstr simple_name, uint16_t emit_options) {
    scope_t *scope = m_new0(scope_t, 1);
    scope->kind = (uint8_t)kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        scope->simple_name = (uint16_t)simple_name;
    } else {
        // The table has no name for a class (entry 1 is 0) and ends before SCOPE_FUNCTION (7), so
        // both kinds must take the branch above.
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = zk_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = ZARNIK_ALLOC_SCOPE_ID_INIT;
    scope->id_info = m_new(id_info_t, scope->id_info_alloc);
    return scope;
}

// Releases the identifier table and the record only; raw_code and linked scopes are left alone.
void scope_free(scope_t *scope) {
    if (scope->id_info != nullptr) {
        m_del(id_info_t, scope->id_info, scope->id_info_alloc);
    }
    m_del(scope_t, scope, 1);
}

// The pointer leads into id_info and goes stale when a later addition to this scope moves the
// table.
id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        // counts and slot numbers of names are 16-bit
        if (scope->id_info_alloc > UINT16_MAX - ZARNIK_ALLOC_SCOPE_ID_INC) {
            zk_raise_msg(&zk_type_SyntaxError, ZK_ERROR_TEXT("too many names in one scope"));
        }
        scope->id_info = m_renew(id_info_t, scope->id_info, scope->id_info_alloc, scope->id_info_alloc + ZARNIK_ALLOC_SCOPE_ID_INC);
        scope->id_info_alloc += ZARNIK_ALLOC_SCOPE_ID_INC;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = (uint8_t)kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Marks the name as relayed (FREE) in every scope from scope outwards until the one
// that defines it, whose LOCAL entry becomes a CELL.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope; s->parent != nullptr; s = s->parent) {
        id_info_t *id = scope_find(s, qst);
        if (id == nullptr) {
            // This scope only relays the cell from further out.
            scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE);
            continue;
        }
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
        }
        return;
    }
}

// If f binds x and h, nested in g inside f, reads it, h's entry and a new one in g become FREE and
// f's becomes CELL. Outermost names are not captured.
void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 != nullptr) {
            if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL || id2->kind == ID_INFO_KIND_FREE) {
                id->kind = ID_INFO_KIND_FREE;
                // Starting at the parent leaves this scope's table unmoved, so id stays valid.
                scope_close_over_in_parents(scope->parent, id->qst);
            }
            return;
        }
    }
}
