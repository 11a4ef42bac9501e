// Exception objects, traceback records and the helpers the VM and printer use on them.
#pragma once
#include "py/obj.h"
#include "py/objtuple.h"

// A traceback is a list of (file qstr, line, block qstr) triples, innermost frame first.
typedef struct _zk_obj_traceback_t {
    zk_obj_base_t base;
    uint16_t alloc;   // words
    uint16_t len;     // words, always a multiple of 3
    size_t *data;
} zk_obj_traceback_t;

typedef struct _zk_obj_exception_t {
    zk_obj_base_t base;
    zk_obj_tuple_t *args;              // never null
    zk_obj_traceback_t *traceback;     // never null once initialised
    struct _zk_obj_exception_t *cause;
    struct _zk_obj_exception_t *context;
    bool suppress_context;
    bool marked;                       // set while printing a chain, breaks cycles
} zk_obj_exception_t;

extern const zk_obj_traceback_t zk_const_empty_traceback_obj;
extern const zk_obj_type_t zk_type_Warning;
extern const zk_obj_type_t zk_type_FutureWarning;

void zk_obj_exception_initialize0(zk_obj_exception_t *exc, const zk_obj_type_t *type);
// The native exception object of exc (exc itself, or the sub-object of a Python subclass instance).
zk_obj_exception_t *zk_obj_exception_get_native(zk_obj_t exc);
// The text for an errno (the OSError texts, else the errno module's symbolic name), or null.
const char *zk_errno_to_str(zk_obj_t errno_val);
qstr zk_errno_to_qstr(zk_int_t errno_val);   // 0 if unknown (py/moderrno.cpp)

// Allocates the preallocated exception objects of the state record (called by zk_init).
void zk_obj_exception_init_preallocated(void);
