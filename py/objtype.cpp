// Python classes: the `type` type, class records built at run time, instances and their
// special methods, super(), staticmethod/classmethod and the subclass tests.
#include "py/objtype.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Special-method names by operator code
// ---------------------------------------------------------------------------

// The tables hold one byte per name: every special-method name is among the first 256 qstrs.
template <size_t Q> consteval uint8_t byte_qstr() {
    // A table entry has one byte, so a larger number would be cut to its low 8 bits by the cast
    // and would name some other string. The check runs at compile time because the function is
    // consteval.
    static_assert(Q < 256, "special-method names must have one-byte qstr numbers");
    return (uint8_t)Q;
}
#define B(q) byte_qstr<q>()

// Indexed directly by operator code in instance_unary_op, so the order of the entries has to
// follow the operator enum. ZK_QSTRnull marks an operator that a Python class can't answer;
// instance_unary_op then returns null without a lookup.
const uint8_t zk_unary_op_method_name[ZK_UNARY_OP_NUM_RUNTIME] = {
    B(ZK_QSTR___pos__), B(ZK_QSTR___neg__), B(ZK_QSTR___invert__), B(ZK_QSTRnull),
    B(ZK_QSTR___bool__), B(ZK_QSTR___len__), B(ZK_QSTR___hash__), B(ZK_QSTR___abs__),
    B(ZK_QSTR___int__), B(ZK_QSTR___float__), B(ZK_QSTR___complex__), B(ZK_QSTRnull),
};

// Indexed by operator code like the unary table. The thirteen reflected names at the end stand in
// the same order as the thirteen plain ones from __or__ to __pow__, because instance_binary_op
// turns a reflected code into its plain code by subtracting one constant. Of the in-place
// operators, just += and -= have a method name here; the others give null at once.
const uint8_t zk_binary_op_method_name[ZK_BINARY_OP_NUM_RUNTIME] = {
    B(ZK_QSTR___lt__), B(ZK_QSTR___gt__), B(ZK_QSTR___eq__), B(ZK_QSTR___le__), B(ZK_QSTR___ge__), B(ZK_QSTR___ne__),
    B(ZK_QSTRnull), B(ZK_QSTRnull), B(ZK_QSTRnull),   // IN, IS, EXCEPTION_MATCH
    B(ZK_QSTRnull), B(ZK_QSTRnull), B(ZK_QSTRnull), B(ZK_QSTRnull), B(ZK_QSTRnull),   // in-place or .. rshift
    B(ZK_QSTR___iadd__), B(ZK_QSTR___isub__),
    B(ZK_QSTRnull), B(ZK_QSTRnull), B(ZK_QSTRnull), B(ZK_QSTRnull), B(ZK_QSTRnull), B(ZK_QSTRnull),   // in-place mul .. power
    B(ZK_QSTR___or__), B(ZK_QSTR___xor__), B(ZK_QSTR___and__), B(ZK_QSTR___lshift__), B(ZK_QSTR___rshift__),
    B(ZK_QSTR___add__), B(ZK_QSTR___sub__), B(ZK_QSTR___mul__), B(ZK_QSTR___matmul__), B(ZK_QSTR___floordiv__),
    B(ZK_QSTR___truediv__), B(ZK_QSTR___mod__), B(ZK_QSTR___pow__),
    B(ZK_QSTR___divmod__), B(ZK_QSTR___contains__),
    B(ZK_QSTR___ror__), B(ZK_QSTR___rxor__), B(ZK_QSTR___rand__), B(ZK_QSTR___rlshift__), B(ZK_QSTR___rrshift__),
    B(ZK_QSTR___radd__), B(ZK_QSTR___rsub__), B(ZK_QSTR___rmul__), B(ZK_QSTR___rmatmul__), B(ZK_QSTR___rfloordiv__),
    B(ZK_QSTR___rtruediv__), B(ZK_QSTR___rmod__), B(ZK_QSTR___rpow__),
};

#undef B

static inline zk_obj_instance_t *as_instance(zk_obj_t o) {
    // A bare cast with no check: the caller must already know that o is an instance of a Python
    // class.
    return (zk_obj_instance_t *)ZK_OBJ_TO_PTR(o);
}

static inline const zk_obj_type_t *as_type(zk_const_obj_t o) {
    return (const zk_obj_type_t *)o;
}

static inline bool is_instance_obj(zk_const_obj_t o) {
    // The type field can be read just from a real, non-null object pointer, so both of those tests
    // have to come before the access to it.
    return zk_obj_is_obj(o) && o != ZK_OBJ_NULL && zk_obj_is_instance_type(((const zk_obj_base_t *)o)->type);
}

// ---------------------------------------------------------------------------
// Native bases and instances
// ---------------------------------------------------------------------------

size_t zk_obj_type_count_native_bases(const zk_obj_type_t *type, const zk_obj_type_t **last_native_base) {
    // Climbs from the class towards object and counts the native types it meets, object itself not
    // included. A native type ends its path, so its own parents aren't looked at. The count is per
    // path: if A and B both derive from list, class C(A, B) gives 2. *last_native_base is written
    // only when a native type is found, so callers preset it to NULL.
    size_t count = 0;
    for (;;) {
        if (type == &zk_type_object) {
            return count;
        }
        if (zk_obj_is_native_type(type)) {
            *last_native_base = type;
            return count + 1;
        }
        if (!ZK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return count;
        }
        const void *parent = ZK_OBJ_TYPE_GET_SLOT(type, parent);
        if (((const zk_obj_base_t *)parent)->type == &zk_type_tuple) {
            const zk_obj_tuple_t *bases = (const zk_obj_tuple_t *)parent;
            // The bases before the last are counted by recursion and the last one by the outer
            // loop. For class C(A, B), with A derived from list and B from object, the recursion
            // on A adds 1, then the loop climbs B, reaches object and returns 1.
            for (size_t i = 0; i + 1 < bases->len; i++) {
                count += zk_obj_type_count_native_bases(as_type(bases->items[i]), last_native_base);
            }
            // zk_obj_new_type stores a tuple as parent just for two or more bases, so a last item
            // exists.
            type = as_type(bases->items[bases->len - 1]);
        } else {
            type = (const zk_obj_type_t *)parent;
        }
    }
}

static bool class_has_del(const zk_obj_type_t *cls);

zk_obj_instance_t *zk_obj_new_instance(const zk_obj_type_t *cls, const zk_obj_type_t **native_base) {
    *native_base = NULL;
    // An instance has room for one native part at most, held in subobj[0] behind the fixed fields.
    // Without a native base that slot isn't allocated at all, so subobj[0] may be touched only
    // when the count is 1.
    size_t num_native = zk_obj_type_count_native_bases(cls, native_base);
    zk_assert(num_native < 2);
    size_t size = sizeof(zk_obj_instance_t) + num_native * sizeof(zk_obj_t);
    zk_obj_instance_t *o;
    // The finaliser is decided when the instance is created. Giving the class a __del__ afterwards
    // doesn't change how its existing instances were allocated.
    if (class_has_del(cls)) {
        o = (zk_obj_instance_t *)zk_obj_malloc_with_finaliser_helper(size, cls);
    } else {
        o = (zk_obj_instance_t *)zk_obj_malloc_helper(size, cls);
    }
    zk_map_init(&o->members, 0);
    if (num_native != 0) {
        // The wrapper function object doubles as the mark for "native part not built yet". It is
        // recognised by its address in zk_obj_assert_native_inited and in
        // zk_obj_instance_make_new, and it is replaced once the native type's make_new has run.
        o->subobj[0] = ZK_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
    }
    return o;
}

zk_obj_t zk_obj_cast_to_native_base(zk_obj_t self_in, zk_const_obj_t native_type) {
    // Gives the object itself when its type is exactly native_type, the native part when a Python
    // class derives from native_type, and null otherwise. The native type need not be the direct
    // base: any ancestor that zk_obj_is_subclass_fast accepts will do, so the part may be of a
    // more derived type. The part may also still be the placeholder, so a caller that uses it must
    // check, as checked_fun_call does.
    const zk_obj_type_t *self_type = zk_obj_get_type(self_in);
    if (self_type == native_type) {
        return self_in;
    }
    if (zk_obj_is_instance_type(self_type) && zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(self_type), native_type)) {
        const zk_obj_type_t *native_base = NULL;
        if (zk_obj_type_count_native_bases(self_type, &native_base) == 1) {
            return as_instance(self_in)->subobj[0];
        }
    }
    return ZK_OBJ_NULL;
}

void zk_obj_assert_native_inited(zk_obj_t native_object) {
    // Compares with the placeholder set by zk_obj_new_instance. It raises, so code after the call
    // can rely on having a native object that was really built.
    if (native_object == ZK_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        zk_raise_NotImplementedError(ZK_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// The native part of an instance, for forwarding a slot to it; while __init__ runs without
// having called super().__init__() the part is still the placeholder, which has none of
// the native type's slots.
static zk_obj_t native_sub(zk_obj_instance_t *self) {
    // The slot exists only in classes with a native base. The instance slots call this after a
    // lookup has answered ZK_OBJ_SENTINEL, which proves that such a base was found.
    zk_obj_t sub = self->subobj[0];
    zk_obj_assert_native_inited(sub);
    return sub;
}

// super().__init__(...) of a subclass of a native type: builds the native part.
static zk_obj_t native_base_init_wrapper(size_t n_args, const zk_obj_t *args, zk_map_t *kw_args) {
    // args[0] is the instance and the rest are the constructor arguments. The native make_new
    // wants the positional values followed by key/value pairs in one array, while this function
    // gets its keywords as a map. For super().__init__(1, 2, k=3), n_args is 3, n_pos is 2 and
    // n_kw is 1, so args2 becomes 1, 2, k, 3 in an array of five slots.
    zk_obj_instance_t *self = as_instance(args[0]);
    const zk_obj_type_t *native_base = NULL;
    zk_obj_type_count_native_bases(self->base.type, &native_base);
    zk_assert(native_base != NULL);
    size_t n_kw = kw_args != NULL ? kw_args->used : 0;
    size_t n_pos = n_args - 1;
    // The extra slot keeps the array from having length zero when there are no arguments. m_del
    // below must be given the same length.
    zk_obj_t *args2 = m_new(zk_obj_t, n_pos + 2 * n_kw + 1);
    memcpy(args2, args + 1, n_pos * sizeof(zk_obj_t));
    size_t k = n_pos;
    if (kw_args != NULL) {
        // The table may have gaps, so the walk goes over the allocated slots, not the used count,
        // and skips the empty ones.
        for (size_t i = 0; i < kw_args->alloc; i++) {
            if (zk_map_slot_is_filled(kw_args, i)) {
                args2[k++] = kw_args->table[i].key;
                args2[k++] = kw_args->table[i].value;
            }
        }
    }
    // Overwrites whatever is in the slot: the placeholder on the first call, or the earlier native
    // part if __init__ is called again.
    self->subobj[0] = ZK_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_pos, n_kw, args2);
    m_del(zk_obj_t, args2, n_pos + 2 * n_kw + 1);
    return zk_const_none;
}
ZK_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// ---------------------------------------------------------------------------
// Class lookup
// ---------------------------------------------------------------------------

void zk_obj_class_lookup(struct class_lookup_data *lookup, const zk_obj_type_t *type) {
    // The caller clears dest first, since a non-null dest[0] is how the recursion reports a hit.
    // The result is null for not found, ZK_OBJ_SENTINEL when a native type answers through the
    // slot at slot_offset, or else a member with its self in dest[1] if it was bound. The search
    // goes depth first and left to right: for D(B, C), where B and C both derive from A, a method
    // that A defines and C overrides is found in A by way of B.
    zk_assert(lookup->dest[0] == ZK_OBJ_NULL);
    for (;;) {
        // An offset of 0 asks for a lookup by name alone. The slot is tested before the native
        // type's own dict, so the caller gets the sentinel and forwards the operation to the
        // native part instead of calling a method from the table.
        if (lookup->slot_offset != 0 && zk_obj_is_native_type(type)) {
            // For iteration the two flags count as an iter slot as well; zk_obj_instance_getiter
            // later reads the same flags to decide how to use it.
            if (ZK_OBJ_TYPE_HAS_SLOT_BY_OFFSET(type, lookup->slot_offset)
                || (lookup->slot_offset == ZK_OBJ_TYPE_OFFSETOF_SLOT(iter)
                    && (type->flags & (ZK_TYPE_FLAG_ITER_IS_ITERNEXT | ZK_TYPE_FLAG_ITER_IS_CUSTOM)))) {
                lookup->dest[0] = ZK_OBJ_SENTINEL;
                return;
            }
        }
        if (ZK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            // (a dict: zk_obj_new_type checks it, built-in types have constant tables)
            zk_obj_dict_t *locals = ZK_OBJ_TYPE_GET_SLOT(type, locals_dict);
            zk_map_elem_t *elem = zk_map_lookup(&locals->map, ZK_OBJ_NEW_QSTR(lookup->attr), ZK_MAP_LOOKUP);
            if (elem != NULL) {
                if (lookup->is_type) {
                    // An attribute read from the class itself has no instance to bind. The class
                    // passed on is the one the lookup started from, not the one in whose dict the
                    // member was found.
                    zk_convert_member_lookup(ZK_OBJ_NULL, as_type(lookup->obj), elem->value, lookup->dest);
                } else if (zk_obj_is_type(elem->value, &zk_type_property)) {
                    lookup->dest[0] = elem->value;   // applied by the caller
                } else {
                    zk_obj_t self = ZK_OBJ_FROM_PTR(lookup->obj);
                    if (zk_obj_is_native_type(type) && type != &zk_type_object && is_instance_obj(self)) {
                        // a native method works on the native part, never on the instance
                        self = lookup->obj->subobj[0];
                        // The placeholder must not be bound as self of a native method, so even
                        // looking up such a method raises until super().__init__() has run.
                        zk_obj_assert_native_inited(self);
                    }
                    zk_convert_member_lookup(self, type, elem->value, lookup->dest);
                }
                return;
            }
        }
        if (lookup->obj != NULL && !lookup->is_type && zk_obj_is_native_type(type) && type != &zk_type_object
            && is_instance_obj(lookup->obj)) {
            // A native type can also answer names that aren't in its dict, so the native part is
            // asked directly. This needs a real instance: lookups on a class, or with a null
            // object as in class_has_del, skip it.
            zk_load_method_maybe(lookup->obj->subobj[0], lookup->attr, lookup->dest);
            if (lookup->dest[0] != ZK_OBJ_NULL) {
                return;
            }
        }
        if (!ZK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = ZK_OBJ_TYPE_GET_SLOT(type, parent);
        if (((const zk_obj_base_t *)parent)->type == &zk_type_tuple) {
            const zk_obj_tuple_t *bases = (const zk_obj_tuple_t *)parent;
            for (size_t i = 0; i + 1 < bases->len; i++) {
                const zk_obj_type_t *b = as_type(bases->items[i]);
                // Searching object here would let its members hide those of the bases to the right
                // of it.
                if (b == &zk_type_object) {
                    continue;
                }
                zk_obj_class_lookup(lookup, b);
                if (lookup->dest[0] != ZK_OBJ_NULL) {
                    return;
                }
            }
            type = as_type(bases->items[bases->len - 1]);
        } else {
            type = (const zk_obj_type_t *)parent;
        }
        // A climb that arrives at object ends without searching it. super_attr does that search
        // itself, as a last step, by starting a lookup at object.
        if (type == &zk_type_object) {
            return;
        }
    }
}

static void lookup_on(zk_obj_t obj, const zk_obj_type_t *type, qstr attr, size_t slot_offset, zk_obj_t *dest) {
    // Clears both result slots, as zk_obj_class_lookup requires, so dest can be reused for a
    // second lookup. obj may be null when the member is wanted without an instance to bind, as for
    // __new__ and __del__.
    struct class_lookup_data lookup = {(zk_obj_instance_t *)ZK_OBJ_TO_PTR(obj), attr, slot_offset, dest, false};
    dest[0] = ZK_OBJ_NULL;
    dest[1] = ZK_OBJ_NULL;
    zk_obj_class_lookup(&lookup, type);
}

static bool class_has_del(const zk_obj_type_t *cls) {
    zk_obj_t dest[2];
    lookup_on(ZK_OBJ_NULL, cls, ZK_QSTR___del__, 0, dest);
    return dest[0] != ZK_OBJ_NULL;
}

// Calls a [function, self-or-null] pair with the given arguments.
static zk_obj_t call_pair(const zk_obj_t *dest, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    // n_args doesn't count the self in dest[1]. A null there means that dest[0] is called with
    // just the given arguments, as for a static method.
    if (dest[1] == ZK_OBJ_NULL) {
        return zk_call_function_n_kw(dest[0], n_args, n_kw, args);
    }
    return zk_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
}

// ---------------------------------------------------------------------------
// Instance slots
// ---------------------------------------------------------------------------

static void instance_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_obj_instance_t *self = as_instance(self_in);
    // Any kind other than PRINT_STR, including a traceback line, starts from __repr__. The lookup
    // also accepts a native print slot, so whichever comes first on the way up the bases wins: a
    // method written in the class or the native type's printing.
    qstr meth = (kind == PRINT_STR) ? ZK_QSTR___str__ : ZK_QSTR___repr__;
    zk_obj_t dest[2];
    lookup_on(self_in, self->base.type, meth, ZK_OBJ_TYPE_OFFSETOF_SLOT(print), dest);
    if (dest[0] == ZK_OBJ_NULL && kind == PRINT_STR) {
        // The first search found neither __str__ nor a native print slot, so str() falls back to
        // __repr__. The slot needn't be asked for again, hence the offset 0.
        lookup_on(self_in, self->base.type, ZK_QSTR___repr__, 0, dest);
    } else if (dest[0] == ZK_OBJ_SENTINEL && kind == PRINT_STR && !zk_obj_is_str(self->subobj[0])
               && !zk_obj_is_native_exception_instance(self->subobj[0])) {
        // natives other than str and exceptions print the same for str() and repr(),
        // so a __repr__ written in the class shows for str() too
        zk_obj_t repr[2];
        lookup_on(self_in, self->base.type, ZK_QSTR___repr__, ZK_OBJ_TYPE_OFFSETOF_SLOT(print), repr);
        // Replaces the sentinel only when a written __repr__ comes before the native print slot.
        // Otherwise dest keeps the sentinel and the native part prints.
        if (repr[0] != ZK_OBJ_SENTINEL && repr[0] != ZK_OBJ_NULL) {
            dest[0] = repr[0];
            dest[1] = repr[1];
        }
    }
    if (dest[0] == ZK_OBJ_SENTINEL) {
        zk_obj_t sub = native_sub(self);
        if (zk_obj_is_native_exception_instance(sub)) {
            if (kind != PRINT_STR) {
                // The native part knows just its own native type, so the name of the Python class
                // has to be printed here. For class MyErr(ValueError), repr() starts with "MyErr"
                // and the native part continues from there, told by PRINT_EXC_SUBCLASS that it
                // belongs to a subclass.
                zk_print_str(print, qstr_str(self->base.type->name));
            }
            if (kind == PRINT_EXC) {
                // a traceback's last line shows the class's own __str__, if it has one
                lookup_on(self_in, self->base.type, ZK_QSTR___str__, ZK_OBJ_TYPE_OFFSETOF_SLOT(print), dest);
                if (dest[0] != ZK_OBJ_SENTINEL && dest[0] != ZK_OBJ_NULL) {
                    zk_print_str(print, ": ");
                    zk_obj_print_helper(print, call_pair(dest, 0, 0, NULL), PRINT_STR);
                    return;
                }
            }
            kind = (zk_print_kind_t)(kind | PRINT_EXC_SUBCLASS);
        }
        zk_obj_print_helper(print, sub, kind);
        return;
    }
    if (dest[0] != ZK_OBJ_NULL) {
        zk_obj_t r = call_pair(dest, 0, 0, NULL);
        // The method's result is printed in the PRINT_STR form, so a string comes out without
        // quotes even when repr() was asked for.
        zk_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    zk_printf(print, "<%q object at %p>", (qstr)self->base.type->name, (void *)self);
}

static zk_obj_t instance_unary_op(int op, zk_obj_t self_in) {
    zk_obj_instance_t *self = as_instance(self_in);
    // Null as a result means that the class has no answer for this operator. Otherwise the first
    // hit on the way up decides: a native slot forwards the operator to the native part, and a
    // Python method is called and its result brought into the form that the operator's callers
    // expect.
    qstr name = zk_unary_op_method_name[op];
    if (name == ZK_QSTRnull) {
        return ZK_OBJ_NULL;
    }
    zk_obj_t dest[2];
    lookup_on(self_in, self->base.type, name, ZK_OBJ_TYPE_OFFSETOF_SLOT(unary_op), dest);
    if (dest[0] == ZK_OBJ_SENTINEL) {
        return zk_unary_op(op, native_sub(self));
    }
    if (dest[0] != ZK_OBJ_NULL) {
        zk_obj_t r = call_pair(dest, 0, 0, NULL);
        switch (op) {
            case ZK_UNARY_OP_HASH:
                // __hash__ may return an integer of any size, while a hash is carried as a small
                // int, so a large result is truncated instead of refused.
                return ZK_OBJ_NEW_SMALL_INT(zk_obj_get_int_truncated(r));
            case ZK_UNARY_OP_INT_MAYBE:
                // The result of the integer conversion must itself be an integer; anything else
                // raises TypeError.
                if (!zk_obj_is_int(r)) {
                    zk_raise_TypeError(NULL);
                }
                return r;
            case ZK_UNARY_OP_BOOL:
                // callers compare with True, so any other truthy answer must become True
                return ZK_OBJ_NEW_BOOL(zk_obj_is_true(r));
            case ZK_UNARY_OP_LEN:
                // callers use the answer as a small-int length
                if (!zk_obj_is_small_int(r)) {
                    zk_raise_TypeError_int_conversion(r);
                }
                return r;
            default:
                return r;
        }
    }
    // Reached when the class has no __hash__ and no native part to ask. Without __eq__, objects
    // are equal by identity, so the object word can serve as hash; the shift makes room for the
    // small-int form, for example word 0x1000 gives 0x800. With __eq__, two equal objects would
    // get different hashes, so the answer is null, meaning not hashable.
    if (op == ZK_UNARY_OP_HASH) {
        lookup_on(self_in, self->base.type, ZK_QSTR___eq__, 0, dest);
        if (dest[0] == ZK_OBJ_NULL) {
            return ZK_OBJ_NEW_SMALL_INT(ZK_OBJ_WORD(self_in) >> 1);
        }
    }
    return ZK_OBJ_NULL;
}

static zk_obj_t instance_binary_op(int op, zk_obj_t lhs_in, zk_obj_t rhs_in) {
    zk_obj_instance_t *lhs = as_instance(lhs_in);
    // Null tells the caller that this operand has no answer. It is returned for an operator
    // without a method name, for a missing method and for a method that returned NotImplemented,
    // so these three cases look the same from outside.
    qstr name = zk_binary_op_method_name[op];
    if (name == ZK_QSTRnull) {
        return ZK_OBJ_NULL;
    }
    zk_obj_t dest[3];
    lookup_on(lhs_in, lhs->base.type, name, ZK_OBJ_TYPE_OFFSETOF_SLOT(binary_op), dest);
    if (dest[0] == ZK_OBJ_SENTINEL) {
        // In a reflected operation the instance was the right operand, yet it arrives here as
        // lhs_in. The plain operator is applied with the operands put back in source order: for 5
        // - x, where x has the native part 7, __rsub__ comes in with rhs_in 5 and goes out as 5 -
        // 7, which is -2. The subtraction works because the plain and reflected codes run in the
        // same order.
        if (op >= ZK_BINARY_OP_REVERSE_OR && op <= ZK_BINARY_OP_REVERSE_POWER) {
            // native types answer the plain form: other OP native part
            return zk_binary_op(op - (ZK_BINARY_OP_REVERSE_OR - ZK_BINARY_OP_OR), rhs_in, native_sub(lhs));
        }
        return zk_binary_op(op, native_sub(lhs), rhs_in);
    }
    if (dest[0] == ZK_OBJ_NULL) {
        return ZK_OBJ_NULL;
    }
    zk_obj_t r = call_pair(dest, 1, 0, &rhs_in);
    if (r == zk_const_notimplemented) {
        return ZK_OBJ_NULL;
    }
    // The in operator yields True or False, so any object returned by __contains__ is reduced to
    // its truth value.
    if (op == ZK_BINARY_OP_CONTAINS) {
        return ZK_OBJ_NEW_BOOL(zk_obj_is_true(r));
    }
    return r;
}

static zk_obj_t instance_subscr(zk_obj_t self_in, zk_obj_t index, zk_obj_t value) {
    zk_obj_instance_t *self = as_instance(self_in);
    // The value selects the operation: ZK_OBJ_SENTINEL loads, null deletes and anything else
    // stores. Null as a result means that the class lacks the method, so a store or delete that
    // worked returns None and the method's own result is dropped.
    qstr name = value == ZK_OBJ_SENTINEL ? ZK_QSTR___getitem__ : value == ZK_OBJ_NULL ? ZK_QSTR___delitem__ : ZK_QSTR___setitem__;
    zk_obj_t dest[2];
    lookup_on(self_in, self->base.type, name, ZK_OBJ_TYPE_OFFSETOF_SLOT(subscr), dest);
    if (dest[0] == ZK_OBJ_SENTINEL) {
        // the native part answers for itself
        return zk_obj_subscr(native_sub(self), index, value);
    }
    if (dest[0] == ZK_OBJ_NULL) {
        return ZK_OBJ_NULL;
    }
    if (value == ZK_OBJ_SENTINEL) {
        return call_pair(dest, 1, 0, &index);
    }
    if (value == ZK_OBJ_NULL) {
        call_pair(dest, 1, 0, &index);
        return zk_const_none;
    }
    zk_obj_t args[2] = {index, value};
    call_pair(dest, 2, 0, args);
    return zk_const_none;
}

zk_obj_t zk_obj_instance_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_obj_instance_t *self = as_instance(self_in);
    zk_obj_t dest[2];
    lookup_on(self_in, self->base.type, ZK_QSTR___call__, ZK_OBJ_TYPE_OFFSETOF_SLOT(call), dest);
    if (dest[0] == ZK_OBJ_SENTINEL) {
        return zk_call_function_n_kw(native_sub(self), n_args, n_kw, args);
    }
    if (dest[0] == ZK_OBJ_NULL) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("'%q' object isn't callable"), (qstr)self->base.type->name);
    }
    return call_pair(dest, n_args, n_kw, args);
}

bool zk_obj_instance_is_callable(zk_obj_t self_in) {
    zk_obj_t dest[2];
    // Uses the same lookup as zk_obj_instance_call, so the two agree on where the answer comes
    // from. The native part is read directly, without the check in native_sub, so the question
    // raises no error over a part that isn't built.
    lookup_on(self_in, as_instance(self_in)->base.type, ZK_QSTR___call__, ZK_OBJ_TYPE_OFFSETOF_SLOT(call), dest);
    if (dest[0] == ZK_OBJ_SENTINEL) {
        return zk_obj_is_callable(as_instance(self_in)->subobj[0]);
    }
    return dest[0] != ZK_OBJ_NULL;
}

zk_obj_t zk_obj_instance_getiter(zk_obj_t self_in, zk_obj_iter_buf_t *iter_buf) {
    zk_obj_instance_t *self = as_instance(self_in);
    zk_obj_t dest[2];
    lookup_on(self_in, self->base.type, ZK_QSTR___iter__, ZK_OBJ_TYPE_OFFSETOF_SLOT(iter), dest);
    if (dest[0] == ZK_OBJ_SENTINEL) {
        zk_obj_t sub = native_sub(self);
        const zk_obj_type_t *t = zk_obj_get_type(sub);
        // A type with this flag is its own iterator, so the native part is returned as it is and
        // no getiter function is looked for.
        if (t->flags & ZK_TYPE_FLAG_ITER_IS_ITERNEXT) {
            return sub;
        }
        // A caller without a buffer gets one on the heap. With a buffer given, the iterator may
        // live inside it, so the buffer has to last as long as the iterator.
        if (iter_buf == NULL) {
            iter_buf = m_new_obj(zk_obj_iter_buf_t);
        }
        const void *slot = ZK_OBJ_TYPE_GET_SLOT(t, iter);
        // With the custom flag the slot holds a pointer to a record of two functions, getiter and
        // iternext, instead of the getiter function itself. Calling the slot directly would then
        // jump into data.
        zk_getiter_fun_t getiter = (t->flags & ZK_TYPE_FLAG_ITER_IS_CUSTOM)
            ? ((const zk_getiter_iternext_custom_t *)slot)->getiter : (zk_getiter_fun_t)slot;
        return getiter(sub, iter_buf);
    }
    if (dest[0] == ZK_OBJ_NULL) {
        return ZK_OBJ_NULL;
    }
    return call_pair(dest, 0, 0, NULL);
}

static int instance_get_buffer(zk_obj_t self_in, zk_buffer_info_t *bufinfo, int flags) {
    zk_obj_instance_t *self = as_instance(self_in);
    zk_obj_t dest[2];
    // There is no Python method for the buffer protocol, so the null name leaves the native slot
    // as the thing to find. Without a native type that has it, the function reports failure by
    // returning 1.
    lookup_on(self_in, self->base.type, ZK_QSTRnull, ZK_OBJ_TYPE_OFFSETOF_SLOT(buffer), dest);
    if (dest[0] == ZK_OBJ_SENTINEL) {
        zk_obj_t sub = native_sub(self);
        const zk_obj_type_t *t = zk_obj_get_type(sub);
        return ZK_OBJ_TYPE_GET_SLOT(t, buffer)(sub, bufinfo, flags);
    }
    return 1;
}

// Names that are never answered by __getattr__.
static bool is_special_accessor_name(qstr attr) {
    // Probing a value for __get__ or __set_name__ goes through instance_load_attr. Without this
    // list, a class whose __getattr__ answers any name would seem to be a descriptor, and user
    // code would run during the probe.
    switch (attr) {
        case ZK_QSTR___getattr__:
        case ZK_QSTR___setattr__:
        case ZK_QSTR___delattr__:
        case ZK_QSTR___get__:
        case ZK_QSTR___set__:
        case ZK_QSTR___delete__:
        case ZK_QSTR___set_name__:
            return true;
        default:
            return false;
    }
}

// A descriptor method (__get__/__set__/__delete__) of a Python-class member, or null.
static bool descriptor_method(zk_obj_t member, qstr name, zk_obj_t *dest) {
    dest[0] = ZK_OBJ_NULL;
    if (!is_instance_obj(member)) {
        return false;
    }
    // Looks in the member's class and its bases, not in the attributes stored on the member
    // itself, so a function assigned to the instance as __get__ doesn't turn it into a descriptor.
    lookup_on(member, zk_obj_get_type(member), name, 0, dest);
    return dest[0] != ZK_OBJ_NULL && dest[0] != ZK_OBJ_SENTINEL;
}

static zk_obj_t property_getter_call(zk_obj_t prop, zk_obj_t self) {
    // proxy holds the getter, setter and deleter, in this order, with None for one that wasn't
    // given.
    zk_obj_t getter = ((zk_obj_property_t *)ZK_OBJ_TO_PTR(prop))->proxy[0];
    if (getter == zk_const_none) {
        zk_raise_AttributeError(ZK_ERROR_TEXT("unreadable attribute"));
    }
    return zk_call_function_1(getter, self);
}

static zk_obj_t dict_snapshot(const zk_map_t *map) {
    zk_obj_t d = zk_obj_new_dict(map->used);
    for (size_t i = 0; i < map->alloc; i++) {
        if (zk_map_slot_is_filled(map, i)) {
            zk_obj_dict_store(d, map->table[i].key, map->table[i].value);
        }
    }
    // Set after the copy, since the loop still has to add entries. The result is a read-only
    // picture: writing to it can't change the object, and later changes of the object don't show
    // in it.
    zk_obj_dict_get_map(d)->is_fixed = 1;
    return d;
}

static void instance_load_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    zk_obj_instance_t *self = as_instance(self_in);
    // The instance's own members come first, even before a property of the same name in the class.
    // After them come __dict__, the class and its bases, and at last __getattr__, which is asked
    // only if nothing else was found.
    zk_map_elem_t *elem = zk_map_lookup(&self->members, ZK_OBJ_NEW_QSTR(attr), ZK_MAP_LOOKUP);
    if (elem != NULL) {
        dest[0] = elem->value;
        return;
    }
    if (attr == ZK_QSTR___dict__) {
        dest[0] = dict_snapshot(&self->members);
        return;
    }
    const zk_obj_type_t *type = self->base.type;
    struct class_lookup_data lookup = {self, attr, 0, dest, false};
    zk_obj_class_lookup(&lookup, type);
    zk_obj_t member = dest[0];
    if (member != ZK_OBJ_NULL) {
        // The flag keeps ordinary classes from paying for property and descriptor checks on each
        // load. It must therefore be set whenever a class or one of its bases holds such a member;
        // zk_obj_new_type and type_attr see to that.
        if (type->flags & ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
            if (zk_obj_is_type(member, &zk_type_property)) {
                dest[0] = property_getter_call(member, self_in);
                return;
            }
            zk_obj_t get[2];
            // A filled dest[1] means that the lookup has already bound a method, so just an
            // unbound member can be a descriptor. Its __get__ receives the instance and the class.
            if (dest[1] == ZK_OBJ_NULL && descriptor_method(member, ZK_QSTR___get__, get)) {
                zk_obj_t args[2] = {self_in, ZK_OBJ_FROM_PTR(type)};
                dest[0] = call_pair(get, 2, 0, args);
            }
        }
        return;
    }
    if (is_special_accessor_name(attr)) {
        return;
    }
    zk_obj_t getattr[2];
    lookup_on(self_in, type, ZK_QSTR___getattr__, 0, getattr);
    if (getattr[0] != ZK_OBJ_NULL) {
        zk_obj_t name = ZK_OBJ_NEW_QSTR(attr);
        dest[0] = call_pair(getattr, 1, 0, &name);
        dest[1] = ZK_OBJ_NULL;
    }
}

static bool instance_store_attr(zk_obj_t self_in, qstr attr, zk_obj_t value) {
    zk_obj_instance_t *self = as_instance(self_in);
    const zk_obj_type_t *type = self->base.type;
    // Returns true when the store or delete was carried out or handed to user code. The order is
    // property, then descriptor, then the __setattr__ or __delattr__ hook, and finally the member
    // map, so in this order a property setter takes precedence over a __setattr__ in the same
    // class.
    if (type->flags & ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
        zk_obj_t member[2];
        lookup_on(self_in, type, attr, 0, member);
        if (member[0] != ZK_OBJ_NULL) {
            if (zk_obj_is_type(member[0], &zk_type_property)) {
                const zk_obj_t *proxy = ((zk_obj_property_t *)ZK_OBJ_TO_PTR(member[0]))->proxy;
                if (value != ZK_OBJ_NULL) {
                    // A property without a setter refuses the store. It must not fall through to
                    // the member map, where the value would hide the property on the next load.
                    if (proxy[1] == zk_const_none) {
                        return false;
                    }
                    zk_call_function_2(proxy[1], self_in, value);
                } else {
                    if (proxy[2] == zk_const_none) {
                        return false;
                    }
                    zk_call_function_1(proxy[2], self_in);
                }
                return true;
            }
            zk_obj_t meth[2];
            // A descriptor that has __get__ but no __set__ fails this test. The store then goes on
            // to the hook or the member map, and a value stored there hides the descriptor on
            // later loads.
            if (member[1] == ZK_OBJ_NULL
                && descriptor_method(member[0], value != ZK_OBJ_NULL ? ZK_QSTR___set__ : ZK_QSTR___delete__, meth)) {
                if (value != ZK_OBJ_NULL) {
                    zk_obj_t args[2] = {self_in, value};
                    call_pair(meth, 2, 0, args);
                } else {
                    call_pair(meth, 1, 0, &self_in);
                }
                return true;
            }
        }
        zk_obj_t hook[2];
        lookup_on(self_in, type, value != ZK_OBJ_NULL ? ZK_QSTR___setattr__ : ZK_QSTR___delattr__, 0, hook);
        if (hook[0] != ZK_OBJ_NULL) {
            zk_obj_t args[2] = {ZK_OBJ_NEW_QSTR(attr), value};
            // For a delete just the name is passed, so the unused null in args[1] isn't seen by
            // the hook.
            call_pair(hook, value != ZK_OBJ_NULL ? 2 : 1, 0, args);
            return true;
        }
    }
    if (value != ZK_OBJ_NULL) {
        zk_map_lookup(&self->members, ZK_OBJ_NEW_QSTR(attr), ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        return true;
    }
    // Deleting a name that isn't there finds no entry and gives false, which leaves the failure
    // for the caller to report.
    return zk_map_lookup(&self->members, ZK_OBJ_NEW_QSTR(attr), ZK_MAP_LOOKUP_REMOVE_IF_FOUND) != NULL;
}

void zk_obj_instance_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    // On entry a null dest[0] means load. Otherwise dest[1] holds the value to store, or null to
    // delete, and success is reported by clearing dest[0]. A caller that finds dest[0] unchanged
    // must take the operation as refused.
    if (dest[0] == ZK_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
        return;
    }
    switch (attr) {
        case ZK_QSTR___cause__:
        case ZK_QSTR___context__:
        case ZK_QSTR___suppress_context__:
        case ZK_QSTR___traceback__: {
            // chaining lives in the native exception, where raising and printing look
            zk_obj_exception_t *native = zk_obj_exception_get_native(self_in);
            if (native != NULL) {
                zk_obj_exception_attr(ZK_OBJ_FROM_PTR(native), attr, dest);
                return;
            }
            break;
        }
        default:
            break;
    }
    if (instance_store_attr(self_in, attr, dest[1])) {
        dest[0] = ZK_OBJ_NULL;
    }
}

zk_obj_t zk_obj_instance_make_new(const zk_obj_type_t *self, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_assert(zk_obj_is_instance_type(self));
    const zk_obj_type_t *native_base = NULL;
    zk_obj_t fn[2];
    // The search accepts __new__ by name or a native make_new slot. Both a miss and the sentinel
    // lead to plain allocation, since a native part is built later, by __init__ or at the end of
    // this function.
    lookup_on(ZK_OBJ_NULL, self, ZK_QSTR___new__, ZK_OBJ_TYPE_OFFSETOF_SLOT(make_new), fn);
    zk_obj_t new_obj;
    if (fn[0] == ZK_OBJ_NULL || fn[0] == ZK_OBJ_SENTINEL) {
        new_obj = ZK_OBJ_FROM_PTR(zk_obj_new_instance(self, &native_base));
    } else {
        if (n_args == 0 && n_kw == 0) {
            zk_obj_t cls = ZK_OBJ_FROM_PTR(self);
            new_obj = call_pair(fn, 1, 0, &cls);
        } else {
            size_t n = n_args + 2 * n_kw;
            zk_obj_t *args2 = m_new(zk_obj_t, n + 1);
            // __new__ takes the class as an explicit first argument; zk_obj_new_type wraps it as a
            // static method so that no self is put in front. The branch above does the same
            // without a heap array when there are no other arguments.
            args2[0] = ZK_OBJ_FROM_PTR(self);
            memcpy(args2 + 1, args, n * sizeof(zk_obj_t));
            new_obj = call_pair(fn, n_args + 1, n_kw, args2);
            m_del(zk_obj_t, args2, n + 1);
        }
        // As in standard Python, __init__ isn't run when __new__ returned something that isn't an
        // instance of this class. The test here is for exactly this class.
        if (zk_obj_get_type(new_obj) != self) {
            return new_obj;
        }
        // On this path zk_obj_new_instance was not called with this function's native_base, so the
        // native base is found here. Otherwise the check at the end would skip building the native
        // part.
        zk_obj_type_count_native_bases(self, &native_base);
    }
    lookup_on(new_obj, self, ZK_QSTR___init__, 0, fn);
    if (fn[0] != ZK_OBJ_NULL) {
        zk_obj_t r = call_pair(fn, n_args, n_kw, args);
        if (r != zk_const_none) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("__init__() should return None, not '%s'"), zk_obj_get_type_str(r));
        }
    }
    // The placeholder is still there if the class has no __init__ or its __init__ didn't call
    // super().__init__(). The native part is then built from the same arguments: for class L(list)
    // without an __init__, L([1, 2]) passes [1, 2] to list. A part that __init__ has already built
    // is left alone.
    if (native_base != NULL && as_instance(new_obj)->subobj[0] == ZK_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        as_instance(new_obj)->subobj[0] = ZK_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return new_obj;
}

// ---------------------------------------------------------------------------
// The `type` type
// ---------------------------------------------------------------------------

static void type_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_printf(print, "<class '%q'>", (qstr)as_type(self_in)->name);
}

zk_obj_t zk_obj_type_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 3, false);
    // One argument asks for the type of an object and three create a class from name, bases and
    // dict. The range check above lets two through, so they are refused separately below.
    if (n_args == 1) {
        return ZK_OBJ_FROM_PTR(zk_obj_get_type(args[0]));
    }
    if (n_args != 3) {
        zk_raise_TypeError(ZK_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    if (!zk_obj_is_str(args[0])) {
        zk_raise_TypeError(NULL);
    }
    return zk_obj_new_type(zk_obj_str_get_qstr(args[0]), args[1], args[2]);
}

static zk_obj_t type_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const zk_obj_type_t *self = as_type(self_in);
    // Calling any class arrives here. For a Python class the slot is zk_obj_instance_make_new, for
    // a native type its own constructor; a type without the slot can't be created from Python
    // code.
    if (!ZK_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("can't create '%q' instances"), (qstr)self->name);
    }
    return ZK_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// A class member value that requires the special-accessor machinery.
static bool needs_special_accessors(zk_obj_t key, zk_obj_t value) {
    // Decides whether a member makes its class need ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS. The two
    // hooks count by name whatever their value is, a property by its type, and an instance of a
    // Python class when it has one of the three descriptor methods.
    if (key == ZK_OBJ_NEW_QSTR(ZK_QSTR___setattr__) || key == ZK_OBJ_NEW_QSTR(ZK_QSTR___delattr__)) {
        return true;
    }
    if (zk_obj_is_type(value, &zk_type_property)) {
        return true;
    }
    if (!is_instance_obj(value)) {
        return false;
    }
    static const uint16_t names[] = {ZK_QSTR___get__, ZK_QSTR___set__, ZK_QSTR___delete__};
    for (size_t i = 0; i < ZK_ARRAY_SIZE(names); i++) {
        zk_obj_t dest[2];
        zk_load_method_protected(value, names[i], dest, true);
        if (dest[0] != ZK_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

static void type_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    zk_obj_type_t *self = (zk_obj_type_t *)ZK_OBJ_TO_PTR(self_in);
    if (dest[0] == ZK_OBJ_NULL) {
        switch (attr) {
            case ZK_QSTR___name__:
                dest[0] = ZK_OBJ_NEW_QSTR(self->name);
                return;
            case ZK_QSTR___dict__:
                if (!ZK_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
                    dest[0] = ZK_OBJ_FROM_PTR(&zk_const_empty_dict_obj);
                } else {
                    zk_obj_dict_t *d = ZK_OBJ_TYPE_GET_SLOT(self, locals_dict);
                    // A read-only dict can be handed out as it is. A writable one is copied,
                    // because a direct store into it would bypass the flag handling that type_attr
                    // does below.
                    dest[0] = d->map.is_fixed ? ZK_OBJ_FROM_PTR(d) : dict_snapshot(&d->map);
                }
                return;
            case ZK_QSTR___bases__: {
                if (self == &zk_type_object) {
                    dest[0] = zk_const_empty_tuple;
                    return;
                }
                zk_obj_t parent = ZK_OBJ_FROM_PTR(&zk_type_object);
                // The parent slot has three forms: absent, a single type or a tuple. Absent is
                // shown as (object,), a single type is wrapped in a tuple of one, and a tuple is
                // returned without a copy.
                if (ZK_OBJ_TYPE_HAS_SLOT(self, parent)) {
                    parent = ZK_OBJ_FROM_PTR(ZK_OBJ_TYPE_GET_SLOT(self, parent));
                    if (zk_obj_is_type(parent, &zk_type_tuple)) {
                        dest[0] = parent;
                        return;
                    }
                }
                dest[0] = zk_obj_new_tuple(1, &parent);
                return;
            }
            default:
                break;
        }
        struct class_lookup_data lookup = {(zk_obj_instance_t *)ZK_OBJ_TO_PTR(self_in), attr, 0, dest, true};
        zk_obj_class_lookup(&lookup, self);
        return;
    }
    // store or delete: only a class with a writable dict
    if (!zk_obj_is_instance_type(self) || !ZK_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    zk_obj_dict_t *locals = ZK_OBJ_TYPE_GET_SLOT(self, locals_dict);
    // Returning with dest[0] unchanged tells the caller that the store or delete was refused.
    if (locals->map.is_fixed) {
        return;
    }
    zk_obj_t key = ZK_OBJ_NEW_QSTR(attr);
    if (dest[1] == ZK_OBJ_NULL) {
        if (zk_map_lookup(&locals->map, key, ZK_MAP_LOOKUP_REMOVE_IF_FOUND) != NULL) {
            dest[0] = ZK_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && needs_special_accessors(key, dest[1])) {
        // Subclasses copy this flag from their bases when they are created, so setting it now
        // would not reach the existing ones, and their instances would ignore the new property or
        // hook. Defining such a member before the first subclass is made avoids the error.
        if (self->flags & ZK_TYPE_FLAG_IS_SUBCLASSED) {
            zk_raise_AttributeError(ZK_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    zk_obj_dict_store(ZK_OBJ_FROM_PTR(locals), key, dest[1]);
    dest[0] = ZK_OBJ_NULL;
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_type, ZK_QSTR_type, ZK_TYPE_FLAG_NONE,
    make_new, zk_obj_type_make_new, print, type_print, call, type_call, attr, type_attr);

zk_obj_t zk_obj_new_type(qstr name, zk_obj_t bases_tuple, zk_obj_t locals_dict) {
    if (!zk_obj_is_type(bases_tuple, &zk_type_tuple) || !zk_obj_is_dict_or_ordereddict(locals_dict)) {
        zk_raise_TypeError(NULL);
    }
    size_t n_bases;
    zk_obj_t *bases;
    zk_obj_tuple_get(bases_tuple, &n_bases, &bases);
    uint16_t flags = ZK_TYPE_FLAG_INSTANCE_TYPE | ZK_TYPE_FLAG_EQ_NOT_REFLEXIVE | ZK_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE
        | ZK_TYPE_FLAG_EQ_HAS_NEQ_TEST;
    // Each base must be a type that can create instances. The loop also collects the accessor
    // flag, so a subclass handles properties that it merely inherits.
    for (size_t i = 0; i < n_bases; i++) {
        if (!zk_obj_is_type(bases[i], &zk_type_type)) {
            zk_raise_TypeError(NULL);
        }
        zk_obj_type_t *t = (zk_obj_type_t *)ZK_OBJ_TO_PTR(bases[i]);
        if (!ZK_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("type '%q' isn't an acceptable base type"), (qstr)t->name);
        }
        // Just classes built at run time are marked. Native type records are constants and must
        // not be written. type_attr tests the mark before it adds a special member.
        if (zk_obj_is_instance_type(t)) {
            t->flags |= ZK_TYPE_FLAG_IS_SUBCLASSED;
        }
        flags |= t->flags & ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    const zk_obj_type_t *first = n_bases > 0 ? as_type(bases[0]) : NULL;
    // Slots 0 to 9 are present in each class, 10 holds the parent and 11 the protocol. That makes
    // 10 slots without bases, 11 with them and 12 when the first base has a protocol. The count
    // sizes the allocation, so a new slot must be added here too, or its write would land past the
    // end of the record.
    size_t n_slots = n_bases == 0 ? 10 : (ZK_OBJ_TYPE_HAS_SLOT(first, protocol) ? 12 : 11);
    zk_obj_type_t *o = (zk_obj_type_t *)m_malloc0(sizeof(zk_obj_type_t) + n_slots * sizeof(void *));
    o->base.type = &zk_type_type;
    o->flags = flags;
    o->name = (uint16_t)name;
    ZK_OBJ_TYPE_SET_SLOT(o, make_new, zk_obj_instance_make_new, 0);
    ZK_OBJ_TYPE_SET_SLOT(o, print, instance_print, 1);
    ZK_OBJ_TYPE_SET_SLOT(o, call, zk_obj_instance_call, 2);
    ZK_OBJ_TYPE_SET_SLOT(o, unary_op, instance_unary_op, 3);
    ZK_OBJ_TYPE_SET_SLOT(o, binary_op, instance_binary_op, 4);
    ZK_OBJ_TYPE_SET_SLOT(o, attr, zk_obj_instance_attr, 5);
    ZK_OBJ_TYPE_SET_SLOT(o, subscr, instance_subscr, 6);
    ZK_OBJ_TYPE_SET_SLOT(o, iter, zk_obj_instance_getiter, 7);
    ZK_OBJ_TYPE_SET_SLOT(o, buffer, instance_get_buffer, 8);
    // The dict is used as it is, not copied: changes made to it below, such as wrapping __new__,
    // are visible to whoever else holds it.
    ZK_OBJ_TYPE_SET_SLOT(o, locals_dict, ZK_OBJ_TO_PTR(locals_dict).p, 9);
    if (n_bases > 0) {
        // A single base is stored directly and two or more as a tuple. The code that climbs the
        // bases tells the two apart by comparing the type of the parent object with tuple.
        ZK_OBJ_TYPE_SET_SLOT(o, parent, n_bases == 1 ? bases[0] : bases_tuple, 10);
        if (n_slots == 12) {
            ZK_OBJ_TYPE_SET_SLOT(o, protocol, ZK_OBJ_TYPE_GET_SLOT(first, protocol), 11);
        }
    }

    // special accessors and __set_name__ hooks, in dict order
    zk_map_t *map = zk_obj_dict_get_map(locals_dict);
    // The hooks are gathered in groups of three (function, self, member name) and called after the
    // class is complete. A hook receives the class and may store attributes in it, which would
    // alter the map while this loop is still walking it.
    zk_obj_t set_names = ZK_OBJ_NULL;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!zk_map_slot_is_filled(map, i)) {
            continue;
        }
        zk_obj_t key = map->table[i].key;
        zk_obj_t value = map->table[i].value;
        if (!(o->flags & ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && needs_special_accessors(key, value)) {
            o->flags |= ZK_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        if (is_instance_obj(value)) {
            zk_obj_t dest[2];
            zk_load_method_protected(value, ZK_QSTR___set_name__, dest, false);
            if (dest[0] != ZK_OBJ_NULL) {
                if (set_names == ZK_OBJ_NULL) {
                    set_names = zk_obj_new_list(0, NULL);
                }
                zk_obj_list_append(set_names, dest[0]);
                zk_obj_list_append(set_names, dest[1]);
                zk_obj_list_append(set_names, key);
            }
        }
    }

    const zk_obj_type_t *native_base = NULL;
    // Done once the parent slot is set, because the count climbs through it. An instance has a
    // single slot for a native part, so class X(list, dict) counts 2 and is refused, while class
    // X(list) counts 1.
    if (zk_obj_type_count_native_bases(o, &native_base) > 1) {
        zk_raise_TypeError(ZK_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    zk_map_elem_t *elem = zk_map_lookup(map, ZK_OBJ_NEW_QSTR(ZK_QSTR___new__), ZK_MAP_LOOKUP);
    // A plain function would be bound to an instance when it is looked up, but __new__ runs before
    // there is one. A value that was already wrapped isn't a plain function and stays unchanged.
    if (elem != NULL && zk_obj_is_fun(elem->value)) {
        zk_obj_static_class_method_t *sm = zk_obj_malloc(zk_obj_static_class_method_t, &zk_type_staticmethod);
        sm->fun = elem->value;
        elem->value = ZK_OBJ_FROM_PTR(sm);
    }

    if (set_names != ZK_OBJ_NULL) {
        size_t n;
        zk_obj_t *items;
        zk_obj_list_get(set_names, &n, &items);
        // Two hooks give six items, so i takes the values 0 and 3. Each hook is called with the
        // new class and the name under which its value is stored.
        for (size_t i = 0; i + 3 <= n; i += 3) {
            zk_obj_t args[2] = {ZK_OBJ_FROM_PTR(o), items[i + 2]};
            zk_obj_t pair[2] = {items[i], items[i + 1]};
            call_pair(pair, 2, 0, args);
        }
    }
    return ZK_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Checked native methods (a native method taken from its class)
// ---------------------------------------------------------------------------

typedef struct _zk_obj_checked_fun_t {
    zk_obj_base_t base;
    // The type that the first argument must have. A native method reads its self as that type's
    // own record, so an object of another type would be misread.
    const zk_obj_type_t *type;
    zk_obj_t fun;
} zk_obj_checked_fun_t;

static zk_obj_t checked_fun_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_obj_checked_fun_t *self = (zk_obj_checked_fun_t *)ZK_OBJ_TO_PTR(self_in);
    if (n_args > 0) {
        const zk_obj_type_t *arg0_type = zk_obj_get_type(args[0]);
        // An exact match passes straight through. Any other first argument must be an instance of
        // a Python class derived from the type; for class L(list), list.append(L(), 1) reaches
        // append with the list inside the instance.
        if (arg0_type != self->type) {
            // a Python subclass instance passes its native part
            zk_obj_t native = zk_obj_is_instance_type(arg0_type)
                ? zk_obj_cast_to_native_base(args[0], ZK_OBJ_FROM_PTR(self->type)) : ZK_OBJ_NULL;
            if (native == ZK_OBJ_NULL) {
                zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)ZK_QSTR_self,
                    (qstr)self->type->name, (qstr)arg0_type->name);
            }
            zk_obj_assert_native_inited(native);
            size_t n = n_args + 2 * n_kw;
            // The argument array belongs to the caller, so the native part is put into a copy.
            // Keywords follow the positional values as pairs, hence the 2 * n_kw.
            zk_obj_t *args2 = m_new(zk_obj_t, n);
            memcpy(args2, args, n * sizeof(zk_obj_t));
            args2[0] = native;
            zk_obj_t r = zk_call_function_n_kw(self->fun, n_args, n_kw, args2);
            m_del(zk_obj_t, args2, n);
            return r;
        }
    }
    return zk_call_function_n_kw(self->fun, n_args, n_kw, args);
}

static ZK_DEFINE_CONST_OBJ_TYPE(zk_type_checked_fun, ZK_QSTR_function, ZK_TYPE_FLAG_NONE, call, checked_fun_call);

zk_obj_t zk_obj_new_checked_fun(const zk_obj_type_t *type, zk_obj_t fun) {
    zk_obj_checked_fun_t *o = zk_obj_malloc(zk_obj_checked_fun_t, &zk_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return ZK_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// super
// ---------------------------------------------------------------------------

typedef struct _zk_obj_super_t {
    zk_obj_base_t base;
    // The search starts at the bases of this class, not at the class of obj, and what it finds is
    // bound to obj.
    zk_const_obj_t type;
    zk_obj_t obj;
} zk_obj_super_t;

static void super_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    zk_obj_super_t *self = (zk_obj_super_t *)ZK_OBJ_TO_PTR(self_in);
    zk_print_str(print, "<super: ");
    zk_obj_print_helper(print, (zk_obj_t)self->type, PRINT_STR);
    zk_print_str(print, ", ");
    zk_obj_print_helper(print, self->obj, PRINT_STR);
    zk_print_str(print, ">");
}

static zk_obj_t super_make_new(const zk_obj_type_t *type_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 2, 2, false);
    if (!zk_obj_is_type(args[0], &zk_type_type)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("first argument to super() must be type"));
    }
    // The second argument may be an instance or itself a class, as in a __new__ method. Either way
    // its class must derive from the first argument, otherwise the methods found would be bound to
    // an object they weren't written for.
    zk_obj_t cls = zk_obj_is_type(args[1], &zk_type_type) ? args[1] : ZK_OBJ_FROM_PTR(zk_obj_get_type(args[1]));
    if (!zk_obj_is_subclass_fast(cls, args[0])) {
        zk_raise_TypeError(NULL);
    }
    zk_obj_super_t *o = zk_obj_malloc(zk_obj_super_t, &zk_type_super);
    o->type = args[0];
    o->obj = args[1];
    return ZK_OBJ_FROM_PTR(o);
}

// super().__repr__() and friends in a subclass of a native type: the native type answers
// these through its slots, so they are reached through small wrappers over the slot.
static zk_obj_t native_part(zk_obj_t self) {
    // An object without a native part is returned unchanged, so the wrappers below also accept a
    // native object. Operating on the part instead of the instance also keeps them from calling
    // the overriding method again, which would recurse without end when that method is the one
    // using super().
    if (is_instance_obj(self)) {
        const zk_obj_type_t *native_base = NULL;
        if (zk_obj_type_count_native_bases(as_instance(self)->base.type, &native_base) == 1) {
            zk_obj_t sub = as_instance(self)->subobj[0];
            zk_obj_assert_native_inited(sub);
            return sub;
        }
    }
    return self;
}

static zk_obj_t print_to_str(zk_obj_t self, zk_print_kind_t kind) {
    zk_obj_t target = native_part(self);
    vstr_t vstr;
    zk_print_t print;
    vstr_init_print(&vstr, 16, &print);
    // Printing the instance through zk_obj_print_helper would look up its __repr__ again, and that
    // may be the very method that called super().__repr__(). The default text is therefore written
    // directly.
    if (is_instance_obj(target)) {
        // no native part: the default form
        zk_printf(&print, "<%q object at %p>", (qstr)as_instance(target)->base.type->name, ZK_OBJ_TO_PTR(target).p);
    } else {
        zk_obj_print_helper(&print, target, kind);
    }
    return zk_obj_new_str_from_vstr(&vstr);
}

static zk_obj_t native_repr(zk_obj_t self) {
    return print_to_str(self, PRINT_REPR);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(native_repr_obj, native_repr);

static zk_obj_t native_str(zk_obj_t self) {
    return print_to_str(self, PRINT_STR);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(native_str_obj, native_str);

static zk_obj_t native_getitem(zk_obj_t self, zk_obj_t index) {
    // zk_obj_subscr does three jobs chosen by its last argument: the sentinel loads here, the next
    // two wrappers pass a value to store and null to delete.
    return zk_obj_subscr(native_part(self), index, ZK_OBJ_SENTINEL);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(native_getitem_obj, native_getitem);

static zk_obj_t native_setitem(zk_obj_t self, zk_obj_t index, zk_obj_t value) {
    zk_obj_subscr(native_part(self), index, value);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_3(native_setitem_obj, native_setitem);

static zk_obj_t native_delitem(zk_obj_t self, zk_obj_t index) {
    zk_obj_subscr(native_part(self), index, ZK_OBJ_NULL);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(native_delitem_obj, native_delitem);

static zk_obj_t native_len(zk_obj_t self) {
    return zk_obj_len(native_part(self));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(native_len_obj, native_len);

static zk_obj_t native_iter(zk_obj_t self) {
    // The iterator is returned to Python code and outlives this call, so there is no caller's
    // buffer to lend.
    return zk_getiter(native_part(self), NULL);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(native_iter_obj, native_iter);

static zk_obj_t native_contains(zk_obj_t self, zk_obj_t item) {
    return zk_binary_op(ZK_BINARY_OP_IN, item, native_part(self));
}
static ZK_DEFINE_CONST_FUN_OBJ_2(native_contains_obj, native_contains);

static zk_obj_t native_eq(zk_obj_t self, zk_obj_t other) {
    return zk_binary_op(ZK_BINARY_OP_EQUAL, native_part(self), other);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(native_eq_obj, native_eq);

static zk_obj_t native_hash(zk_obj_t self) {
    return zk_unary_op(ZK_UNARY_OP_HASH, native_part(self));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(native_hash_obj, native_hash);

// Joins a method name to the native slot that implements it and the wrapper that exposes that slot
// as a function. super_attr searches with the slot offset and, when the answer is the sentinel,
// hands out the wrapper bound to the instance. A name that isn't listed is looked up by name
// alone.
static const struct {
    uint16_t attr;
    uint8_t slot_offset;
    const zk_obj_fun_builtin_fixed_t *wrapper;
} native_slot_methods[] = {
    {ZK_QSTR___repr__, ZK_OBJ_TYPE_OFFSETOF_SLOT(print), &native_repr_obj},
    {ZK_QSTR___str__, ZK_OBJ_TYPE_OFFSETOF_SLOT(print), &native_str_obj},
    {ZK_QSTR___getitem__, ZK_OBJ_TYPE_OFFSETOF_SLOT(subscr), &native_getitem_obj},
    {ZK_QSTR___setitem__, ZK_OBJ_TYPE_OFFSETOF_SLOT(subscr), &native_setitem_obj},
    {ZK_QSTR___delitem__, ZK_OBJ_TYPE_OFFSETOF_SLOT(subscr), &native_delitem_obj},
    {ZK_QSTR___len__, ZK_OBJ_TYPE_OFFSETOF_SLOT(unary_op), &native_len_obj},
    {ZK_QSTR___iter__, ZK_OBJ_TYPE_OFFSETOF_SLOT(iter), &native_iter_obj},
    {ZK_QSTR___contains__, ZK_OBJ_TYPE_OFFSETOF_SLOT(binary_op), &native_contains_obj},
    {ZK_QSTR___eq__, ZK_OBJ_TYPE_OFFSETOF_SLOT(binary_op), &native_eq_obj},
    {ZK_QSTR___hash__, ZK_OBJ_TYPE_OFFSETOF_SLOT(unary_op), &native_hash_obj},
};

static void super_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;   // stores are not supported
    }
    zk_obj_super_t *self = (zk_obj_super_t *)ZK_OBJ_TO_PTR(self_in);
    const zk_obj_type_t *type = as_type(self->type);
    size_t slot_offset = 0;
    const zk_obj_fun_builtin_fixed_t *slot_wrapper = NULL;
    // __init__ is matched against the make_new slot, since a native type builds its value there.
    // slot_wrapper stays null in this case, and that is what selects native_base_init_wrapper_obj
    // further down.
    if (attr == ZK_QSTR___init__) {
        slot_offset = ZK_OBJ_TYPE_OFFSETOF_SLOT(make_new);
    } else {
        for (size_t i = 0; i < ZK_ARRAY_SIZE(native_slot_methods); i++) {
            if (native_slot_methods[i].attr == attr) {
                slot_offset = native_slot_methods[i].slot_offset;
                slot_wrapper = native_slot_methods[i].wrapper;
                break;
            }
        }
    }
    struct class_lookup_data lookup = {(zk_obj_instance_t *)ZK_OBJ_TO_PTR(self->obj), attr, slot_offset, dest, false};
    if (ZK_OBJ_TYPE_HAS_SLOT(type, parent)) {
        const void *parent = ZK_OBJ_TYPE_GET_SLOT(type, parent);
        if (((const zk_obj_base_t *)parent)->type == &zk_type_tuple) {
            const zk_obj_tuple_t *bases = (const zk_obj_tuple_t *)parent;
            // The bases are tried from left to right and the first hit ends the search. object is
            // left out here so that it can't hide a later base; it is searched last, below.
            for (size_t i = 0; i < bases->len; i++) {
                if (as_type(bases->items[i]) == &zk_type_object) {
                    continue;
                }
                zk_obj_class_lookup(&lookup, as_type(bases->items[i]));
                if (dest[0] != ZK_OBJ_NULL) {
                    break;
                }
            }
        } else if (parent != &zk_type_object) {
            zk_obj_class_lookup(&lookup, (const zk_obj_type_t *)parent);
        }
    }
    if (dest[0] == ZK_OBJ_NULL) {
        // Cleared so that object is searched by name alone. With the offset kept, a slot of object
        // itself could give the sentinel, although the instance may have no native part to forward
        // to.
        lookup.slot_offset = 0;
        zk_obj_class_lookup(&lookup, &zk_type_object);
    }
    if (dest[0] == ZK_OBJ_SENTINEL) {
        dest[0] = ZK_OBJ_FROM_PTR(slot_wrapper != NULL ? (const void *)slot_wrapper : (const void *)&native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] == ZK_OBJ_NULL) {
        if (attr == ZK_QSTR___repr__ || attr == ZK_QSTR___str__) {
            // what object's own printing would give
            dest[0] = ZK_OBJ_FROM_PTR(&native_repr_obj);
            dest[1] = self->obj;
        }
        return;
    }
    if (zk_obj_is_type(dest[0], &zk_type_property)) {
        // The getter runs with the instance, not with the super object, so it sees the instance's
        // real attributes.
        dest[0] = property_getter_call(dest[0], self->obj);
        dest[1] = ZK_OBJ_NULL;
        return;
    }
    zk_obj_t get[2];
    if (dest[1] == ZK_OBJ_NULL && descriptor_method(dest[0], ZK_QSTR___get__, get)) {
        zk_obj_t args[2] = {self->obj, ZK_OBJ_FROM_PTR(zk_obj_get_type(self->obj))};
        dest[0] = call_pair(get, 2, 0, args);
    }
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_super, ZK_QSTR_super, ZK_TYPE_FLAG_NONE,
    make_new, super_make_new, print, super_print, attr, super_attr);

void zk_load_super_method(qstr attr, zk_obj_t *dest) {
    // The class comes from the bytecode (a cell of the method); check it as super() does.
    if (!zk_obj_is_obj(dest[1]) || dest[1] == ZK_OBJ_NULL
        || !zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(dest[1])), ZK_OBJ_FROM_PTR(&zk_type_type))) {
        zk_raise_TypeError(ZK_ERROR_TEXT("first argument to super() must be type"));
    }
    // On entry dest[1] is the class and dest[2] the instance. Both are copied before
    // zk_load_method writes its result to dest. The super object can live on the stack because
    // super_attr binds methods to obj and not to the super object, so the heap isn't needed for a
    // super() call.
    zk_obj_super_t super = {{&zk_type_super}, dest[1], dest[2]};
    zk_load_method(ZK_OBJ_FROM_PTR(&super), attr, dest);
}

// ---------------------------------------------------------------------------
// staticmethod and classmethod
// ---------------------------------------------------------------------------

static zk_obj_t static_class_method_make_new(const zk_obj_type_t *self, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 1, false);
    // Both types share this constructor: self is the type being called, and it alone makes the new
    // object a staticmethod or a classmethod.
    zk_obj_static_class_method_t *o = zk_obj_malloc(zk_obj_static_class_method_t, self);
    o->fun = args[0];
    return ZK_OBJ_FROM_PTR(o);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_staticmethod, ZK_QSTR_staticmethod, ZK_TYPE_FLAG_NONE,
    make_new, static_class_method_make_new);
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_classmethod, ZK_QSTR_classmethod, ZK_TYPE_FLAG_NONE,
    make_new, static_class_method_make_new);

// ---------------------------------------------------------------------------
// Subclass tests
// ---------------------------------------------------------------------------

bool zk_obj_is_subclass_fast(zk_const_obj_t object, zk_const_obj_t classinfo) {
    for (;;) {
        // Identity is tested before anything else, at each step of the climb. As in the other
        // climbs, the bases before the last are handled by recursion and the last one by the loop.
        if (object == classinfo) {
            return true;
        }
        if (!zk_obj_is_type(object, &zk_type_type)) {
            return false;
        }
        const zk_obj_type_t *self = as_type(object);
        // A class created without bases has no parent slot, so the climb ends here and doesn't
        // reach object. zk_obj_is_subclass therefore accepts object by a test of its own.
        if (!ZK_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        const void *parent = ZK_OBJ_TYPE_GET_SLOT(self, parent);
        if (((const zk_obj_base_t *)parent)->type == &zk_type_tuple) {
            const zk_obj_tuple_t *bases = (const zk_obj_tuple_t *)parent;
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (zk_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = parent;
        }
    }
}

bool zk_obj_is_subclass(zk_obj_t object, zk_obj_t classinfo) {
    size_t len;
    zk_obj_t *items;
    if (zk_obj_is_type(classinfo, &zk_type_type)) {
        len = 1;
        // Treats a single class as a list of one, so both forms share the loop below. An empty
        // tuple gives false.
        items = &classinfo;
    } else if (zk_obj_is_type(classinfo, &zk_type_tuple)) {
        zk_obj_tuple_get(classinfo, &len, &items);
    } else {
        zk_raise_TypeError(ZK_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; i++) {
        // Items are checked as they are reached: isinstance(1, (int, 5)) is true because int
        // matches first, while (5, int) raises. A tuple nested inside the tuple raises as well.
        if (!zk_obj_is_type(items[i], &zk_type_type)) {
            zk_raise_TypeError(ZK_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        if (items[i] == ZK_OBJ_FROM_PTR(&zk_type_object) || zk_obj_is_subclass_fast(object, items[i])) {
            return true;
        }
    }
    return false;
}

static zk_obj_t zk_builtin_isinstance(zk_obj_t object, zk_obj_t classinfo) {
    return ZK_OBJ_NEW_BOOL(zk_obj_is_subclass(ZK_OBJ_FROM_PTR(zk_obj_get_type(object)), classinfo));
}
ZK_DEFINE_CONST_FUN_OBJ_2(zk_builtin_isinstance_obj, zk_builtin_isinstance);

static zk_obj_t zk_builtin_issubclass(zk_obj_t object, zk_obj_t classinfo) {
    if (!zk_obj_is_type(object, &zk_type_type)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return ZK_OBJ_NEW_BOOL(zk_obj_is_subclass(object, classinfo));
}
ZK_DEFINE_CONST_FUN_OBJ_2(zk_builtin_issubclass_obj, zk_builtin_issubclass);
