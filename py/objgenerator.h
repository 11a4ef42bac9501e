// Generator and coroutine objects: a suspended activation of a bytecode function that
// each next()/send()/throw()/close() resumes in the VM.
#pragma once
#include "py/obj.h"
#include "py/bc.h"
#include "py/runtime.h"

typedef struct _zk_obj_gen_instance_t {
    zk_obj_base_t base;
    // Null while running; None when idle; otherwise an exception to raise at the next resumption.
    zk_obj_t pend_exc;
    zk_code_state_t code_state;   // ip == null once finished; slots and exception stack follow
} zk_obj_gen_instance_t;

zk_vm_return_kind_t zk_obj_gen_resume(zk_obj_t self_in, zk_obj_t send_value, zk_obj_t throw_value, zk_obj_t *ret_val);
qstr zk_obj_gen_get_name(zk_obj_t self_in);
