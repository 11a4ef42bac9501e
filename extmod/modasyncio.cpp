// The _asyncio module: Task (an awaitable, cancellable wrapper of a coroutine) and
// TaskQueue (a pairing heap of tasks ordered by wake-up tick). Every Task is its own heap
// node, so queue operations never allocate.
#include "py/runtime.h"

// Orders cooperative tasks by wake-up tick and lets one task await or cancel another. A task's
// state starts as True, becomes a TaskQueue of waiters once it is awaited, and counts as finished
// when it is None or False. Awaiting an unfinished task puts the current task into that queue and
// points its data at the awaited task, which builds the chain that cancel() follows. The current
// task, the run queue and the cancellation error come from one shared context dictionary, which a
// Task() call must supply before an unfinished task is awaited or cancelled.
zk_uint_t zk_hal_ticks_ms(void);

// Ticks wrap every 2^29 ms, so two of them can be ordered only while they lie less than TICKS_HALF
// (268435456 ms, about 74 hours) apart.
#define TICKS_PERIOD (1u << 29)
#define TICKS_MASK (TICKS_PERIOD - 1)
#define TICKS_HALF (TICKS_PERIOD / 2)

// A root has a null next, and a task outside any heap has all three links null. child_last lets
// ph_meld append a subtree without walking the siblings.
typedef struct _task_t {
    zk_obj_base_t base;
    // Heap node. The `next` of a last child is its parent's address with bit 0 set.
    struct _task_t *child;
    struct _task_t *child_last;
    struct _task_t *next;
    zk_obj_t coro;
    // While the task waits this is the awaited Task or an object with a remove method; after
    // cancel() it is the cancellation error, and once the task is done it is the outcome.
    zk_obj_t data;
    zk_obj_t state;
    zk_obj_t ph_key;
} task_t;

typedef struct _task_queue_t {
    zk_obj_base_t base;
    task_t *heap;
} task_queue_t;

extern const zk_obj_type_t task_type;
extern const zk_obj_type_t task_queue_type;

// ---- ticks ----

static zk_obj_t ticks_now(void) {
    return ZK_OBJ_NEW_SMALL_INT(zk_hal_ticks_ms() & TICKS_MASK);
}

// a - b in the 29-bit tick domain, as a signed number.
static zk_int_t ticks_diff(zk_obj_t a, zk_obj_t b) {
    // The mask gives the distance modulo 2^29, and the shift by half a period makes its upper half
    // negative. With a = 5 and b = 536870911, d is 6 and so is the result; with the two swapped, d
    // is 536870906 and the result is -6.
    zk_uint_t d = ((zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(a) - (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(b)) & TICKS_MASK;
    return (zk_int_t)((d + TICKS_HALF) & TICKS_MASK) - (zk_int_t)TICKS_HALF;
}

// ---- pairing heap ----

static inline bool is_tagged(const task_t *n) {
    return ((uintptr_t)n & 1) != 0;
}

// Relies on task_t addresses being even, which leaves bit 0 free to mark a parent link. Such a
// pointer must go through untag() before it is followed.
static inline task_t *tag(task_t *n) {
    return (task_t *)((uintptr_t)n | 1);
}

static inline task_t *untag(task_t *n) {
    return (task_t *)((uintptr_t)n & ~(uintptr_t)1);
}

// a is before b when the tick difference a - b is negative.
static inline bool task_lt(const task_t *a, const task_t *b) {
    // Bit 28 of the wrapped difference acts as its sign. Keys 10 and 20 give 536870902, which has
    // the bit set, so the first is earlier; equal keys give 0, so neither is before the other.
    zk_uint_t d = ((zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(a->ph_key) - (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(b->ph_key)) & TICKS_MASK;
    return (d & TICKS_HALF) != 0;
}

// Hangs the later root under the earlier one and returns the survivor. A root passed in must have
// a null next, because the winner's next is left as it is. On equal keys h2 wins, and queue_push
// passes the new task as h1, so ties leave in arrival order: after pushing A, B and C with one
// key, A's children are C then B, and popping A melds those two with B on top.
static task_t *ph_meld(task_t *h1, task_t *h2) {
    if (h1 == nullptr) {
        return h2;
    }
    if (h2 == nullptr) {
        return h1;
    }
    if (task_lt(h1, h2)) {
        if (h1->child == nullptr) {
            h1->child = h2;
        } else {
            h1->child_last->next = h2;
        }
        h1->child_last = h2;
        h2->next = tag(h1);
        return h1;
    }
    h1->next = h2->child;
    h2->child = h1;
    // A null next means that h2 had no children, so h1 is its last child too and must carry the
    // tagged parent link.
    if (h1->next == nullptr) {
        h2->child_last = h1;
        h1->next = tag(h2);
    }
    return h2;
}

// Melds a sibling list (ended by the tagged back-pointer) into one heap: pairs left to right,
// each pair melded into the accumulator.
static task_t *ph_pairing(task_t *child) {
    task_t *acc = nullptr;
    while (child != nullptr && !is_tagged(child)) {
        task_t *n1 = child->next;
        child->next = nullptr;
        // An odd child at the end has no partner and joins the accumulator alone: five children
        // are melded as 1+2, then 3+4, then 5.
        if (n1 == nullptr || is_tagged(n1)) {
            acc = ph_meld(acc, child);
            break;
        }
        task_t *n2 = n1->next;
        n1->next = nullptr;
        acc = ph_meld(acc, ph_meld(child, n1));
        child = n2;
    }
    if (acc != nullptr) {
        acc->next = nullptr;
    }
    return acc;
}

// Finds the parent by following next to its tagged end, then scans from the first child for the
// previous sibling, so the cost grows with the number of siblings. The node's own children are
// melded into one heap that takes its place; their keys are no earlier than the node's, so the
// heap order holds. The node leaves with null links and can be pushed again.
static void ph_delete(task_queue_t *q, task_t *node) {
    if (node == q->heap) {
        q->heap = ph_pairing(node->child);
        node->child = nullptr;
        node->child_last = nullptr;
        return;
    }
    if (node->next == nullptr) {
        return;   // not in a heap
    }
    task_t *last = node;
    while (!is_tagged(last->next)) {
        last = last->next;
    }
    task_t *parent = untag(last->next);
    task_t *prev = nullptr;
    for (task_t *c = parent->child; c != node; c = c->next) {
        prev = c;
    }
    // This may be the tagged parent link. It is copied unchanged, so the replacement inherits
    // either the next sibling or the role of last child.
    task_t *after = node->next;
    task_t *repl = ph_pairing(node->child);
    task_t *succ = after;
    if (repl != nullptr) {
        repl->next = after;
        succ = repl;
    }
    if (prev == nullptr) {
        // A tagged succ means that no child is left. Storing it would make the parent link look
        // like a child.
        parent->child = is_tagged(succ) ? nullptr : succ;
    } else {
        prev->next = succ;
    }
    if (is_tagged(after)) {
        // The node was the last child.
        parent->child_last = repl != nullptr ? repl : prev;
    }
    node->next = nullptr;
    node->child = nullptr;
    node->child_last = nullptr;
}

static task_t *get_task(zk_obj_t o) {
    if (!zk_obj_is_type(o, &task_type)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("expected a Task, got '%q'"), zk_obj_get_type_qstr(o));
    }
    return (task_t *)ZK_OBJ_TO_PTR(o);
}

static task_queue_t *get_queue(zk_obj_t o) {
    if (!zk_obj_is_type(o, &task_queue_type)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("expected a TaskQueue, got '%q'"), zk_obj_get_type_qstr(o));
    }
    return (task_queue_t *)ZK_OBJ_TO_PTR(o);
}

// Pushing a task that is already in a heap would corrupt it: refuse before touching anything.
static void queue_push(task_queue_t *q, task_t *t, zk_obj_t key) {
    // task_lt unpacks keys without checking their type, so a wrong key has to be stopped here.
    if (!zk_obj_is_small_int(key)) {
        zk_raise_TypeError(ZK_ERROR_TEXT("key must be a small int"));
    }
    if (t->child != nullptr || t->next != nullptr || t == q->heap) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("task already queued"));
    }
    t->ph_key = key;
    q->heap = ph_meld(t, q->heap);
}

// ---- TaskQueue ----

static zk_obj_t task_queue_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 0, 0, false);
    task_queue_t *q = zk_obj_malloc(task_queue_t, type);
    q->heap = nullptr;
    return ZK_OBJ_FROM_PTR(q);
}

static zk_obj_t task_queue_peek(zk_obj_t self_in) {
    task_queue_t *q = get_queue(self_in);
    return q->heap == nullptr ? zk_const_none : ZK_OBJ_FROM_PTR(q->heap);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(task_queue_peek_obj, task_queue_peek);

static zk_obj_t task_queue_push(size_t n_args, const zk_obj_t *args) {
    task_queue_t *q = get_queue(args[0]);
    task_t *t = get_task(args[1]);
    queue_push(q, t, n_args > 2 ? args[2] : ticks_now());
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(task_queue_push_obj, 2, 3, task_queue_push);

// Clears the root's links so that it can be pushed again at once; coro, data and state stay as
// they were.
static zk_obj_t task_queue_pop(zk_obj_t self_in) {
    task_queue_t *q = get_queue(self_in);
    task_t *root = q->heap;
    if (root == nullptr) {
        zk_raise_IndexError(ZK_ERROR_TEXT("empty heap"));
    }
    q->heap = ph_pairing(root->child);
    root->child = nullptr;
    root->child_last = nullptr;
    root->next = nullptr;
    return ZK_OBJ_FROM_PTR(root);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(task_queue_pop_obj, task_queue_pop);

static zk_obj_t task_queue_remove(zk_obj_t self_in, zk_obj_t task_in) {
    ph_delete(get_queue(self_in), get_task(task_in));
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(task_queue_remove_obj, task_queue_remove);

static const zk_rom_map_elem_t task_queue_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_peek), ZK_ROM_PTR(&task_queue_peek_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_push), ZK_ROM_PTR(&task_queue_push_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_pop), ZK_ROM_PTR(&task_queue_pop_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_remove), ZK_ROM_PTR(&task_queue_remove_obj)},
};
static ZK_DEFINE_CONST_DICT(task_queue_locals_dict, task_queue_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(task_queue_type, ZK_QSTR_TaskQueue, ZK_TYPE_FLAG_NONE,
    make_new, task_queue_make_new,
    locals_dict, &task_queue_locals_dict);

// ---- the asyncio context ----

// A name from the dictionary the event loop handed to Task().
static zk_obj_t context_get(qstr name) {
    zk_obj_t ctx = ZK_STATE_VM(asyncio_context);
    if (ctx == ZK_OBJ_NULL) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("no asyncio context"));
    }
    return zk_obj_dict_get(ctx, ZK_OBJ_NEW_QSTR(name));
}

// ---- Task ----

static inline bool task_is_done(const task_t *t) {
    return t->state == zk_const_none || t->state == zk_const_false;
}

static zk_obj_t task_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 1, 2, false);
    if (n_args > 1 && !zk_obj_is_dict_or_ordereddict(args[1])) {
        zk_raise_TypeError(ZK_ERROR_TEXT("context must be a dict"));
    }
    task_t *t = zk_obj_malloc(task_t, type);
    // queue_push and ph_delete read these links to tell whether a task is in a heap, so they must
    // start out null.
    t->child = nullptr;
    t->child_last = nullptr;
    t->next = nullptr;
    t->coro = args[0];
    t->data = zk_const_none;
    t->state = zk_const_true;
    t->ph_key = ZK_OBJ_NEW_SMALL_INT(0);
    // A new context replaces the earlier one for all tasks, and a call without one leaves it in
    // place.
    if (n_args > 1) {
        ZK_STATE_VM(asyncio_context) = args[1];
    }
    return ZK_OBJ_FROM_PTR(t);
}

static zk_obj_t task_done(zk_obj_t self_in) {
    return ZK_OBJ_NEW_BOOL(task_is_done(get_task(self_in)));
}
static ZK_DEFINE_CONST_FUN_OBJ_1(task_done_obj, task_done);

// Returns False for a finished task and True once the cancellation is set up. Nothing is raised
// inside the coroutine here: the error is left in the data of the innermost awaited task, and that
// task is made due for whoever resumes it.
static zk_obj_t task_cancel(zk_obj_t self_in) {
    task_t *self = get_task(self_in);
    if (task_is_done(self)) {
        return zk_const_false;
    }
    if (context_get(ZK_QSTR_cur_task) == self_in) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("can't cancel self"));
    }
    // Forward to the innermost task of a chain of tasks waiting on tasks; the chain is
    // walked with a second, half-speed cursor so that a cycle cannot loop for ever.
    task_t *w = self;
    task_t *slow = self;
    // If self waits on A and A on self, w visits A, self, A while slow stands on self, A, A, so
    // they meet at the third step and the call raises.
    bool step_slow = false;
    while (zk_obj_is_type(w->data, &task_type)) {
        w = (task_t *)ZK_OBJ_TO_PTR(w->data);
        if (step_slow) {
            slow = (task_t *)ZK_OBJ_TO_PTR(slow->data);
        }
        step_slow = !step_slow;
        if (w == slow) {
            zk_raise_RuntimeError(ZK_ERROR_TEXT("can't wait"));
        }
    }
    zk_obj_t now = ticks_now();
    task_queue_t *run_queue = get_queue(context_get(ZK_QSTR__task_queue));
    zk_obj_t dest[3];
    // A TaskQueue has a remove method, so a task parked in one is found through its data. This
    // lookup has to come before data is overwritten below.
    zk_load_method_maybe(w->data, ZK_QSTR_remove, dest);
    if (dest[0] != ZK_OBJ_NULL) {
        // Waiting in some queue: take it out and make it runnable now.
        dest[2] = ZK_OBJ_FROM_PTR(w);
        zk_call_method_n_kw(1, 0, dest);
        queue_push(run_queue, w, now);
    } else if (ticks_diff(w->ph_key, now) > 0) {
        // Sleeping in the run queue: bring its wake-up forward to now.
        ph_delete(run_queue, w);
        queue_push(run_queue, w, now);
    }
    // A task that was already due keeps its place in the run queue, and only its data changes.
    w->data = context_get(ZK_QSTR_CancelledError);
    return zk_const_true;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(task_cancel_obj, task_cancel);

// The first await of an unfinished task swaps True for a new TaskQueue, and later awaits share it,
// so several tasks can wait for the same one. The task is its own iterator, and task_iternext
// finds the queue in state.
static zk_obj_t task_getiter(zk_obj_t self_in, zk_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;
    task_t *self = get_task(self_in);
    if (task_is_done(self)) {
        self->state = zk_const_false;   // its result is now handed over
    } else if (self->state == zk_const_true) {
        self->state = task_queue_make_new(&task_queue_type, 0, 0, NULL);
    } else if (!zk_obj_is_type(self->state, &task_queue_type)) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("can't wait"));
    }
    return self_in;
}

static zk_obj_t task_await(zk_obj_t self_in) {
    return task_getiter(self_in, NULL);
}
static ZK_DEFINE_CONST_FUN_OBJ_1(task_await_obj, task_await);

// A wait takes more than one call: the first parks the current task and yields None, and a call
// made after the awaited task is done ends the iteration or raises its error.
static zk_obj_t task_iternext(zk_obj_t self_in) {
    task_t *self = get_task(self_in);
    if (task_is_done(self)) {
        if (self->data == zk_const_none) {
            return ZK_OBJ_STOP_ITERATION;
        }
        if (zk_obj_is_exception_instance(self->data)
            && zk_obj_exception_match(self->data, ZK_OBJ_FROM_PTR(&zk_type_StopIteration))) {
            // A task that returned a value: the await gives the value.
            ZK_STATE_THREAD(stop_iteration_arg) = zk_obj_exception_get_value(self->data);
            return ZK_OBJ_STOP_ITERATION;
        }
        nlr_raise(zk_make_raise_obj(self->data));
    }
    if (!zk_obj_is_type(self->state, &task_queue_type)) {
        zk_raise_RuntimeError(ZK_ERROR_TEXT("can't wait"));
    }
    // Park the current task in this task's waiting queue until it finishes.
    zk_obj_t cur = context_get(ZK_QSTR_cur_task);
    task_t *cur_task = get_task(cur);
    // The push comes first because it can raise; the current task's data then keeps its old value
    // and no false link enters the chain that task_cancel walks.
    queue_push((task_queue_t *)ZK_OBJ_TO_PTR(self->state), cur_task, ticks_now());
    cur_task->data = self_in;
    return zk_const_none;
}

// A null dest[0] asks for a load; otherwise dest[1] carries the value to store. Clearing dest[0]
// reports a completed store, so coro and ph_key, which leave it set, are read-only from Python.
static void task_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    task_t *self = (task_t *)ZK_OBJ_TO_PTR(self_in);
    if (dest[0] == ZK_OBJ_NULL) {
        switch (attr) {
            case ZK_QSTR_coro: dest[0] = self->coro; return;
            case ZK_QSTR_data: dest[0] = self->data; return;
            case ZK_QSTR_state: dest[0] = self->state; return;
            case ZK_QSTR_ph_key: dest[0] = self->ph_key; return;
            default: dest[1] = ZK_OBJ_SENTINEL; return;   // methods from the locals dict
        }
    }
    if (dest[1] == ZK_OBJ_NULL) {
        return;   // deleting is not supported
    }
    switch (attr) {
        case ZK_QSTR_data:
            self->data = dest[1];
            dest[0] = ZK_OBJ_NULL;
            return;
        case ZK_QSTR_state:
            self->state = dest[1];
            dest[0] = ZK_OBJ_NULL;
            return;
        default:
            return;
    }
}

static const zk_getiter_iternext_custom_t task_getiter_iternext = {task_getiter, task_iternext};

static const zk_rom_map_elem_t task_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_done), ZK_ROM_PTR(&task_done_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_cancel), ZK_ROM_PTR(&task_cancel_obj)},
    {ZK_ROM_QSTR(ZK_QSTR___await__), ZK_ROM_PTR(&task_await_obj)},
};
static ZK_DEFINE_CONST_DICT(task_locals_dict, task_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(task_type, ZK_QSTR_Task, ZK_TYPE_FLAG_ITER_IS_CUSTOM,
    make_new, task_make_new,
    attr, task_attr,
    iter, &task_getiter_iternext,
    locals_dict, &task_locals_dict);

static const zk_rom_map_elem_t asyncio_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR__asyncio)},
    {ZK_ROM_QSTR(ZK_QSTR_TaskQueue), ZK_ROM_PTR(&task_queue_type)},
    {ZK_ROM_QSTR(ZK_QSTR_Task), ZK_ROM_PTR(&task_type)},
};
static ZK_DEFINE_CONST_DICT(asyncio_globals, asyncio_globals_table);

// A const object has internal linkage in C++ unless it is first declared extern, so this line is
// what makes the module object visible to other source files.
extern const zk_obj_module_t zk_module__asyncio;
const zk_obj_module_t zk_module__asyncio = {{&zk_type_module}, (zk_obj_dict_t *)&asyncio_globals};
ZK_REGISTER_MODULE(ZK_QSTR__asyncio, zk_module__asyncio);
