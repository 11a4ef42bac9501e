// Generators and coroutines: creation from a generator function, the resume protocol
// shared by next/send/throw/close and yield from/await, and pend_throw.
#include "py/objgenerator.h"
#include "py/objfun.h"
#include "py/objexcept.h"

// ---------------------------------------------------------------------------
// Generator functions (a bytecode function object whose type is one of the wrappers)
// ---------------------------------------------------------------------------
static zk_obj_t gen_wrap_call(zk_obj_t self_in, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    // Calling a generator function runs none of its body: it builds an instance holding a bound
    // frame, and the first resume starts executing it.
    zk_obj_fun_bc_t *self_fun = (zk_obj_fun_bc_t *)ZK_OBJ_TO_PTR(self_in);
    const byte *ip = self_fun->bytecode;
    ZK_BC_PRELUDE_SIG_DECODE(ip);
    // Both wrappers use the same function layout, so the type pointer alone decides whether the
    // call makes a coroutine or a plain generator.
    const zk_obj_type_t *inst_type = self_fun->base.type == &zk_type_coro_wrap ? &zk_type_coro_instance : &zk_type_gen_instance;
    // The code state is the tail of the instance, so its locals and value stack live in the same
    // heap block and survive between resumes, unlike a normal call's frame, which is released on
    // return.
    size_t n_bytes = offsetof(zk_obj_gen_instance_t, code_state) + zk_code_state_size(n_state, n_exc_stack);
    zk_obj_gen_instance_t *o = (zk_obj_gen_instance_t *)zk_obj_malloc_helper(n_bytes, inst_type);
    // pend_exc doubles as the run state: None means idle, ZK_OBJ_NULL means executing, and any
    // other value is an exception waiting to be injected at the next resume.
    o->pend_exc = zk_const_none;
    o->code_state.fun_bc = self_fun;
    o->code_state.n_state = (uint16_t)n_state;
    o->code_state.old_globals = NULL;
    // fun_bc and n_state must be set before this, since binding reads both. Wrong arguments
    // therefore raise at the call itself, not at the first next().
    zk_setup_code_state(&o->code_state, n_args, n_kw, args);
    return ZK_OBJ_FROM_PTR(o);
}

static void gen_wrap_print(const zk_print_t *print, zk_obj_t o, zk_print_kind_t kind) {
    (void)kind;
    zk_printf(print, "<function %q at %p>", zk_obj_fun_get_name(o), ZK_OBJ_TO_PTR(o).p);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_gen_wrap, ZK_QSTR_generator, ZK_TYPE_FLAG_BINDS_SELF,
    print, gen_wrap_print, attr, zk_obj_fun_bc_attr, call, gen_wrap_call);
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_coro_wrap, ZK_QSTR_coroutine, ZK_TYPE_FLAG_BINDS_SELF,
    print, gen_wrap_print, attr, zk_obj_fun_bc_attr, call, gen_wrap_call);

// ---------------------------------------------------------------------------
// Resumption
// ---------------------------------------------------------------------------
qstr zk_obj_gen_get_name(zk_obj_t self_in) {
    zk_obj_gen_instance_t *self = (zk_obj_gen_instance_t *)ZK_OBJ_TO_PTR(self_in);
    return zk_obj_fun_get_name(ZK_OBJ_FROM_PTR(self->code_state.fun_bc));
}

// Reports yield, return or escaping exception through the return kind, with the value or exception
// in *ret_val. Errors in the resume request itself, such as re-entry or a bad first send, are
// raised directly instead.
zk_vm_return_kind_t zk_obj_gen_resume(zk_obj_t self_in, zk_obj_t send_value, zk_obj_t throw_value, zk_obj_t *ret_val) {
    zk_cstack_check();
    zk_obj_gen_instance_t *self = (zk_obj_gen_instance_t *)ZK_OBJ_TO_PTR(self_in);
    zk_code_state_t *cs = &self->code_state;
    // A NULL ip marks a finished generator, so resuming it again just reports another normal end
    // with None.
    if (cs->ip == NULL) {
        *ret_val = zk_const_none;
        return ZK_VM_RETURN_NORMAL;
    }
    // Reached when the body, directly or through something it calls, tries to resume its own
    // generator; running on would corrupt the live frame.
    if (self->pend_exc == ZK_OBJ_NULL) {
        zk_raise_ValueError(ZK_ERROR_TEXT("generator already executing"));
    }
    // Binding leaves sp one below the stack, and it still has that value only until the body first
    // runs. In a suspended frame sp points at the slot of the last yield, where the sent value
    // becomes the result of the yield expression.
    if (cs->sp == cs->state - 1) {
        // Not started: there is no yield expression to receive a value yet.
        if (send_value != ZK_OBJ_NULL && send_value != zk_const_none) {
            zk_raise_TypeError(ZK_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *cs->sp = send_value;
    }

    zk_obj_t inject = throw_value;
    // An exception left by pend_throw wins over throw_value, so after pend_throw(e) even a plain
    // next() raises e inside the body.
    if (self->pend_exc != zk_const_none) {
        inject = self->pend_exc;
    }
    // Set only after the checks above, because a raise from them must not leave the generator
    // marked as executing.
    self->pend_exc = ZK_OBJ_NULL;
    zk_obj_dict_t *old_globals = zk_globals_get();
    // Saved afresh on each resume, since successive resumes may come from code in different
    // modules.
    cs->old_globals = old_globals;
    zk_globals_set(zk_obj_fun_bc_get_globals(cs->fun_bc));
    zk_vm_return_kind_t kind = zk_execute_bytecode(cs, inject);
    // No exception handler is needed around the run: an exception escaping the body comes back as
    // a return kind, so the globals and the idle mark are restored on that path too.
    zk_globals_set(old_globals);
    self->pend_exc = zk_const_none;

    switch (kind) {
        // The frame stays resumable because ip is kept. Putting None in the slot stops the
        // suspended frame from holding on to the yielded value.
        case ZK_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = zk_const_none;
            break;
        case ZK_VM_RETURN_NORMAL:
            cs->ip = NULL;
            *ret_val = *cs->sp;
            break;
        case ZK_VM_RETURN_EXCEPTION:
        default:
            // The VM leaves an escaping exception in state[0]. The generator is finished from here
            // on and cannot be resumed into its body.
            cs->ip = NULL;
            *ret_val = cs->state[0];
            // A StopIteration leaking out of the body would look like a normal end to whoever is
            // iterating, so it is replaced by a RuntimeError.
            if (zk_obj_is_exception_instance(*ret_val) && zk_obj_exception_match(*ret_val, ZK_OBJ_FROM_PTR(&zk_type_StopIteration))) {
                *ret_val = zk_obj_new_exception_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("generator raised StopIteration"));
            }
            kind = ZK_VM_RETURN_EXCEPTION;
            break;
    }
    return kind;
}

// Resume and turn the outcome into a value or a raised exception. Without raise_stop the
// end of the generator is reported as ZK_OBJ_STOP_ITERATION with the value kept aside.
static zk_obj_t gen_resume_and_raise(zk_obj_t self_in, zk_obj_t send_value, zk_obj_t throw_value, bool raise_stop) {
    zk_obj_t ret;
    switch (zk_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case ZK_VM_RETURN_YIELD:
            return ret;
        case ZK_VM_RETURN_NORMAL:
            if (raise_stop) {
                zk_raise_StopIteration(ret == zk_const_none ? ZK_OBJ_NULL : ret);
            }
            // None is stored as ZK_OBJ_NULL, meaning no value: "return 5" leaves 5 here, while a
            // bare return leaves ZK_OBJ_NULL. Writing it on every normal end also clears a value
            // left by an earlier one.
            ZK_STATE_THREAD(stop_iteration_arg) = ret == zk_const_none ? ZK_OBJ_NULL : ret;
            return ZK_OBJ_STOP_ITERATION;
        case ZK_VM_RETURN_EXCEPTION:
        default:
            nlr_raise(ret);
    }
}

static zk_obj_t gen_instance_iternext(zk_obj_t self_in) {
    // Sending None is accepted both before the first yield and after it, so next() needs no
    // special case for a new generator.
    return gen_resume_and_raise(self_in, zk_const_none, ZK_OBJ_NULL, false);
}

static zk_obj_t gen_instance_send(zk_obj_t self_in, zk_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, ZK_OBJ_NULL, true);
}
static ZK_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(type, value=None, tb=None): the traceback argument is accepted and ignored.
static zk_obj_t gen_instance_throw(size_t n_args, const zk_obj_t *args) {
    // args[0] is the generator, so the limits of 2 to 4 allow one to three arguments from the
    // caller. With throw(ValueError, e) it is e that gets injected; with throw(ValueError) it is
    // the type itself.
    zk_obj_t exc = args[1];
    if (n_args > 2 && args[2] != zk_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], ZK_OBJ_NULL, exc, true);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

static zk_obj_t gen_instance_close(zk_obj_t self_in) {
    zk_obj_gen_instance_t *self = (zk_obj_gen_instance_t *)ZK_OBJ_TO_PTR(self_in);
    if (self->code_state.ip == NULL) {
        return zk_const_none;
    }
    // A fresh instance each time: the exception may pick up traceback entries that must stay
    // reachable for the collector while it propagates (creation falls back to the emergency
    // object when the heap is full).
    zk_obj_t exc = zk_obj_new_exception(&zk_type_GeneratorExit);
    zk_obj_t ret;
    // Only GeneratorExit or a plain return counts as a successful close, and a returned value is
    // dropped. If the body yields instead, the RuntimeError is raised but the generator remains
    // suspended, not finished.
    switch (zk_obj_gen_resume(self_in, ZK_OBJ_NULL, exc, &ret)) {
        case ZK_VM_RETURN_YIELD:
            zk_raise_RuntimeError(ZK_ERROR_TEXT("generator ignored GeneratorExit"));
        case ZK_VM_RETURN_EXCEPTION:
            if (zk_obj_exception_match(ret, ZK_OBJ_FROM_PTR(&zk_type_GeneratorExit))) {
                return zk_const_none;
            }
            nlr_raise(ret);
        default:
            return zk_const_none;
    }
}
static ZK_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

static zk_obj_t gen_instance_pend_throw(zk_obj_t self_in, zk_obj_t exc_in) {
    zk_obj_gen_instance_t *self = (zk_obj_gen_instance_t *)ZK_OBJ_TO_PTR(self_in);
    // While the body runs, pend_exc is the executing mark, and overwriting it would defeat the
    // re-entry check.
    if (self->pend_exc == ZK_OBJ_NULL) {
        zk_raise_ValueError(ZK_ERROR_TEXT("generator already executing"));
    }
    // Nothing runs here; the exception waits for the next resume. On an idle generator
    // pend_throw(a) returns None, a following pend_throw(b) returns a, and only b is injected.
    // Passing None cancels a pending exception.
    zk_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static zk_obj_t coro_instance_await(zk_obj_t self_in) {
    // The coroutine serves as its own iterator, stepped through the same iternext function as a
    // generator.
    return self_in;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

static void gen_instance_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    zk_printf(print, "<generator object '%q' at %p>", zk_obj_gen_get_name(self_in), ZK_OBJ_TO_PTR(self_in).p);
}

static void coro_instance_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    zk_printf(print, "<coroutine object '%q' at %p>", zk_obj_gen_get_name(self_in), ZK_OBJ_TO_PTR(self_in).p);
}

static const zk_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_close), ZK_ROM_PTR(&gen_instance_close_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_send), ZK_ROM_PTR(&gen_instance_send_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_throw), ZK_ROM_PTR(&gen_instance_throw_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pend_throw), ZK_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static ZK_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

// Repeats the generator's methods and adds __await__, so a method added to one table has to be
// added to the other to be available on both types.
static const zk_rom_map_elem_t coro_instance_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_close), ZK_ROM_PTR(&gen_instance_close_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_send), ZK_ROM_PTR(&gen_instance_send_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_throw), ZK_ROM_PTR(&gen_instance_throw_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pend_throw), ZK_ROM_PTR(&gen_instance_pend_throw_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___await__), ZK_ROM_PTR(&coro_instance_await_obj)},
};
static ZK_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_dict_table);

// The iter slot holds the iternext function directly, as the flag declares, so iterating creates
// no separate iterator object.
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_gen_instance, ZK_QSTR_generator, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    print, gen_instance_print, iter, gen_instance_iternext, locals_dict, &gen_instance_locals_dict);
ZK_DEFINE_CONST_OBJ_TYPE(zk_type_coro_instance, ZK_QSTR_coroutine, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    print, coro_instance_print, iter, gen_instance_iternext, locals_dict, &coro_instance_locals_dict);
