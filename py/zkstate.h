// The single global interpreter state record, zk_state_ctx: thread, vm and mem sections.
// The collector scans [thread.dict_locals, vm.qstr_last_chunk) as roots, so the order
// of fields matters.
#pragma once
#include "py/zkconfig.h"
#include "py/obj.h"
#include "py/nlr.h"

// Lays out the interpreter's shared state as one statically allocated record whose fields other
// code reaches through the ZK_STATE_ macros. The thread section is followed directly by vm, so a
// single address range can run from the roots of one into the roots of the other; placing anything
// between them, or reordering fields, changes what that range covers. The mem section comes last,
// outside it.
#define ZK_SYS_MUTABLE_PATH (0)
#define ZK_SYS_MUTABLE_NUM (1)
#define ZARNIK_READLINE_HIST_SIZE (8)
#define ZK_GC_STACK_SIZE (64)

typedef struct _zk_state_mem_area_t {
    struct _zk_state_mem_area_t *next;
    byte *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    byte *gc_finaliser_table_start;
    byte *gc_collect_table_start;
    byte *gc_pool_start;
    byte *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
} zk_state_mem_area_t;

typedef struct _zk_state_mem_t {
    zk_state_mem_area_t area;
    int gc_stack_overflow;
    // Where the lowest head left unscanned by a full mark stack is.
    zk_state_mem_area_t *gc_overflow_area;
    size_t gc_overflow_block;
    // The mark stack: the rest of each allocation whose scan waits for a child.
    void **gc_scan_from[ZK_GC_STACK_SIZE];
    void **gc_scan_to[ZK_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    zk_state_mem_area_t *gc_last_free_area;
} zk_state_mem_t;

struct _zk_vfs_mount_t;

typedef struct _zk_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;
    struct _zk_vm_frame_link_t *vm_frame;   // innermost running bytecode activation
    // ---- roots start here ----
    zk_obj_dict_t *dict_locals;
    zk_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // volatile forces a real load or store at each access, so a polling loop sees a new value.
    volatile zk_obj_t zk_pending_exception;
    zk_obj_t stop_iteration_arg;
    uint8_t warnings_action;
} zk_state_thread_t;

typedef struct _zk_state_vm_t {
    const qstr_pool_t *last_pool;
    zk_obj_t zk_emergency_traceback_obj;
    zk_obj_t zk_emergency_exception_obj;
    zk_obj_t zk_kbd_exception;
    zk_obj_t zk_reload_exception;
    zk_obj_dict_t zk_loaded_modules_dict;
    zk_obj_dict_t dict_main;
    zk_obj_dict_t *zk_module_builtins_override_dict;
    const char *cwd_path;
    const char *readline_hist[ZARNIK_READLINE_HIST_SIZE];
    zk_obj_t zk_sys_argv_obj;
    zk_obj_t rtc_time_source;
    zk_obj_t sys_mutable[ZK_SYS_MUTABLE_NUM];
    zk_obj_t asyncio_context;   // module dict handed to _asyncio.Task (extmod/modasyncio.cpp)
    struct _zk_vfs_mount_t *vfs_cur;
    // ---- roots end before qstr_last_chunk; vfs_mount_table .. qstr_last_used are scanned too ----
    struct _zk_vfs_mount_t *vfs_mount_table;
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    zk_uint_t zk_optimise_value;
    uint8_t map_lookup_cache[128];
    uint16_t qstr_of_char[128];   // interned one-character ASCII strings found so far, 0 = not known
} zk_state_vm_t;

typedef struct _zk_state_ctx_t {
    zk_state_thread_t thread;
    zk_state_vm_t vm;
    zk_state_mem_t mem;
} zk_state_ctx_t;

extern zk_state_ctx_t zk_state_ctx;

#define ZK_STATE_VM(x) (zk_state_ctx.vm.x)
#define ZK_STATE_MEM(x) (zk_state_ctx.mem.x)
#define ZK_STATE_THREAD(x) (zk_state_ctx.thread.x)
// Same record as ZK_STATE_THREAD, as there is only one thread section.
#define ZK_STATE_MAIN_THREAD(x) (zk_state_ctx.thread.x)
#define ZK_STATE_PORT ZK_STATE_VM

// C stack limit checking.
void zk_stack_ctrl_init(void);
void zk_stack_set_top(void *top);
void zk_stack_set_limit(size_t limit);
size_t zk_stack_usage(void);
void zk_cstack_check(void);
