// Cells: the boxes that hold variables captured by inner functions.
#include "py/obj.h"
#include "py/runtime.h"

// Lets inner functions share a captured variable through a one-slot heap box: the slot takes the
// value given at creation, and printing shows that value's repr, or (nil) while the slot is a null
// object.
static void cell_print(const zk_print_t *print, zk_obj_t o, zk_print_kind_t kind) {
    (void)kind;
    const zk_obj_cell_t *self = (const zk_obj_cell_t *)ZK_OBJ_TO_PTR(o);
    zk_printf(print, "<cell %p ", ZK_OBJ_TO_PTR(o).p);
    if (self->obj == ZK_OBJ_NULL) {
        zk_print_str(print, "(nil)");
    } else {
        zk_obj_print_helper(print, self->obj, PRINT_REPR);
    }
    zk_print_str(print, ">");
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_cell, ZK_QSTR_cell, ZK_TYPE_FLAG_NONE, print, cell_print);

zk_obj_t zk_obj_new_cell(zk_obj_t obj) {
    zk_obj_cell_t *o = zk_obj_malloc(zk_obj_cell_t, &zk_type_cell);
    o->obj = obj;
    return ZK_OBJ_FROM_PTR(o);
}
