// Exception objects: construction that never raises MemoryError, traceback records,
// chaining attributes, the built-in exception hierarchy and the traceback printer.
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/gc.h"

// Builds, annotates and prints the interpreter's exception objects while coping with a full heap.
// A constructor fills a native exception record, falling back on objects set aside at start-up;
// traceback triples are then appended to the record, and the printer later walks them from the
// last one added. Objects of user-defined classes reach the same record through one lookup, which
// the traceback, attribute and printing code begins with. The fallback exception and fallback
// traceback are shared state, so they must be set up before memory can run out, and a later
// failure reuses them.
bool stack_ok(void);

// A read-only record that stands for no traceback yet. Exceptions share it, so it must never be
// written to: the cast in EMPTY_TRACEBACK drops const, and zk_obj_exception_add_traceback compares
// by address to replace it with a writable record first.
const zk_obj_traceback_t zk_const_empty_traceback_obj = {{&zk_type_traceback}, 0, 0, NULL};
#define EMPTY_TRACEBACK ((zk_obj_traceback_t *)&zk_const_empty_traceback_obj)
// Room for four entries of three words each: file, line and block.
#define EMERGENCY_TB_WORDS (3 * 4)
// C stack kept free for printing the rest when a chained exception is printed first.
#define CHAIN_PRINT_STACK_RESERVE (2048)

static void traceback_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    zk_printf(print, "<%q object at %p>", (qstr)ZK_QSTR_traceback, ZK_OBJ_TO_PTR(o_in).p);
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_traceback, ZK_QSTR_traceback, ZK_TYPE_FLAG_NONE, print, traceback_print);

// ---------------------------------------------------------------------------
// Preallocated objects
// ---------------------------------------------------------------------------

static zk_obj_exception_t *new_blank_exception(bool raise) {
    // With raise set, a failed allocation raises from m_malloc; otherwise the caller receives NULL
    // and must deal with it.
    zk_obj_exception_t *e = (zk_obj_exception_t *)(raise ? m_malloc(sizeof(zk_obj_exception_t))
                                                         : m_malloc_maybe(sizeof(zk_obj_exception_t)));
    if (e != NULL) {
        // Zeroing leaves the chain pointers NULL and the flags false, so zk_obj_exception_make_new
        // has only the type, traceback and arguments left to fill in.
        memset(e, 0, sizeof(*e));
    }
    return e;
}

// Uses the raising allocators, because there is no fallback to turn to until this has finished. It
// has to run before any exception is built under memory pressure, since zk_obj_exception_make_new
// clears and fills the emergency object without testing that it exists.
void zk_obj_exception_init_preallocated(void) {
    zk_obj_exception_t *kbd = new_blank_exception(true);
    zk_obj_exception_initialize0(kbd, &zk_type_KeyboardInterrupt);
    ZK_STATE_VM(zk_kbd_exception) = ZK_OBJ_FROM_PTR(kbd);
    zk_obj_exception_t *reload = new_blank_exception(true);
    zk_obj_exception_initialize0(reload, &zk_type_ReloadException);
    ZK_STATE_VM(zk_reload_exception) = ZK_OBJ_FROM_PTR(reload);
    zk_obj_exception_t *emergency = new_blank_exception(true);
    zk_obj_exception_initialize0(emergency, &zk_type_MemoryError);
    ZK_STATE_VM(zk_emergency_exception_obj) = ZK_OBJ_FROM_PTR(emergency);
    zk_obj_traceback_t *tb = (zk_obj_traceback_t *)m_malloc(sizeof(zk_obj_traceback_t));
    tb->base.type = &zk_type_traceback;
    // Reserving the entry storage here as well means that the first four entries can be recorded
    // later without touching the heap.
    tb->data = (size_t *)m_malloc(EMERGENCY_TB_WORDS * sizeof(size_t));
    tb->alloc = EMERGENCY_TB_WORDS;
    tb->len = 0;
    ZK_STATE_VM(zk_emergency_traceback_obj) = ZK_OBJ_FROM_PTR(tb);
}

// ---------------------------------------------------------------------------
// Type tests
// ---------------------------------------------------------------------------

bool zk_obj_is_exception_type(zk_obj_t self_in) {
    if (!zk_obj_is_type(self_in, &zk_type_type)) {
        return false;
    }
    const zk_obj_type_t *t = (const zk_obj_type_t *)ZK_OBJ_TO_PTR(self_in);
    if (ZK_OBJ_TYPE_HAS_SLOT(t, make_new) && ZK_OBJ_TYPE_GET_SLOT(t, make_new) == zk_obj_exception_make_new) {
        return true;
    }
    return zk_obj_is_subclass_fast(self_in, ZK_OBJ_FROM_PTR(&zk_type_BaseException));
}

// True for built-in exceptions and for instances of user classes derived from them. Such an
// instance need not have the native layout, so go through zk_obj_exception_get_native before
// reading fields.
bool zk_obj_is_exception_instance(zk_obj_t self_in) {
    if (!zk_obj_is_obj(self_in) || self_in == ZK_OBJ_NULL) {
        return false;
    }
    return zk_obj_is_exception_type(ZK_OBJ_FROM_PTR(zk_obj_get_type(self_in)));
}

// True only when the object itself has the zk_obj_exception_t layout, which is what having
// zk_obj_exception_make_new as the type's constructor implies. A user-defined subclass gives false
// here.
bool zk_obj_is_native_exception_instance(zk_obj_t self_in) {
    if (!zk_obj_is_obj(self_in) || self_in == ZK_OBJ_NULL) {
        return false;
    }
    const zk_obj_type_t *t = zk_obj_get_type(self_in);
    return ZK_OBJ_TYPE_HAS_SLOT(t, make_new) && ZK_OBJ_TYPE_GET_SLOT(t, make_new) == zk_obj_exception_make_new;
}

// Returns the object itself if it is native, or the native exception held inside an instance of a
// user-defined class. Returns NULL for anything else, and callers are expected to test for that.
zk_obj_exception_t *zk_obj_exception_get_native(zk_obj_t exc) {
    if (zk_obj_is_native_exception_instance(exc)) {
        return (zk_obj_exception_t *)ZK_OBJ_TO_PTR(exc);
    }
    if (zk_obj_is_obj(exc) && exc != ZK_OBJ_NULL && zk_obj_is_instance_type(zk_obj_get_type(exc))) {
        zk_obj_t sub = zk_obj_cast_to_native_base(exc, ZK_OBJ_FROM_PTR(&zk_type_BaseException));
        // The base part is checked again before the cast, so an instance whose base is not a
        // native exception yields NULL rather than a wrongly typed pointer.
        if (sub != ZK_OBJ_NULL && zk_obj_is_native_exception_instance(sub)) {
            return (zk_obj_exception_t *)ZK_OBJ_TO_PTR(sub);
        }
    }
    return NULL;
}

// Accepts either an exception class or an instance; an instance is replaced by its type so that
// both end in the same subclass test.
bool zk_obj_exception_match(zk_obj_t exc, zk_const_obj_t exc_type) {
    if (!zk_obj_is_type(exc, &zk_type_type)) {
        exc = ZK_OBJ_FROM_PTR(zk_obj_get_type(exc));
    }
    return zk_obj_is_subclass_fast(exc, exc_type);
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

zk_obj_t zk_obj_exception_make_new(const zk_obj_type_t *type, size_t n_args, size_t n_kw, const zk_obj_t *args) {
    zk_arg_check_num(n_args, n_kw, 0, ZK_OBJ_FUN_ARGS_MAX, false);
    zk_obj_exception_t *o = new_blank_exception(false);
    if (o == NULL) {
        // out of memory: reuse the emergency object (it may be overwritten later)
        o = (zk_obj_exception_t *)ZK_OBJ_TO_PTR(ZK_STATE_VM(zk_emergency_exception_obj));
        memset(o, 0, sizeof(*o));
    }
    // The requested type is written even into the emergency object, which was prepared as a
    // MemoryError, so the exception still matches the handlers meant for it.
    o->base.type = type;
    o->traceback = EMPTY_TRACEBACK;
    // The shared empty tuple is installed first. If the allocation below fails, args still points
    // to a valid tuple of length 0 and readers need no NULL test.
    o->args = (zk_obj_tuple_t *)ZK_OBJ_TO_PTR(zk_const_empty_tuple);
    if (n_args > 0) {
        zk_obj_tuple_t *t = (zk_obj_tuple_t *)m_malloc_maybe(sizeof(zk_obj_tuple_t) + n_args * sizeof(zk_obj_t));
        if (t != NULL) {
            t->base.type = &zk_type_tuple;
            t->len = n_args;
            memcpy(t->items, args, n_args * sizeof(zk_obj_t));
            o->args = t;
        }
    }
    return ZK_OBJ_FROM_PTR(o);
}

// Resets a record in place without allocating, which suits the preallocated exceptions.
void zk_obj_exception_initialize0(zk_obj_exception_t *exc, const zk_obj_type_t *type) {
    exc->base.type = type;
    exc->args = (zk_obj_tuple_t *)ZK_OBJ_TO_PTR(zk_const_empty_tuple);
    // This must follow the type assignment, because clearing finds the native record by looking at
    // the object's type and would do nothing on one without it.
    zk_obj_exception_clear_traceback(ZK_OBJ_FROM_PTR(exc));
}

zk_obj_t zk_obj_new_exception(const zk_obj_type_t *exc_type) {
    return zk_obj_new_exception_args(exc_type, 0, NULL);
}

zk_obj_t zk_obj_new_exception_args(const zk_obj_type_t *exc_type, size_t n_args, const zk_obj_t *args) {
    // Only types built by zk_obj_exception_make_new are accepted, as the call below goes straight
    // to that constructor and bypasses whatever make_new a user-defined class has.
    zk_assert(ZK_OBJ_TYPE_HAS_SLOT(exc_type, make_new) && ZK_OBJ_TYPE_GET_SLOT(exc_type, make_new) == zk_obj_exception_make_new);
    return zk_obj_exception_make_new(exc_type, n_args, 0, args);
}

// The message is handed on as a format string with no arguments, so it must not contain
// conversions that would fetch one.
zk_obj_t zk_obj_new_exception_msg(const zk_obj_type_t *exc_type, zk_rom_error_text_t msg) {
    return zk_obj_new_exception_msg_varg(exc_type, msg);
}

zk_obj_t zk_obj_new_exception_msg_varg(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    zk_obj_t exc = zk_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    return exc;
}

// A message buffer that grows without raising; when it cannot grow the text is cut.
typedef struct _exc_msg_buf_t {
    char *buf;
    size_t len;
    size_t alloc;   // includes room for the terminating NUL
} exc_msg_buf_t;

// Output callback for the formatter, called with successive pieces of text. It never reports
// failure; the pieces that do not fit are shortened or lost.
static void exc_msg_add_strn(void *data, const char *str, size_t len) {
    exc_msg_buf_t *b = (exc_msg_buf_t *)data;
    if (b->alloc == 0) {
        return;
    }
    if (b->len + len + 1 > b->alloc) {
        // The extra 16 bytes save a reallocation for each short piece. With alloc 10, len 6 and 5
        // new bytes, 6 + 5 + 1 = 12 exceeds 10, so 10 + 5 + 16 = 31 bytes are requested.
        size_t new_alloc = b->alloc + len + 16;
        char *nb = (char *)m_realloc_maybe(b->buf, new_alloc, true);
        if (nb == NULL) {
            // Keep what fits and leave one byte for the NUL: with alloc 10 and len 6 that is 10 -
            // 1 - 6 = 3 bytes. Once the buffer is full this comes to 0, and further pieces add
            // nothing unless a later reallocation succeeds.
            len = b->alloc - 1 - b->len;
        } else {
            b->buf = nb;
            b->alloc = new_alloc;
        }
    }
    memcpy(b->buf + b->len, str, len);
    b->len += len;
}

// Degrades in stages as memory runs short: the full message, a cut message, an empty string, and
// finally an exception with no arguments at all. The requested exception type is kept throughout.
zk_obj_t zk_obj_new_exception_msg_vlist(const zk_obj_type_t *exc_type, zk_rom_error_text_t fmt, va_list args) {
    zk_assert(fmt != NULL);
    zk_obj_str_t *o_str = NULL;
    // The heap may be unusable at this moment, in which case no string is attempted and the
    // exception is made without a message.
    if (gc_alloc_possible()) {
        o_str = (zk_obj_str_t *)m_malloc_maybe(sizeof(zk_obj_str_t));
        if (o_str != NULL) {
            // The length of the unformatted text is the first guess, plus one for the NUL.
            // Substituted arguments can make the result longer, and exc_msg_add_strn then enlarges
            // the buffer.
            size_t want = decompress_length(fmt) + 1;
            exc_msg_buf_t b = {(char *)m_malloc_maybe(want), 0, want};
            if (b.buf == NULL) {
                b.alloc = 0;
            } else {
                zk_print_t print = {&b, exc_msg_add_strn};
                va_list copy;
                // Formatting consumes the copy, so the caller's argument list is left as it was
                // and the caller still ends it itself.
                va_copy(copy, args);
                zk_vcprintf(&print, fmt, copy);
                va_end(copy);
                b.buf[b.len] = '\0';
            }
            o_str->base.type = &zk_type_str;
            o_str->len = b.len;
            // Without a buffer the length is 0 and the data points to a constant empty string,
            // which needs no heap and keeps the str object valid.
            o_str->data = b.buf != NULL ? (const byte *)b.buf : (const byte *)"";
            // The hash is taken after formatting because it must cover the final, possibly cut,
            // text.
            o_str->hash = qstr_compute_hash(o_str->data, o_str->len);
        }
    }
    if (o_str == NULL) {
        return zk_obj_new_exception(exc_type);
    }
    zk_obj_t arg = ZK_OBJ_FROM_PTR(o_str);
    return zk_obj_new_exception_args(exc_type, 1, &arg);
}

// Gives the first argument, or None when there are no arguments or the object holds no native
// exception. The value attribute of StopIteration is read through this.
zk_obj_t zk_obj_exception_get_value(zk_obj_t self_in) {
    zk_obj_exception_t *self = zk_obj_exception_get_native(self_in);
    if (self == NULL || self->args->len == 0) {
        return zk_const_none;
    }
    return self->args->items[0];
}

// ---------------------------------------------------------------------------
// Tracebacks
// ---------------------------------------------------------------------------

void zk_obj_exception_clear_traceback(zk_obj_t self_in) {
    zk_obj_exception_t *self = zk_obj_exception_get_native(self_in);
    if (self == NULL) {
        return;
    }
    self->traceback = EMPTY_TRACEBACK;
    self->cause = NULL;
    self->context = NULL;
    self->suppress_context = false;
    self->marked = false;
}

// Appends one file, line and block triple. It must not raise, since an exception is already being
// handled, so when memory is short the entry is left out and those recorded before it remain.
void zk_obj_exception_add_traceback(zk_obj_t self_in, qstr file, size_t line, qstr block) {
    zk_obj_exception_t *self = zk_obj_exception_get_native(self_in);
    if (self == NULL) {
        return;
    }
    zk_obj_traceback_t *tb = self->traceback;
    if (tb == NULL || tb == EMPTY_TRACEBACK) {
        tb = (zk_obj_traceback_t *)m_malloc_maybe(sizeof(zk_obj_traceback_t));
        if (tb == NULL) {
            tb = (zk_obj_traceback_t *)ZK_OBJ_TO_PTR(ZK_STATE_VM(zk_emergency_traceback_obj));
            if (tb == NULL) {
                return;
            }
            tb->len = 0;   // the shared record starts over for each out-of-memory exception
        } else {
            tb->base.type = &zk_type_traceback;
            tb->alloc = 0;
            tb->len = 0;
            // With data NULL the next step allocates the first triple. If that fails too, the
            // record stays attached but empty, and a later call tries again.
            tb->data = NULL;
        }
        self->traceback = tb;
    }
    if (tb->data == NULL) {
        tb->data = (size_t *)m_malloc_maybe(3 * sizeof(size_t));
        if (tb->data == NULL) {
            return;
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        // Caps the storage at 65535 words, or 21845 entries: 65532 may still grow by 3, but 65535
        // may not. Entries added after that are ignored.
        if (tb->alloc > 0xffff - 3) {
            return;
        }
        size_t *nd = (size_t *)m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true);
        if (nd == NULL) {
            return;
        }
        tb->data = nd;
        tb->alloc += 3;
    }
    size_t *d = &tb->data[tb->len];
    d[0] = file;
    d[1] = line;
    d[2] = block;
    // The length moves only after all three words are written and always by 3, which is what the
    // printer's check on n % 3 relies on.
    tb->len += 3;
}

// The count is in words, not entries, so four entries give 16 - 4 = 12. The array still belongs to
// the traceback record, and a later append may move it, so do not hold on to the pointer.
void zk_obj_exception_get_traceback(zk_obj_t self_in, size_t *n, size_t **values) {
    zk_obj_exception_t *self = zk_obj_exception_get_native(self_in);
    if (self == NULL || self->traceback == NULL || self->traceback->data == NULL) {
        *n = 0;
        *values = NULL;
        return;
    }
    *n = self->traceback->len;
    *values = self->traceback->data;
}

// ---------------------------------------------------------------------------
// Errno texts
// ---------------------------------------------------------------------------

static const struct {
    uint8_t errno_val;
    const char *text;
} errno_texts[] = {
    {1, "Operation not permitted"},
    {2, "No such file/directory"},
    {5, "Input/output error"},
    {13, "Permission denied"},
    {17, "File exists"},
    {19, "No such device"},
    {22, "Invalid argument"},
    {28, "No space left on device"},
    {30, "Read-only filesystem"},
};

// Returns a text for a small integer error number, first from the table and then from the symbolic
// names. NULL means the value is not a small integer or has no known text, so a result other than
// NULL also proves that the value is a small integer.
const char *zk_errno_to_str(zk_obj_t errno_val) {
    if (!zk_obj_is_small_int(errno_val)) {
        return NULL;
    }
    zk_int_t e = ZK_OBJ_SMALL_INT_VALUE(errno_val);
    for (size_t i = 0; i < ZK_ARRAY_SIZE(errno_texts); i++) {
        if (errno_texts[i].errno_val == e) {
            return errno_texts[i].text;
        }
    }
    qstr name = zk_errno_to_qstr(e);
    return name != 0 ? qstr_str(name) : NULL;
}

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void zk_obj_exception_print(const zk_print_t *print, zk_obj_t o_in, zk_print_kind_t kind) {
    zk_obj_exception_t *o = zk_obj_exception_get_native(o_in);
    if (o == NULL) {
        zk_printf(print, "<%q>", zk_obj_get_type_qstr(o_in));
        return;
    }
    // The flag is removed so that the remaining value can be compared with the plain print kinds.
    int k = kind & ~PRINT_EXC_SUBCLASS;
    zk_obj_t args = ZK_OBJ_FROM_PTR(o->args);
    if (kind & PRINT_EXC_SUBCLASS) {
        if (k == PRINT_EXC) {
            zk_print_str(print, ": ");
        } else if (k != PRINT_STR) {
            zk_obj_print_helper(print, args, PRINT_REPR);
            return;
        }
    } else {
        if (k == PRINT_REPR) {
            zk_print_str(print, qstr_str(o->base.type->name));
            zk_obj_print_helper(print, args, PRINT_REPR);
            return;
        }
        if (k == PRINT_EXC) {
            zk_print_str(print, qstr_str(o->base.type->name));
            zk_print_str(print, ": ");
        } else if (k != PRINT_STR) {
            zk_obj_print_helper(print, args, PRINT_REPR);
            return;
        }
    }
    size_t n = o->args->len;
    if (n == 0) {
        return;
    }
    // Tests for exactly OSError, so derived types such as TimeoutError print in the general way.
    // OSError(2, 'x') prints as [Errno 2] No such file/directory: x, while OSError('boom') has no
    // errno text and falls through to print boom.
    if (o->base.type == &zk_type_OSError && n <= 2) {
        const char *text = zk_errno_to_str(o->args->items[0]);
        if (text != NULL) {
            // Unpacking the small integer is valid here because zk_errno_to_str returned a text,
            // which it does only for small integers.
            zk_printf(print, "[Errno %d] %s", (int)ZK_OBJ_SMALL_INT_VALUE(o->args->items[0]), text);
            if (n == 2) {
                zk_print_str(print, ": ");
                zk_obj_print_helper(print, o->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    if (n == 1) {
        // a KeyError shows its key as the key's repr, so that KeyError('') is not blank
        bool key_error = zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(o->base.type), ZK_OBJ_FROM_PTR(&zk_type_KeyError));
        zk_obj_print_helper(print, o->args->items[0], key_error ? PRINT_REPR : PRINT_STR);
        return;
    }
    // Two or more arguments have no single message, so the whole tuple is shown.
    zk_obj_print_helper(print, args, PRINT_REPR);
}

static void print_traceback_entry(const zk_print_t *print, const size_t *entry) {
    zk_printf(print, "  File \"%q\", line %d", (qstr)entry[0], (int)entry[1]);
    // A block of 0 means that no name was recorded, so that part is omitted.
    if (entry[2] != 0) {
        zk_printf(print, ", in %q\r\n", (qstr)entry[2]);
    } else {
        zk_print_str(print, "\n");
    }
}

// Prints the chained exception first by recursion, then the linking sentence, then this
// exception's traceback and message, so the newest exception comes last. A limit of 0 shows the
// whole traceback. When the stack is already low, the chain and traceback are skipped and only the
// final message line is printed.
void zk_obj_print_exception_with_limit(const zk_print_t *print, zk_obj_t exc, zk_int_t limit) {
    if (zk_obj_is_exception_instance(exc) && stack_ok()) {
        zk_obj_exception_t *native = zk_obj_exception_get_native(exc);
        if (native != NULL) {
            zk_obj_t chained;
            const char *text;
            zk_obj_t dest[2];
            // An explicit cause, or a suppressed context, sends the lookup to __cause__. If
            // __cause__ is then None, nothing is chained, which is how raising from None hides the
            // context.
            bool use_cause = native->suppress_context;
            if (!use_cause) {
                // The attributes are read through the protected lookup instead of from the native
                // fields, so a failing lookup shows up as a null result instead of an exception
                // raised while printing.
                zk_load_method_protected(exc, ZK_QSTR___context__, dest, true);
                if (dest[0] == ZK_OBJ_NULL || dest[0] == zk_const_none) {
                    use_cause = true;
                }
            }
            if (use_cause) {
                zk_load_method_protected(exc, ZK_QSTR___cause__, dest, true);
                chained = dest[0] == ZK_OBJ_NULL ? zk_const_none : dest[0];
                text = "The above exception was the direct cause of the following exception:";
            } else {
                chained = dest[0];
                text = "During handling of the above exception, another exception occurred:";
            }
            // a very long chain is cut rather than overflowing the C stack: printing runs
            // where an exception is being reported and must not raise one of its own
            bool room = zk_stack_usage() + CHAIN_PRINT_STACK_RESERVE < ZK_STATE_THREAD(stack_limit);
            if (room && zk_obj_is_exception_instance(chained)) {
                zk_obj_exception_t *chained_native = zk_obj_exception_get_native(chained);
                // The mark stops endless recursion when exceptions refer to each other in a
                // circle: one that is already being printed further up is not entered again. It is
                // removed afterwards so that the exception can be printed another time.
                if (chained_native != NULL && !chained_native->marked) {
                    chained_native->marked = true;
                    zk_obj_print_exception_with_limit(print, ZK_OBJ_FROM_PTR(chained_native), limit);
                    chained_native->marked = false;
                    zk_printf(print, "\n%s\n\n", text);
                }
            }
            size_t n, *values;
            zk_obj_exception_get_traceback(exc, &n, &values);
            zk_assert(n % 3 == 0);
            if (n > 0) {
                size_t entries = n / 3;
                zk_print_str(print, "Traceback (most recent call last):\r\n");
                if (limit >= 0) {
                    size_t stop = 0;
                    if (limit > 0 && (size_t)limit < entries) {
                        // Entries are printed from the last one stored down to stop. With 5
                        // entries and a limit of 2, stop is 3 and the entries at index 4 and 3 are
                        // shown; a limit of 5 or more leaves stop at 0 and shows them all.
                        stop = entries - (size_t)limit;
                    }
                    for (size_t i = entries; i > stop; i--) {
                        print_traceback_entry(print, values + 3 * (i - 1));
                    }
                } else {
                    size_t count = (size_t)-limit;
                    if (count > entries) {
                        count = entries;
                    }
                    for (size_t i = 0; i < count; i++) {
                        print_traceback_entry(print, values + 3 * i);
                    }
                }
            }
        }
    }
    zk_obj_print_helper(print, exc, PRINT_EXC);
    zk_print_str(print, "\n");
}

void zk_obj_print_exception(const zk_print_t *print, zk_obj_t exc) {
    zk_obj_print_exception_with_limit(print, exc, 0);
}

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------

static zk_obj_t arg_or_none(zk_obj_exception_t *self, size_t i) {
    return self->args->len > i ? self->args->items[i] : zk_const_none;
}

// Stores a chained exception; None clears it.
static zk_obj_exception_t *check_chain_value(qstr attr, zk_obj_t value) {
    if (value == zk_const_none) {
        return NULL;
    }
    if (zk_obj_is_exception_instance(value)) {
        return (zk_obj_exception_t *)ZK_OBJ_TO_PTR(value);
    }
    zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr,
        (qstr)ZK_QSTR_BaseException, (qstr)ZK_QSTR_None, zk_obj_get_type_qstr(value));
}

// Handles loads and stores through dest. A null dest[0] on entry asks for a load, and the result
// goes there. Otherwise it is a store of dest[1], or a delete if that is null; success is
// signalled by setting dest[0] to null, and leaving it untouched reports that the operation is not
// supported.
void zk_obj_exception_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    zk_obj_exception_t *self = zk_obj_exception_get_native(self_in);
    if (self == NULL) {
        return;
    }
    if (dest[0] != ZK_OBJ_NULL) {
        // store or delete
        zk_obj_t value = dest[1];
        if (value == ZK_OBJ_NULL) {
            return;
        }
        switch (attr) {
            case ZK_QSTR___cause__:
                // A value of the wrong type raises inside the check, before either field has
                // changed.
                self->cause = check_chain_value(attr, value);
                // Set even when the cause is None, so that the printer no longer falls back on the
                // context.
                self->suppress_context = true;
                break;
            case ZK_QSTR___context__:
                self->context = check_chain_value(attr, value);
                break;
            case ZK_QSTR___suppress_context__:
                self->suppress_context = zk_obj_is_true(value);
                break;
            case ZK_QSTR___traceback__:
                if (value == zk_const_none) {
                    self->traceback = EMPTY_TRACEBACK;
                } else if (zk_obj_is_type(value, &zk_type_traceback)) {
                    // The record is shared, not copied, so entries added through one exception
                    // appear in any other that holds it.
                    self->traceback = (zk_obj_traceback_t *)ZK_OBJ_TO_PTR(value);
                } else {
                    zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr,
                        (qstr)ZK_QSTR_traceback, (qstr)ZK_QSTR_None, zk_obj_get_type_qstr(value));
                }
                break;
            default:
                return;
        }
        dest[0] = ZK_OBJ_NULL;
        return;
    }
    switch (attr) {
        case ZK_QSTR_args:
            dest[0] = ZK_OBJ_FROM_PTR(self->args);
            return;
        case ZK_QSTR___cause__:
            dest[0] = self->cause != NULL ? ZK_OBJ_FROM_PTR(self->cause) : zk_const_none;
            return;
        case ZK_QSTR___context__:
            dest[0] = self->context != NULL ? ZK_OBJ_FROM_PTR(self->context) : zk_const_none;
            return;
        case ZK_QSTR___suppress_context__:
            dest[0] = ZK_OBJ_NEW_BOOL(self->suppress_context);
            return;
        case ZK_QSTR___traceback__:
            // The shared empty record is internal and is shown to programs as None.
            dest[0] = (self->traceback == NULL || self->traceback == EMPTY_TRACEBACK)
                ? zk_const_none : ZK_OBJ_FROM_PTR(self->traceback);
            return;
        default:
            break;
    }
    if (attr == ZK_QSTR_value && zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(self->base.type), ZK_OBJ_FROM_PTR(&zk_type_StopIteration))) {
        dest[0] = zk_obj_exception_get_value(ZK_OBJ_FROM_PTR(self));
        return;
    }
    // The subclass test gives derived types such as BrokenPipeError these attributes too, although
    // the errno text in printing is kept for OSError itself.
    if (zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(self->base.type), ZK_OBJ_FROM_PTR(&zk_type_OSError))) {
        size_t n = self->args->len;
        switch (attr) {
            case ZK_QSTR_errno:
                dest[0] = arg_or_none(self, 0);
                return;
            case ZK_QSTR_strerror:
                // A second argument is taken as the text. With the error number alone the text is
                // looked up, and None is returned when there is none.
                if (n >= 2) {
                    dest[0] = self->args->items[1];
                } else if (n == 1) {
                    const char *text = zk_errno_to_str(self->args->items[0]);
                    dest[0] = text != NULL ? zk_obj_new_str_from_cstr(text) : zk_const_none;
                } else {
                    dest[0] = zk_const_none;
                }
                return;
            case ZK_QSTR_filename:
                dest[0] = n > 2 ? self->args->items[2] : zk_const_none;
                return;
            case ZK_QSTR_filename2:
                // The second file name is the fifth argument; the fourth, at index 3, has no
                // attribute of its own here.
                dest[0] = n > 4 ? self->args->items[4] : zk_const_none;
                return;
            default:
                break;
        }
    }
    dest[1] = ZK_OBJ_SENTINEL;   // not here: let a class lookup continue
}

// ---------------------------------------------------------------------------
// The built-in exception hierarchy
// ---------------------------------------------------------------------------

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_BaseException, ZK_QSTR_BaseException, ZK_TYPE_FLAG_NONE,
    make_new, zk_obj_exception_make_new, print, zk_obj_exception_print, attr, zk_obj_exception_attr);

// Each type carries the same constructor, printer and attribute handler. The constructor doubles
// as the mark of a native exception, so a type given a different make_new would fail those tests
// and the assertion in zk_obj_new_exception_args. The parent link is what subclass matching
// follows.
#define ZK_DEFINE_EXCEPTION(exc_name, exc_qstr, base_name)                                          \
    ZK_DEFINE_CONST_OBJ_TYPE(zk_type_##exc_name, exc_qstr, ZK_TYPE_FLAG_NONE,                         \
        make_new, zk_obj_exception_make_new, print, zk_obj_exception_print, attr, zk_obj_exception_attr, \
        parent, &zk_type_##base_name)

// These first four derive directly from BaseException, so a handler for Exception does not catch
// them.
ZK_DEFINE_EXCEPTION(SystemExit, ZK_QSTR_SystemExit, BaseException);
ZK_DEFINE_EXCEPTION(KeyboardInterrupt, ZK_QSTR_KeyboardInterrupt, BaseException);
ZK_DEFINE_EXCEPTION(GeneratorExit, ZK_QSTR_GeneratorExit, BaseException);
ZK_DEFINE_EXCEPTION(ReloadException, ZK_QSTR_ReloadException, BaseException);
ZK_DEFINE_EXCEPTION(Exception, ZK_QSTR_Exception, BaseException);
ZK_DEFINE_EXCEPTION(ArithmeticError, ZK_QSTR_ArithmeticError, Exception);
ZK_DEFINE_EXCEPTION(AssertionError, ZK_QSTR_AssertionError, Exception);
ZK_DEFINE_EXCEPTION(AttributeError, ZK_QSTR_AttributeError, Exception);
ZK_DEFINE_EXCEPTION(EOFError, ZK_QSTR_EOFError, Exception);
ZK_DEFINE_EXCEPTION(ImportError, ZK_QSTR_ImportError, Exception);
ZK_DEFINE_EXCEPTION(LookupError, ZK_QSTR_LookupError, Exception);
ZK_DEFINE_EXCEPTION(MemoryError, ZK_QSTR_MemoryError, Exception);
ZK_DEFINE_EXCEPTION(NameError, ZK_QSTR_NameError, Exception);
ZK_DEFINE_EXCEPTION(OSError, ZK_QSTR_OSError, Exception);
ZK_DEFINE_EXCEPTION(RuntimeError, ZK_QSTR_RuntimeError, Exception);
ZK_DEFINE_EXCEPTION(StopAsyncIteration, ZK_QSTR_StopAsyncIteration, Exception);
ZK_DEFINE_EXCEPTION(StopIteration, ZK_QSTR_StopIteration, Exception);
ZK_DEFINE_EXCEPTION(SyntaxError, ZK_QSTR_SyntaxError, Exception);
ZK_DEFINE_EXCEPTION(TypeError, ZK_QSTR_TypeError, Exception);
ZK_DEFINE_EXCEPTION(ValueError, ZK_QSTR_ValueError, Exception);
ZK_DEFINE_EXCEPTION(Warning, ZK_QSTR_Warning, Exception);
ZK_DEFINE_EXCEPTION(OverflowError, ZK_QSTR_OverflowError, ArithmeticError);
ZK_DEFINE_EXCEPTION(ZeroDivisionError, ZK_QSTR_ZeroDivisionError, ArithmeticError);
ZK_DEFINE_EXCEPTION(IndexError, ZK_QSTR_IndexError, LookupError);
ZK_DEFINE_EXCEPTION(KeyError, ZK_QSTR_KeyError, LookupError);
// Being below OSError, these types answer to errno, strerror and the file name attributes.
ZK_DEFINE_EXCEPTION(ConnectionError, ZK_QSTR_ConnectionError, OSError);
ZK_DEFINE_EXCEPTION(TimeoutError, ZK_QSTR_TimeoutError, OSError);
ZK_DEFINE_EXCEPTION(BrokenPipeError, ZK_QSTR_BrokenPipeError, ConnectionError);
ZK_DEFINE_EXCEPTION(NotImplementedError, ZK_QSTR_NotImplementedError, RuntimeError);
ZK_DEFINE_EXCEPTION(IndentationError, ZK_QSTR_IndentationError, SyntaxError);
ZK_DEFINE_EXCEPTION(UnicodeError, ZK_QSTR_UnicodeError, ValueError);
ZK_DEFINE_EXCEPTION(FutureWarning, ZK_QSTR_FutureWarning, Warning);
