// The select module: waits until streams are ready by asking each one's control function
// in a loop, running background work and pending exceptions (Ctrl-C) between passes.
#include "py/runtime.h"
#include "py/stream.h"

zk_uint_t zk_hal_ticks_ms(void);

#define ZK_ENOENT (2)
// Reserved to mean no time limit. Finite timeouts come from non-negative signed values or are
// capped at 0x7fffffff, so they can't collide with it.
#define POLL_FOREVER ((zk_uint_t)-1)
#define IPOLL_ONE_SHOT (1)

// What the poll set keeps per registered object.
typedef struct _poll_record_t {
    zk_obj_t obj;
    // Taken from the stream protocol when the object is added, so that a pass needs no lookup.
    zk_uint_t (*ioctl)(zk_obj_t obj, zk_uint_t request, uintptr_t arg, int *errcode);
    // May be 0, as after a one-shot report: the entry stays in the set but asks for no events.
    zk_uint_t flags;     // requested events
    // This is how a pass hands its result to the code that builds lists and tuples afterwards.
    zk_uint_t revents;   // events of the last pass
} poll_record_t;

typedef struct _poll_obj_t {
    zk_obj_base_t base;
    // Keyed by the registered object, with a pointer to its poll_record_t as the value.
    zk_map_t poll_map;
    zk_uint_t flags;       // ipoll flags
    zk_uint_t iter_cnt;    // ready entries still to yield
    size_t iter_idx;       // next table index to look at
    // Null until ipoll is first called.
    zk_obj_tuple_t *ret_tuple;   // the (obj, revents) tuple reused by ipoll
} poll_obj_t;

// Adds (or ORs into) the entry of obj; `or_flags` merges with an existing mask (select),
// otherwise the mask is replaced (register).
static void poll_map_add(zk_map_t *map, zk_obj_t obj, zk_uint_t flags, bool or_flags) {
    // the stream protocol is checked first: an object without it gets the stream error,
    // not a hashing error from the set
    const zk_stream_p_t *p = zk_get_stream_raise(obj, ZK_STREAM_OP_IOCTL);
    zk_map_elem_t *elem = zk_map_lookup(map, obj, ZK_MAP_LOOKUP);
    if (elem != nullptr) {
        poll_record_t *rec = (poll_record_t *)ZK_OBJ_TO_PTR(elem->value);
        // Only the mask changes; the record and its last revents stay.
        rec->flags = or_flags ? (rec->flags | flags) : flags;
        return;
    }
    // The entry is only added once complete.
    poll_record_t *rec = m_new_obj(poll_record_t);
    rec->obj = obj;
    rec->ioctl = p->ioctl;
    rec->flags = flags;
    rec->revents = 0;
    zk_map_lookup(map, obj, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = ZK_OBJ_FROM_PTR(rec);
}

static void poll_map_add_list(zk_map_t *map, zk_obj_t list, zk_uint_t flags) {
    size_t n;
    zk_obj_t *items;
    zk_obj_get_array(list, &n, &items);
    for (size_t i = 0; i < n; i++) {
        // Merging lets an object that appears in both the read and the write list share one
        // record, so it is asked once per pass for both events.
        poll_map_add(map, items[i], flags, true);
    }
}

// One pass over the set; returns the number of ready entries. rwx_num (select) counts the
// ready objects per list.
static zk_uint_t poll_map_pass(zk_map_t *map, zk_uint_t *rwx_num) {
    zk_uint_t n_ready = 0;
    // The table can have holes, so the loop covers the allocated slots and skips the empty ones.
    // The slot order is also the order in which results are reported.
    for (size_t i = 0; i < map->alloc; i++) {
        if (!zk_map_slot_is_filled(map, i)) {
            continue;
        }
        poll_record_t *rec = (poll_record_t *)ZK_OBJ_TO_PTR(map->table[i].value);
        int errcode = 0;
        zk_uint_t ret = rec->ioctl(rec->obj, ZK_STREAM_POLL, rec->flags, &errcode);
        rec->revents = ret;
        if (ret == ZK_STREAM_ERROR) {
            // Cleared before raising, because the error value would otherwise look like a set of
            // ready events to a later reader. The raise ends the pass, and entries further on keep
            // their previous revents.
            rec->revents = 0;
            zk_raise_OSError(errcode);
        }
        if (ret != 0) {
            // Counts objects, not events: one that is both readable and writable adds 1 here but 1
            // to each of two list counters.
            n_ready++;
            if (rwx_num != nullptr) {
                if (ret & ZK_STREAM_POLL_RD) {
                    rwx_num[0]++;
                }
                if (ret & ZK_STREAM_POLL_WR) {
                    rwx_num[1]++;
                }
                // Whatever is neither plain reading nor plain writing, such as an error or a
                // hang-up, belongs to the third list.
                if (ret & ~(zk_uint_t)(ZK_STREAM_POLL_RD | ZK_STREAM_POLL_WR)) {
                    rwx_num[2]++;
                }
            }
        }
    }
    return n_ready;
}

// Repeats passes until something is ready or the timeout (ms) has passed.
static zk_uint_t poll_map_wait(zk_map_t *map, zk_uint_t timeout, zk_uint_t *rwx_num) {
    zk_uint_t start = zk_hal_ticks_ms();
    for (;;) {
        if (rwx_num != nullptr) {
            // Restarted for each pass, so the counters describe only the pass whose result is
            // returned.
            rwx_num[0] = rwx_num[1] = rwx_num[2] = 0;
        }
        zk_uint_t n = poll_map_pass(map, rwx_num);
        // The time is checked after a pass, so a timeout of 0 still asks every entry once. The
        // unsigned difference stays right when the tick counter wraps: with 32 bits, from
        // 0xfffffff0 to 0x10 is 0x20, or 32 ms.
        if (n != 0 || (timeout != POLL_FOREVER && zk_hal_ticks_ms() - start >= timeout)) {
            return n;
        }
        zk_event_handle_nowait();   // background work; raises a pending KeyboardInterrupt
    }
}

// ---- select.select ----

static zk_obj_t select_select(size_t n_args, const zk_obj_t *args) {
    // A missing, None or negative timeout leaves this value in place and waits without limit.
    zk_uint_t timeout = POLL_FOREVER;
    if (n_args == 4 && args[3] != zk_const_none) {
        zk_float_t t = zk_obj_get_float(args[3]);
        if (t >= 0) {
            zk_float_t ms = t * 1000;
            // Seconds become milliseconds, so 0.5 gives 500. The cap is applied before the cast
            // because converting a float that is out of range is undefined.
            timeout = ms >= (zk_float_t)0x7fffffff ? 0x7fffffff : (zk_uint_t)ms;
        }
    }
    // The set exists for this one call and is built anew from the three lists.
    zk_map_t map;
    zk_map_init(&map, 0);
    poll_map_add_list(&map, args[0], ZK_STREAM_POLL_RD);
    poll_map_add_list(&map, args[1], ZK_STREAM_POLL_WR);
    // The third list asks for error and hang-up events explicitly.
    poll_map_add_list(&map, args[2], ZK_STREAM_POLL_ERR | ZK_STREAM_POLL_HUP);
    zk_uint_t rwx_num[3];
    poll_map_wait(&map, timeout, rwx_num);
    // The counters of the last pass give the exact list sizes, so the items are stored by index
    // instead of appended. After a timeout all three lists are empty.
    zk_obj_t lists[3] = {
        zk_obj_new_list(rwx_num[0], NULL), zk_obj_new_list(rwx_num[1], NULL), zk_obj_new_list(rwx_num[2], NULL),
    };
    size_t fill[3] = {0, 0, 0};
    for (size_t i = 0; i < map.alloc; i++) {
        if (!zk_map_slot_is_filled(&map, i)) {
            continue;
        }
        poll_record_t *rec = (poll_record_t *)ZK_OBJ_TO_PTR(map.table[i].value);
        zk_uint_t ev = rec->revents;
        // These tests must match the ones in poll_map_pass, or the lists would not fit the counts.
        // One object can go into several lists.
        zk_obj_t which[3] = {
            (ev & ZK_STREAM_POLL_RD) ? lists[0] : ZK_OBJ_NULL,
            (ev & ZK_STREAM_POLL_WR) ? lists[1] : ZK_OBJ_NULL,
            (ev & ~(zk_uint_t)(ZK_STREAM_POLL_RD | ZK_STREAM_POLL_WR)) ? lists[2] : ZK_OBJ_NULL,
        };
        for (int k = 0; k < 3; k++) {
            // The second condition keeps the writes within the length each list was created with.
            if (which[k] != ZK_OBJ_NULL && fill[k] < rwx_num[k]) {
                ((zk_obj_list_t *)ZK_OBJ_TO_PTR(lists[k]))->items[fill[k]++] = rec->obj;
            }
        }
    }
    zk_map_deinit(&map);
    return zk_obj_new_tuple(3, lists);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(select_select_obj, 3, 4, select_select);

// ---- poll objects ----

extern const zk_obj_type_t poll_type;

static poll_obj_t *get_poll(zk_obj_t self_in) {
    return (poll_obj_t *)ZK_OBJ_TO_PTR(self_in);
}

static zk_uint_t poll_mask_arg(zk_obj_t o) {
    return (zk_uint_t)zk_obj_get_int(o);
}

static zk_obj_t poll_register(size_t n_args, const zk_obj_t *args) {
    poll_obj_t *self = get_poll(args[0]);
    // Without a mask, both reading and writing are watched.
    zk_uint_t flags = n_args > 2 ? poll_mask_arg(args[2]) : (ZK_STREAM_POLL_RD | ZK_STREAM_POLL_WR);
    // Registering an object again replaces its mask rather than merging or failing.
    poll_map_add(&self->poll_map, args[1], flags, false);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_register_obj, 2, 3, poll_register);

static zk_obj_t poll_unregister(zk_obj_t self_in, zk_obj_t obj) {
    // An object that isn't in the set is ignored here, whereas modify raises ENOENT for it.
    zk_map_lookup(&get_poll(self_in)->poll_map, obj, ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_2(poll_unregister_obj, poll_unregister);

static zk_obj_t poll_modify(zk_obj_t self_in, zk_obj_t obj, zk_obj_t eventmask) {
    zk_map_elem_t *elem = zk_map_lookup(&get_poll(self_in)->poll_map, obj, ZK_MAP_LOOKUP);
    if (elem == nullptr) {
        zk_raise_OSError(ZK_ENOENT);
    }
    ((poll_record_t *)ZK_OBJ_TO_PTR(elem->value))->flags = poll_mask_arg(eventmask);
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_3(poll_modify_obj, poll_modify);

// Shared by poll and ipoll: args are self[, timeout[, flags]]; returns the ready count.
static zk_uint_t poll_poll_internal(size_t n_args, const zk_obj_t *args) {
    poll_obj_t *self = get_poll(args[0]);
    zk_uint_t timeout = POLL_FOREVER;
    if (n_args >= 2 && args[1] != zk_const_none) {
        zk_int_t t;
        // An integer is tried first; other numbers go through float and lose their fraction, so
        // 1.9 becomes 1 ms. Negative values and None wait without limit.
        if (!zk_obj_get_int_maybe(args[1], &t)) {
            t = (zk_int_t)zk_obj_get_float(args[1]);
        }
        if (t >= 0) {
            timeout = (zk_uint_t)t;
        }
    }
    // Stored for poll_iternext, which runs after this call has returned. Each call sets it again,
    // so a one-shot request doesn't carry over to the next.
    self->flags = n_args >= 3 ? (zk_uint_t)zk_obj_get_int(args[2]) : 0;
    return poll_map_wait(&self->poll_map, timeout, nullptr);
}

static zk_obj_t poll_poll(size_t n_args, const zk_obj_t *args) {
    poll_obj_t *self = get_poll(args[0]);
    // At most self and the timeout are passed on, which leaves the ipoll flags at 0.
    zk_uint_t n_ready = poll_poll_internal(n_args < 3 ? n_args : 2, args);
    zk_obj_t ret = zk_obj_new_list(n_ready, NULL);
    zk_obj_list_t *list = (zk_obj_list_t *)ZK_OBJ_TO_PTR(ret);
    size_t n = 0;
    // Collects the results from revents and stops early once all ready entries are found.
    for (size_t i = 0; i < self->poll_map.alloc && n < n_ready; i++) {
        if (!zk_map_slot_is_filled(&self->poll_map, i)) {
            continue;
        }
        poll_record_t *rec = (poll_record_t *)ZK_OBJ_TO_PTR(self->poll_map.table[i].value);
        if (rec->revents != 0) {
            zk_obj_t pair[2] = {rec->obj, zk_obj_new_int_from_uint(rec->revents)};
            list->items[n++] = zk_obj_new_tuple(2, pair);
        }
    }
    // The length is set to the number of slots actually filled.
    list->len = n;
    return ret;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_poll_obj, 1, 2, poll_poll);

static zk_obj_t poll_ipoll(size_t n_args, const zk_obj_t *args) {
    poll_obj_t *self = get_poll(args[0]);
    // One tuple is made on first use and then overwritten for each result, which saves an
    // allocation per event. A caller that wants to keep a result must copy its items before the
    // next step.
    if (self->ret_tuple == nullptr) {
        self->ret_tuple = (zk_obj_tuple_t *)ZK_OBJ_TO_PTR(zk_obj_new_tuple(2, NULL));
    }
    // The waiting happens here, before iteration starts; stepping through the results only reads
    // the stored revents.
    self->iter_cnt = poll_poll_internal(n_args, args);
    self->iter_idx = 0;
    // The poll object is its own iterator, so two iterations over it share one position.
    return args[0];
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(poll_ipoll_obj, 1, 3, poll_ipoll);

static zk_obj_t poll_iternext(zk_obj_t self_in) {
    poll_obj_t *self = get_poll(self_in);
    // Ends at once if ipoll was never called or nothing was ready, and after the last ready entry
    // without scanning the rest of the table.
    if (self->iter_cnt == 0 || self->ret_tuple == nullptr) {
        return ZK_OBJ_STOP_ITERATION;
    }
    zk_map_t *map = &self->poll_map;
    for (; self->iter_idx < map->alloc; self->iter_idx++) {
        if (!zk_map_slot_is_filled(map, self->iter_idx)) {
            continue;
        }
        poll_record_t *rec = (poll_record_t *)ZK_OBJ_TO_PTR(map->table[self->iter_idx].value);
        if (rec->revents == 0) {
            continue;
        }
        // Returning bypasses the increment in the loop header, so the index is moved on here;
        // otherwise the same entry would be found again.
        self->iter_idx++;
        self->iter_cnt--;
        if (self->flags & IPOLL_ONE_SHOT) {
            // The object stays registered but asks for nothing until modify or register gives it a
            // new mask.
            rec->flags = 0;
        }
        self->ret_tuple->items[0] = rec->obj;
        self->ret_tuple->items[1] = zk_obj_new_int_from_uint(rec->revents);
        return ZK_OBJ_FROM_PTR(self->ret_tuple);
    }
    self->iter_cnt = 0;   // the set changed under the iteration
    return ZK_OBJ_STOP_ITERATION;
}

static const zk_rom_map_elem_t poll_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_register), ZK_ROM_PTR(&poll_register_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_unregister), ZK_ROM_PTR(&poll_unregister_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_modify), ZK_ROM_PTR(&poll_modify_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_poll), ZK_ROM_PTR(&poll_poll_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_ipoll), ZK_ROM_PTR(&poll_ipoll_obj)},
};
static ZK_DEFINE_CONST_DICT(poll_locals_dict, poll_locals_dict_table);

// The flag says that the iter slot holds the function that yields the next item, not one that
// creates an iterator.
ZK_DEFINE_CONST_OBJ_TYPE(poll_type, ZK_QSTR_poll, ZK_TYPE_FLAG_ITER_IS_ITERNEXT,
    iter, poll_iternext,
    locals_dict, &poll_locals_dict);

static zk_obj_t select_poll(void) {
    poll_obj_t *poll = zk_obj_malloc(poll_obj_t, &poll_type);
    zk_map_init(&poll->poll_map, 0);
    poll->flags = 0;
    poll->iter_cnt = 0;
    poll->iter_idx = 0;
    // ipoll and poll_iternext both test this pointer, so it must start as null.
    poll->ret_tuple = nullptr;
    return ZK_OBJ_FROM_PTR(poll);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(select_poll_obj, select_poll);

static const zk_rom_map_elem_t select_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_select)},
    {ZK_ROM_QSTR(ZK_QSTR_select), ZK_ROM_PTR(&select_select_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_poll), ZK_ROM_PTR(&select_poll_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_POLLIN), ZK_ROM_INT(ZK_STREAM_POLL_RD)},
    {ZK_ROM_QSTR(ZK_QSTR_POLLOUT), ZK_ROM_INT(ZK_STREAM_POLL_WR)},
    {ZK_ROM_QSTR(ZK_QSTR_POLLERR), ZK_ROM_INT(ZK_STREAM_POLL_ERR)},
    {ZK_ROM_QSTR(ZK_QSTR_POLLHUP), ZK_ROM_INT(ZK_STREAM_POLL_HUP)},
};
static ZK_DEFINE_CONST_DICT(select_globals, select_globals_table);

// Gives the const object external linkage, which C++ would not do by default.
extern const zk_obj_module_t zk_module_select;
const zk_obj_module_t zk_module_select = {{&zk_type_module}, (zk_obj_dict_t *)&select_globals};
ZK_REGISTER_MODULE(ZK_QSTR_select, zk_module_select);
