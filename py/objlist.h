// Lists.
#pragma once
#include "py/obj.h"

#define LIST_MIN_ALLOC (4)
zk_obj_t zk_obj_list_pop(zk_obj_t self_in, zk_int_t index);
zk_obj_t zk_obj_list_insert(zk_obj_t self_in, zk_obj_t idx, zk_obj_t obj);
zk_obj_t zk_obj_list_clear(zk_obj_t self_in);
zk_obj_t zk_obj_list_extend(zk_obj_t self_in, zk_obj_t arg_in);
void zk_obj_list_init(zk_obj_list_t *o, size_t n);
// Sorts items in place with the runtime's "<" (key function optional).
void zk_quicksort(zk_obj_t *head, zk_obj_t *tail, zk_obj_t key_fn, zk_obj_t binop_less_result);
