// Function objects: built-in functions of fixed and variable arity, bytecode functions
// (def/lambda), and the binding of call arguments to a bytecode function's parameters.
#include <alloca.h>
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/gc.h"

// ---------------------------------------------------------------------------
// Built-in functions
// ---------------------------------------------------------------------------
ZK_NOINLINE ZK_NORETURN static void fun_builtin_arg_error(size_t n_args, size_t n_kw, size_t n_expected) {
    zk_arg_check_num_sig(n_args, n_kw, ZK_OBJ_FUN_MAKE_SIG(n_expected, n_expected, false));
    // The check above always raises for a mismatch; this is never reached.
    zk_raise_TypeError(NULL);
}

static zk_obj_t fun_builtin_0_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    (void)args;
    const zk_obj_fun_builtin_fixed_t *self = (const zk_obj_fun_builtin_fixed_t *)ZK_OBJ_TO_PTR(self_in);
    if (ZK_UNLIKELY(n_args != 0 || n_kw != 0)) {
        fun_builtin_arg_error(n_args, n_kw, 0);
    }
    return self->fun._0();
}

static zk_obj_t fun_builtin_1_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const zk_obj_fun_builtin_fixed_t *self = (const zk_obj_fun_builtin_fixed_t *)ZK_OBJ_TO_PTR(self_in);
    if (ZK_UNLIKELY(n_args != 1 || n_kw != 0)) {
        fun_builtin_arg_error(n_args, n_kw, 1);
    }
    return self->fun._1(args[0]);
}

static zk_obj_t fun_builtin_2_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const zk_obj_fun_builtin_fixed_t *self = (const zk_obj_fun_builtin_fixed_t *)ZK_OBJ_TO_PTR(self_in);
    if (ZK_UNLIKELY(n_args != 2 || n_kw != 0)) {
        fun_builtin_arg_error(n_args, n_kw, 2);
    }
    return self->fun._2(args[0], args[1]);
}

static zk_obj_t fun_builtin_3_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const zk_obj_fun_builtin_fixed_t *self = (const zk_obj_fun_builtin_fixed_t *)ZK_OBJ_TO_PTR(self_in);
    if (ZK_UNLIKELY(n_args != 3 || n_kw != 0)) {
        fun_builtin_arg_error(n_args, n_kw, 3);
    }
    return self->fun._3(args[0], args[1], args[2]);
}

static zk_obj_t fun_builtin_var_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const zk_obj_fun_builtin_var_t *self = (const zk_obj_fun_builtin_var_t *)ZK_OBJ_TO_PTR(self_in);
    zk_arg_check_num_sig(n_args, n_kw, self->sig);
    if (self->sig & 1) {
        // Keyword pairs follow the positional values; view them in place as a fixed map.
        zk_map_t kw_args;
        zk_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

#define FUN_BUILTIN_FLAGS (ZK_TYPE_FLAG_BINDS_SELF | ZK_TYPE_FLAG_BUILTIN_FUN)
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_fun_builtin_0, ZK_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_0_call);
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_fun_builtin_1, ZK_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_1_call);
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_fun_builtin_2, ZK_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_2_call);
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_fun_builtin_3, ZK_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_3_call);
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_fun_builtin_var, ZK_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_var_call);

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------
static inline const byte *skip_signature(const byte *ip) {
    while (*ip++ & 0x80) {
    }
    return ip;
}

// The qstr of the name stored at the head of the info section of a bytecode block.
static qstr fun_bc_name(const zk_obj_fun_bc_t *fun) {
    const byte *ip = skip_signature(fun->bytecode);
    ip = skip_signature(ip);   // the size field uses the same continuation bit
    zk_uint_t idx = zk_decode_uint(&ip);
    return fun->context->constants.qstr_table[idx];
}

static bool is_bc_function_type(const zk_obj_type_t *t) {
    return t == &zk_type_fun_bc || t == &zk_type_gen_wrap || t == &zk_type_coro_wrap;
}

qstr zk_obj_fun_get_name(zk_const_obj_t fun_in) {
    zk_obj_t fun = (zk_obj_t)fun_in;
    if (!zk_obj_is_obj(fun) || fun == ZK_OBJ_NULL) {
        return ZK_QSTR_;
    }
    const zk_obj_type_t *type = zk_obj_get_type(fun);
    if (is_bc_function_type(type)) {
        return fun_bc_name((const zk_obj_fun_bc_t *)ZK_OBJ_TO_PTR(fun));
    }
    if (type == &zk_type_closure) {
        return zk_obj_fun_get_name(((const zk_obj_closure_t *)ZK_OBJ_TO_PTR(fun))->fun);
    }
    if (type == &zk_type_bound_meth) {
        return zk_obj_fun_get_name(((const zk_obj_bound_meth_t *)ZK_OBJ_TO_PTR(fun))->meth);
    }
    if (type == &zk_type_gen_instance || type == &zk_type_coro_instance) {
        return zk_obj_gen_get_name(fun);
    }
    // Built-in functions carry no name of their own.
    return ZK_QSTR_function;
}

// ---------------------------------------------------------------------------
// Bytecode functions
// ---------------------------------------------------------------------------
static void fun_bc_print(const zk_print_t *print, zk_obj_t o, zk_print_kind_t kind) {
    (void)kind;
    zk_printf(print, "<function %q at %p>", zk_obj_fun_get_name(o), ZK_OBJ_TO_PTR(o).p);
}

void zk_obj_fun_bc_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    if (dest[0] != ZK_OBJ_NULL) {
        return;   // stores and deletes are refused
    }
    const zk_obj_fun_bc_t *self = (const zk_obj_fun_bc_t *)ZK_OBJ_TO_PTR(self_in);
    if (attr == ZK_QSTR___name__) {
        dest[0] = ZK_OBJ_NEW_QSTR(fun_bc_name(self));
    } else if (attr == ZK_QSTR___globals__) {
        dest[0] = ZK_OBJ_FROM_PTR(zk_obj_fun_bc_get_globals(self));
    }
}

ZK_NOINLINE ZK_NORETURN static void arg_count_error(size_t expected, size_t given) {
    zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("function takes %d positional arguments but %d were given"),
        (int)expected, (int)given);
}

// The parameter name of argument position i (info section, after the function's name).
static inline qstr arg_name_at(const qstr_short_t *qstr_table, const byte **names) {
    return qstr_table[zk_decode_uint(names)];
}

// Keyword binding, defaults and keyword-only parameters: the slow half of argument binding.
ZK_NOINLINE static void setup_code_state_kw(zk_code_state_t *code_state, zk_obj_fun_bc_t *self,
    size_t scope_flags, size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args,
    size_t n_kw, const zk_obj_t *kwargs, zk_obj_t *var_kw_slot, const byte *arg_names) {
    zk_obj_t *ftd = &code_state->state[code_state->n_state - 1];   // local i is ftd[-i]
    const qstr_short_t *qstr_table = self->context->constants.qstr_table;
    zk_obj_t dict = ZK_OBJ_NULL;
    if (scope_flags & ZK_SCOPE_FLAG_VARKEYWORDS) {
        dict = zk_obj_new_dict(n_kw);
        *var_kw_slot = dict;
    }
    size_t n_params = n_pos_args + n_kwonly_args;
    for (size_t i = 0; i < n_kw; i++) {
        zk_obj_t key = kwargs[2 * i];
        zk_obj_t value = kwargs[2 * i + 1];
        // Keyword names reaching a call are interned; a str object is interned here so a
        // call built by native code still binds.
        qstr key_q = zk_obj_is_qstr(key) ? ZK_OBJ_QSTR_VALUE(key) : zk_obj_str_get_qstr(key);
        const byte *names = arg_names;
        size_t j = 0;
        for (; j < n_params; j++) {
            if (arg_name_at(qstr_table, &names) == key_q) {
                break;
            }
        }
        if (j < n_params) {
            if (ftd[-(zk_int_t)j] != ZK_OBJ_NULL) {
                zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("function got multiple values for argument '%q'"), key_q);
            }
            ftd[-(zk_int_t)j] = value;
            continue;
        }
        if (dict == ZK_OBJ_NULL) {
            zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("unexpected keyword argument '%q'"), key_q);
        }
        zk_map_t *map = zk_obj_dict_get_map(dict);
        zk_map_elem_t *elem = zk_map_lookup(map, ZK_OBJ_NEW_QSTR(key_q), ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        if (elem->value != ZK_OBJ_NULL) {
            zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("function got multiple values for argument '%q'"), key_q);
        }
        elem->value = value;
    }

    // Positional parameters still empty take their defaults.
    size_t first_default = n_pos_args - n_def_pos_args;
    for (size_t i = 0; i < n_def_pos_args; i++) {
        zk_obj_t *slot = &ftd[-(zk_int_t)(first_default + i)];
        if (*slot == ZK_OBJ_NULL) {
            *slot = self->extra_args[i];
        }
    }
    // Every positional parameter without a default must now be bound.
    for (size_t i = first_default; i-- > 0;) {
        if (ftd[-(zk_int_t)i] == ZK_OBJ_NULL) {
            zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("function missing required positional argument #%d"), (int)i);
        }
    }
    // Keyword-only parameters: given, or from the keyword-defaults dict.
    if (n_kwonly_args > 0) {
        const byte *names = arg_names;
        for (size_t i = 0; i < n_pos_args; i++) {
            names = zk_decode_uint_skip(names);
        }
        for (size_t i = 0; i < n_kwonly_args; i++) {
            qstr name = arg_name_at(qstr_table, &names);
            zk_obj_t *slot = &ftd[-(zk_int_t)(n_pos_args + i)];
            if (*slot != ZK_OBJ_NULL) {
                continue;
            }
            zk_map_elem_t *elem = NULL;
            if (scope_flags & ZK_SCOPE_FLAG_DEFKWARGS) {
                zk_obj_t kw_defaults = self->extra_args[n_def_pos_args];
                elem = zk_map_lookup(zk_obj_dict_get_map(kw_defaults), ZK_OBJ_NEW_QSTR(name), ZK_MAP_LOOKUP);
            }
            if (elem == NULL) {
                zk_raise_msg_varg(&zk_type_TypeError, ZK_ERROR_TEXT("function missing required keyword argument '%q'"), name);
            }
            *slot = elem->value;
        }
    }
}

// Binds arguments given the decoded signature; ip points just after the signature.
static inline ZK_ALWAYSINLINE void setup_code_state_decoded(zk_code_state_t *code_state, const byte *ip,
    size_t n_state, size_t scope_flags, size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args,
    size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_obj_fun_bc_t *self = code_state->fun_bc;
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    zk_obj_t *ftd = &code_state->state[n_state - 1];   // local i is ftd[-i]
    memset(code_state->state, 0, n_state * sizeof(zk_obj_t));
    const zk_obj_t *kwargs = args + n_args;
    zk_obj_t *var_slot = &ftd[-(zk_int_t)(n_pos_args + n_kwonly_args)];

    if (n_args > n_pos_args) {
        if (!(scope_flags & ZK_SCOPE_FLAG_VARARGS)) {
            arg_count_error(n_pos_args, n_args);
        }
        *var_slot-- = zk_obj_new_tuple(n_args - n_pos_args, args + n_pos_args);
        n_args = n_pos_args;
    } else {
        if (scope_flags & ZK_SCOPE_FLAG_VARARGS) {
            *var_slot-- = zk_const_empty_tuple;
        }
        if (n_kw == 0 && !(scope_flags & ZK_SCOPE_FLAG_DEFKWARGS)) {
            size_t n_required = n_pos_args - n_def_pos_args;
            if (ZK_UNLIKELY(n_args < n_required)) {
                arg_count_error(n_required, n_args);
            }
            for (size_t i = n_args; i < n_pos_args; i++) {
                ftd[-(zk_int_t)i] = self->extra_args[i - n_required];
            }
        }
    }
    for (size_t i = 0; i < n_args; i++) {
        ftd[-(zk_int_t)i] = args[i];
    }

    ZK_BC_PRELUDE_SIZE_DECODE(ip);
    const byte *info = ip;
    if (ZK_UNLIKELY(n_kw != 0 || (scope_flags & ZK_SCOPE_FLAG_DEFKWARGS))) {
        const byte *arg_names = zk_decode_uint_skip(info);
        setup_code_state_kw(code_state, self, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args,
            n_kw, kwargs, var_slot, arg_names);
    } else {
        if (ZK_UNLIKELY(n_kwonly_args != 0)) {
            zk_raise_TypeError(ZK_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (scope_flags & ZK_SCOPE_FLAG_VARKEYWORDS) {
            *var_slot = zk_obj_new_dict(0);
        }
    }

    // Captured locals become cells holding their current value (a parameter keeps its argument).
    ip = info + n_info;
    for (size_t i = 0; i < n_cell; i++) {
        size_t local = *ip++;
        ftd[-(zk_int_t)local] = zk_obj_new_cell(ftd[-(zk_int_t)local]);
    }
    code_state->ip = ip;
}

void zk_setup_code_state(zk_code_state_t *code_state, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const byte *ip = code_state->fun_bc->bytecode;
    ZK_BC_PRELUDE_SIG_DECODE(ip);
    setup_code_state_decoded(code_state, ip, code_state->n_state, scope_flags, n_pos_args, n_kwonly_args,
        n_def_pos_args, n_args, n_kw, args);
}

// Frames come from the Python stack when the port set one up, else from the heap.
static inline ZK_ALWAYSINLINE void *frame_alloc(size_t n_bytes) {
    uint8_t *cur = ZK_STATE_THREAD(pystack_cur);
    if (ZK_LIKELY(cur != NULL)) {
        size_t n = (n_bytes + (ZARNIK_PYSTACK_ALIGN - 1)) & ~(size_t)(ZARNIK_PYSTACK_ALIGN - 1);
        if (ZK_LIKELY(n <= (size_t)(ZK_STATE_THREAD(pystack_end) - cur))) {
            ZK_STATE_THREAD(pystack_cur) = cur + n;
            return cur;
        }
        return zk_pystack_alloc(n_bytes);   // raises "pystack exhausted"
    }
    return m_malloc(n_bytes);
}

static inline ZK_ALWAYSINLINE void frame_free(void *p) {
    if (ZK_LIKELY(ZK_STATE_THREAD(pystack_cur) != NULL)) {
        ZK_STATE_THREAD(pystack_cur) = (uint8_t *)p;
    } else {
        m_free(p);
    }
}

// Runs a bound frame in its function's globals and releases it; an escaping exception
// is raised again in the caller once the frame is gone.
static inline ZK_ALWAYSINLINE zk_obj_t fun_bc_run_frame(zk_code_state_t *code_state, const zk_obj_fun_bc_t *self) {
    zk_obj_dict_t *old_globals = zk_globals_get();
    code_state->old_globals = old_globals;
    zk_globals_set(zk_obj_fun_bc_get_globals(self));
    zk_vm_return_kind_t kind = zk_execute_bytecode(code_state, ZK_OBJ_NULL);
    zk_globals_set(old_globals);

    zk_obj_t result;
    if (ZK_LIKELY(kind == ZK_VM_RETURN_NORMAL)) {
        result = *code_state->sp;
        frame_free(code_state);
        return result;
    }
    result = code_state->state[0];
    frame_free(code_state);
    nlr_raise(result);
}

// General binding: keywords, defaults, *args/**kwargs, keyword-only parameters, cells;
// ip points just after the decoded signature.
ZK_NOINLINE static zk_obj_t fun_bc_call_decoded(zk_obj_fun_bc_t *self, const byte *ip, size_t n_state,
    size_t n_exc_stack, size_t scope_flags, size_t n_pos_args, size_t n_kwonly_args, size_t n_def_pos_args,
    size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_code_state_t *code_state = (zk_code_state_t *)frame_alloc(zk_code_state_size(n_state, n_exc_stack));
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)n_state;
    setup_code_state_decoded(code_state, ip, n_state, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args,
        n_args, n_kw, args);
    return fun_bc_run_frame(code_state, self);
}

// Signatures of three bytes or more.
ZK_NOINLINE static zk_obj_t fun_bc_call_long_sig(zk_obj_fun_bc_t *self, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    const byte *ip = self->bytecode;
    ZK_BC_PRELUDE_SIG_DECODE(ip);
    return fun_bc_call_decoded(self, ip, n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args,
        n_def_pos_args, n_args, n_kw, args);
}

zk_obj_t zk_fun_bc_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_cstack_check();
    zk_obj_fun_bc_t *self = (zk_obj_fun_bc_t *)ZK_OBJ_TO_PTR(self_in);
    const byte *ip = self->bytecode;
    size_t z0 = ip[0];
    if (ZK_UNLIKELY((z0 & 0x80) && (ip[1] & 0x80))) {
        return fun_bc_call_long_sig(self, n_args, n_kw, args);
    }

    // A signature of one or two bytes, decoded inline (the layout of ZK_BC_PRELUDE_SIG_DECODE).
    size_t n_state = (z0 >> 3) & 0xf;
    size_t n_exc_stack = (z0 >> 2) & 1;
    size_t n_pos_args = z0 & 3;
    size_t scope_flags = 0;
    size_t n_kwonly_args = 0;
    size_t n_def_pos_args = 0;
    ip += 1;
    if (z0 & 0x80) {
        size_t z1 = *ip++;
        n_state |= z1 & 0x30;
        n_exc_stack |= z1 & 0x02;
        n_pos_args |= z1 & 0x04;
        scope_flags = (z1 >> 6) & 1;
        n_kwonly_args = (z1 >> 3) & 1;
        n_def_pos_args = z1 & 1;
    }
    n_state += 1;

    // The common shape: positional arguments only, exactly as many as the parameters, no
    // scope flags, no keyword-only parameters, a one-byte size field and no cells. Such a
    // call needs no defaults and no argument names: the frame is filled directly.
    size_t z_size = ip[0];
    if (ZK_LIKELY(n_kw == 0 && (scope_flags | n_kwonly_args) == 0 && n_pos_args == n_args
            && (z_size & 0x81) == 0 && n_args <= n_state)) {
        zk_code_state_t *code_state = (zk_code_state_t *)frame_alloc(zk_code_state_size(n_state, n_exc_stack));
        code_state->fun_bc = self;
        code_state->n_state = (uint16_t)n_state;
        code_state->exc_sp_idx = 0;
        zk_obj_t *state = code_state->state;
        code_state->sp = state - 1;
        // Locals and stack start unbound; argument i goes to local i (state[n_state - 1 - i]).
        zk_obj_t *ftd = &state[n_state - 1];
        for (zk_obj_t *p = state, *top = ftd - n_args; p <= top; ++p) {
            *p = ZK_OBJ_NULL;
        }
        for (size_t i = 0; i < n_args; i++) {
            ftd[-(zk_int_t)i] = args[i];
        }
        code_state->ip = ip + 1 + (z_size >> 1);   // past the size byte and the info section
        return fun_bc_run_frame(code_state, self);
    }
    return fun_bc_call_decoded(self, ip, n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args,
        n_def_pos_args, n_args, n_kw, args);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_fun_bc, ZK_QSTR_function, ZK_TYPE_FLAG_BINDS_SELF,
    print, fun_bc_print, attr, zk_obj_fun_bc_attr, call, zk_fun_bc_call);

zk_obj_t zk_obj_new_fun_bc(const zk_obj_t *def_args, const byte *code, const zk_module_context_t *context,
    zk_raw_code_t *const *child_table) {
    size_t n_def_args = 0;
    size_t n_extra_args = 0;
    zk_obj_t pos_defaults = ZK_OBJ_NULL;
    zk_obj_t kw_defaults = ZK_OBJ_NULL;
    if (def_args != NULL) {
        pos_defaults = def_args[0];
        kw_defaults = def_args[1];
        if (pos_defaults != ZK_OBJ_NULL) {
            zk_assert(zk_obj_is_type(pos_defaults, &zk_type_tuple));
            n_def_args = ((zk_obj_tuple_t *)ZK_OBJ_TO_PTR(pos_defaults))->len;
            n_extra_args = n_def_args;
        }
        if (kw_defaults != ZK_OBJ_NULL) {
            zk_assert(zk_obj_is_type(kw_defaults, &zk_type_dict));
            n_extra_args += 1;
        }
    }
    zk_obj_fun_bc_t *o = zk_obj_malloc_var(zk_obj_fun_bc_t, extra_args, zk_obj_t, n_extra_args, &zk_type_fun_bc);
    o->bytecode = code;
    o->context = context;
    o->child_table = child_table;
    if (n_def_args != 0) {
        memcpy(o->extra_args, ((zk_obj_tuple_t *)ZK_OBJ_TO_PTR(pos_defaults))->items, n_def_args * sizeof(zk_obj_t));
    }
    if (kw_defaults != ZK_OBJ_NULL) {
        o->extra_args[n_def_args] = kw_defaults;
    }
    return ZK_OBJ_FROM_PTR(o);
}

// The name of a code object: the info section starts with a qstr-table index, which
// only the owning function's context can resolve; callers pass that qstr's word here.
zk_obj_t zk_obj_code_get_name(const byte *code_info) {
    return ZK_OBJ_NEW_SMALL_INT(zk_decode_uint_value(code_info));
}
