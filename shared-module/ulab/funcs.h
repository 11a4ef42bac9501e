// Functions of the array module shared between its files.
#pragma once
#include "shared-module/ulab/ndarray.h"

zk_obj_t ulab_dot(zk_obj_t a, zk_obj_t b);
zk_obj_t ulab_abs(zk_obj_t a);
zk_obj_t ulab_array_from_args(size_t n_args, const zk_obj_t *args, zk_map_t *kw);

// Method forms shared with the module functions (self is the first argument).
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_sum_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_mean_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_std_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_min_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_max_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_argmin_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_argmax_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_all_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_any_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_cumsum_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_sort_inplace_obj);
ZK_DECLARE_CONST_FUN_OBJ_KW(ulab_argsort_obj);
ZK_DECLARE_CONST_FUN_OBJ_2(ulab_dot_obj);
ZK_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ulab_transpose_obj);
