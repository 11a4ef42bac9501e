// The re module: compiled pattern objects (type "re"), match objects (type "match") and
// the search, match, split and sub operations over str and bytes subjects.
#include "extmod/re.h"
#include "py/runtime.h"
#include "py/objstr.h"
#include "py/gc.h"
#include <string.h>

// Compiles patterns into code bytes and runs them over a subject, recording captures as pointers
// into the subject's own bytes. Operations first get a compiled pattern through get_re() and a
// stable subject through subject_get(), then call re_exec(). Matching and searching run it once
// and keep the captures in a match object, from which groups and positions are worked out on
// demand; splitting and substitution run it repeatedly, moving the start past each match. Whoever
// holds capture pointers must also keep the subject object alive.
typedef struct _re_obj_t {
    zk_obj_base_t base;
    re_prog_t prog;   // followed in the same allocation by prog.bytelen code bytes
} re_obj_t;

// caps has 2 * num_matches entries, and the first pair is the whole match. The size is fixed at
// allocation, so num_matches must agree with it: the accessors use it as their bound.
typedef struct _match_obj_t {
    zk_obj_base_t base;
    int num_matches;   // groups + 1
    zk_obj_t str;      // the subject; keeps the bytes the captures point into alive
    const char *caps[];   // 2 per group: start, end; null when the group did not match
} match_obj_t;

// Declared ahead because the functions below create and test objects of these types before the
// type definitions appear.
extern const zk_obj_type_t re_type;
extern const zk_obj_type_t match_type;

// ---- subjects ----

// The subject's bytes. str and bytes are used in place; any other buffer (bytearray,
// memoryview, array) is copied to bytes first, because a match keeps pointers into the
// subject and a mutable buffer could move or shrink under it.
static zk_obj_t subject_get(zk_obj_t s, const char **data, size_t *len) {
    if (!zk_obj_is_str(s) && !zk_obj_is_type(s, &zk_type_bytes)) {
        zk_buffer_info_t bufinfo;
        if (!zk_get_buffer(s, &bufinfo, ZK_BUFFER_READ)) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("expected string or bytes-like object, got '%q'"),
                zk_obj_get_type_qstr(s));
        }
        // From here on data points into the copy, so callers must hold on to the returned object
        // and not the one they passed in.
        s = zk_obj_new_bytes((const byte *)bufinfo.buf, bufinfo.len);
    }
    *data = (const char *)zk_obj_str_get_data_no_check(s, len);
    return s;
}

// Keeps a subject copy reachable for the collector until this point: only interior
// pointers to its bytes may be left in registers and on the stack.
static inline void subject_keep(zk_obj_t s) {
    __asm__ volatile("" : : "g"(s) : "memory");
}

// Decides the type of the pieces that are handed out: a subject that was copied from another
// buffer gives bytes.
static const zk_obj_type_t *subject_type(zk_obj_t s) {
    return zk_obj_is_str(s) ? &zk_type_str : &zk_type_bytes;
}

// A position reported to Python: a character index for a str subject, else a byte offset.
static zk_int_t subject_index(zk_obj_t s, const char *begin, const char *p) {
    if (zk_obj_is_str(s)) {
        // In UTF-8 text the two differ: if the subject starts with a two-byte character, a pointer
        // at byte offset 2 is reported as index 1.
        return (zk_int_t)zk_str_charlen((const byte *)begin, (size_t)(p - begin));
    }
    return (zk_int_t)(p - begin);
}

// ---- compiling ----

static zk_obj_t re_compile_obj(zk_obj_t pattern) {
    if (!zk_obj_is_str_or_bytes(pattern)) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("expected string or bytes-like object, got '%q'"),
            zk_obj_get_type_qstr(pattern));
    }
    size_t len;
    const char *pat = (const char *)zk_obj_str_get_data_no_check(pattern, &len);
    int bytelen;
    // Compiling takes two passes: the first only measures the code, so that the object can be
    // allocated in one piece, and the second writes the code into it. Both passes must see the
    // same pattern, or the size would not fit.
    if (re_compile_size(pat, len, &bytelen) != RE_COMPILE_OK) {
        zk_raise_ValueError(ZK_ERROR_TEXT("regex too complex"));
    }
    re_obj_t *o = zk_obj_malloc_var(re_obj_t, prog.insts, uint8_t, bytelen, &re_type);
    o->prog.bytelen = bytelen;
    if (re_compile_emit(pat, len, &o->prog) != RE_COMPILE_OK) {
        zk_raise_ValueError(ZK_ERROR_TEXT("Error in regex"));
    }
    return ZK_OBJ_FROM_PTR(o);
}

static zk_obj_t mod_re_compile(size_t n_args, const zk_obj_t *args) {
    (void)n_args;   // flags are accepted and ignored
    return re_compile_obj(args[0]);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mod_re_compile_obj, 1, 2, mod_re_compile);

// ---- matching ----

static const re_obj_t *get_re(zk_obj_t self) {
    // A pattern given as str or bytes is compiled again on each call, as nothing is cached here; a
    // compiled object is used directly.
    if (!zk_obj_is_type(self, &re_type)) {
        self = re_compile_obj(self);
    }
    return (const re_obj_t *)ZK_OBJ_TO_PTR(self);
}

// match/search of a pattern object: args are self, string[, pos[, endpos]].
static zk_obj_t re_exec_common(bool anchored, size_t n_args, const zk_obj_t *args) {
    const re_obj_t *self = get_re(args[0]);
    const char *data;
    size_t len;
    zk_obj_t subject = subject_get(args[1], &data, &len);
    // Only begin and end are adjusted below; the remaining pointer stays at the subject's first
    // byte.
    re_subject_t subj = {data, data, data + len};
    // The positional pos/endpos apply only to pattern methods (the module functions pass
    // flags there, which are ignored).
    if (zk_obj_is_type(args[0], &re_type)) {
        if (n_args > 2) {
            zk_int_t pos = zk_obj_get_int(args[2]);
            // Out-of-range positions are clamped, not refused: with a length of 5, -2 becomes 0
            // and 9 becomes 5.
            pos = pos < 0 ? 0 : ((size_t)pos > len ? (zk_int_t)len : pos);
            subj.begin = data + pos;
        }
        if (n_args > 3) {
            zk_int_t endpos = zk_obj_get_int(args[3]);
            zk_int_t pos = subj.begin - data;
            // The lower bound is the clamped pos, so end can't fall before begin: pos 3 with
            // endpos 1 gives an empty range at 3.
            endpos = endpos < pos ? pos : ((size_t)endpos > len ? (zk_int_t)len : endpos);
            subj.end = data + endpos;
        }
    }
    int num = self->prog.sub + 1;
    // The match object is allocated before it is known whether there is a match, so that the
    // captures are written straight into it; on failure it is freed at once.
    match_obj_t *m = zk_obj_malloc_var(match_obj_t, caps, const char *, 2 * num, &match_type);
    // Null marks a group that took no part in the match, so the slots must be cleared before the
    // matcher fills in the others.
    memset(m->caps, 0, 2 * num * sizeof(const char *));
    m->num_matches = num;
    m->str = subject;
    if (!re_exec(&self->prog, &subj, m->caps, 2 * num, anchored)) {
        m_free(m);
        return zk_const_none;
    }
    return ZK_OBJ_FROM_PTR(m);
}

static zk_obj_t re_match(size_t n_args, const zk_obj_t *args) {
    return re_exec_common(true, n_args, args);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_obj, 2, 4, re_match);

static zk_obj_t re_search(size_t n_args, const zk_obj_t *args) {
    return re_exec_common(false, n_args, args);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_search_obj, 2, 4, re_search);

// ---- split ----

static zk_obj_t re_split(size_t n_args, const zk_obj_t *args) {
    const re_obj_t *self = get_re(args[0]);
    const char *data;
    size_t len;
    zk_obj_t subject = subject_get(args[1], &data, &len);
    const zk_obj_type_t *type = subject_type(subject);
    // 0 means no limit: the counter is lowered before it is compared, so it goes to -1 and never
    // meets 0 on the way down. With 1 it reaches 0 after the first split.
    zk_int_t maxsplit = n_args > 2 ? zk_obj_get_int(args[2]) : 0;
    int nslots = 2 * (self->prog.sub + 1);
    zk_obj_t ret = zk_obj_new_list(0, NULL);
    const char **caps = (const char **)zk_pystack_alloc(nslots * sizeof(const char *));
    re_subject_t subj = {data, data, data + len};
    for (;;) {
        memset(caps, 0, nslots * sizeof(const char *));
        // An empty match also ends the loop, because begin would not move and the same match would
        // be found forever.
        if (!re_exec(&self->prog, &subj, caps, nslots, false) || caps[0] == caps[1]) {
            break;
        }
        zk_obj_list_append(ret, zk_obj_new_str_of_type(type, (const byte *)subj.begin, caps[0] - subj.begin));
        // Reached only once something has matched, so a pattern with groups that finds nothing
        // still returns the whole subject as one piece.
        if (self->prog.sub > 0) {
            zk_raise_NotImplementedError(ZK_ERROR_TEXT("splitting with sub-captures"));
        }
        subj.begin = caps[1];
        if (--maxsplit == 0) {
            break;
        }
    }
    // The rest after the last match is added even when empty: splitting "a,b," at commas gives
    // "a", "b" and "".
    zk_obj_list_append(ret, zk_obj_new_str_of_type(type, (const byte *)subj.begin, subj.end - subj.begin));
    zk_pystack_free(caps);
    subject_keep(subject);
    return ret;
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_split_obj, 2, 3, re_split);

// ---- sub ----

// Copies a replacement template: \N and \g<N> insert group N, \\ a backslash, and a
// backslash before anything else is dropped.
static void sub_copy_template(vstr_t *out, const char *t, size_t tlen, const char *const *caps, int num_matches) {
    const char *end = t + tlen;
    while (t < end) {
        const char *run = t;
        while (t < end && *t != '\\') {
            t++;
        }
        vstr_add_strn(out, run, t - run);
        if (t >= end) {
            break;
        }
        t++;   // the backslash
        // A lone backslash at the very end has nothing to escape and is dropped.
        if (t >= end) {
            break;
        }
        const char *num_start = nullptr;
        const char *num_end = nullptr;
        if (unichar_isdigit((byte)*t)) {
            num_start = t;
            // Takes as many digits as follow, so \12 means group 12. To put a digit after group 1,
            // the template has to use \g<1>2.
            while (t < end && unichar_isdigit((byte)*t)) {
                t++;
            }
            num_end = t;
        } else if (*t == 'g' && t + 1 < end && t[1] == '<') {
            const char *d = t + 2;
            while (d < end && unichar_isdigit((byte)*d)) {
                d++;
            }
            // Needs at least one digit and the closing bracket. Otherwise t has not moved and the
            // plain escape rule applies: \g<name> comes out as g<name>.
            if (d > t + 2 && d < end && *d == '>') {
                num_start = t + 2;
                num_end = d;
                t = d + 1;
            }
        }
        if (num_start == nullptr) {
            // \\ gives one backslash; \x gives x.
            vstr_add_byte(out, (byte)*t++);
            continue;
        }
        zk_int_t n = 0;
        for (const char *d = num_start; d < num_end; d++) {
            n = n * 10 + (*d - '0');
            // With two groups num_matches is 3, so \12 passes at the digit 1 and is refused at 12,
            // before caps is indexed.
            if (n >= num_matches) {
                // Out of range (checked per digit, so n never overflows): report the
                // number as written, however long.
                const char *digits = num_start;
                zk_raise_type_arg(&zk_type_IndexError,
                    zk_obj_new_int_from_str_len(&digits, num_end - num_start, false, 10));
            }
        }
        const char *s = caps[2 * n];
        const char *e = caps[2 * n + 1];
        // A group that did not take part inserts nothing and raises no error.
        if (s != nullptr && e != nullptr) {
            vstr_add_strn(out, s, e - s);
        }
    }
}

static zk_obj_t re_sub_helper(zk_obj_t self_in, size_t n_args, const zk_obj_t *args) {
    // args: repl, string[, count]
    const re_obj_t *self = get_re(self_in);
    zk_obj_t repl = args[0];
    const char *data;
    size_t len;
    // Kept apart from the possible copy so that, when nothing is replaced, the caller gets back
    // the very object it passed.
    zk_obj_t subject_in = args[1];
    zk_obj_t subject = subject_get(subject_in, &data, &len);
    const zk_obj_type_t *type = subject_type(subject);
    // Works like maxsplit in re_split(): 0 replaces without limit, as the counter drops to -1 and
    // never equals 0.
    zk_int_t count = n_args > 2 ? zk_obj_get_int(args[2]) : 0;
    int num = self->prog.sub + 1;
    int nslots = 2 * num;
    bool callable = zk_obj_is_callable(repl);
    const char **caps = (const char **)zk_pystack_alloc(nslots * sizeof(const char *));
    re_subject_t subj = {data, data, data + len};
    vstr_t out;
    bool replaced = false;
    for (;;) {
        memset(caps, 0, nslots * sizeof(const char *));
        // Stops at an empty match for the same reason as in re_split(): the search could not get
        // past it.
        if (!re_exec(&self->prog, &subj, caps, nslots, false) || caps[0] == caps[1]) {
            break;
        }
        if (!replaced) {
            // The output buffer is set up at the first match only, so replaced also tells whether
            // out may be touched at all. The size is a first guess with room for a short
            // replacement.
            vstr_init(&out, caps[0] - subj.begin + 16);
            replaced = true;
        }
        vstr_add_strn(&out, subj.begin, caps[0] - subj.begin);
        zk_obj_t r = repl;
        if (callable) {
            // A fresh match object per call, so one the callback keeps stays valid.
            match_obj_t *m = zk_obj_malloc_var(match_obj_t, caps, const char *, nslots, &match_type);
            m->num_matches = num;
            m->str = subject;
            memcpy(m->caps, caps, nslots * sizeof(const char *));
            r = zk_call_function_1(repl, ZK_OBJ_FROM_PTR(m));
        }
        // The replacement must be of the subject's kind, str for str and bytes for the rest. It is
        // tested for each match because a callback may return something different each time;
        // without a match, a wrong type goes unnoticed.
        if (!zk_obj_is_str_or_bytes(r) || zk_obj_is_str(r) != (type == &zk_type_str)) {
            zk_raise_TypeError_varg(ZK_ERROR_TEXT("expected string or bytes-like object, got '%q'"),
                zk_obj_get_type_qstr(r));
        }
        size_t rlen;
        const char *rdata = (const char *)zk_obj_str_get_data_no_check(r, &rlen);
        sub_copy_template(&out, rdata, rlen, caps, num);
        // Searching goes on after the matched text in the subject, so inserted text is never
        // matched again. Replacing b by [\0] in "abcb" builds a, [b], c, [b].
        subj.begin = caps[1];
        if (--count == 0) {
            break;
        }
    }
    zk_pystack_free(caps);
    if (!replaced) {
        return subject_in;
    }
    // Adds what follows the last match; without it the result would end at the last replacement.
    vstr_add_strn(&out, subj.begin, subj.end - subj.begin);
    subject_keep(subject);
    if (type == &zk_type_str) {
        // Checked: groups may end inside a multi-byte character (matching is by byte).
        return zk_obj_new_str_from_vstr(&out);
    }
    return zk_obj_new_bytes_from_vstr(&out);
}

static zk_obj_t re_sub(size_t n_args, const zk_obj_t *args) {
    // Dropping the pattern from the front makes the arguments line up with the helper, which
    // expects the replacement first.
    return re_sub_helper(args[0], n_args - 1, args + 1);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_sub_obj, 3, 5, re_sub);

// re.sub(pattern, repl, string[, count[, flags]])
static zk_obj_t mod_re_sub(size_t n_args, const zk_obj_t *args) {
    // With five arguments the last one is the flags value; limiting the count to 3 passes on
    // replacement, string and count only.
    return re_sub_helper(args[0], n_args > 4 ? 3 : n_args - 1, args + 1);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mod_re_sub_obj, 3, 5, mod_re_sub);

static void re_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    zk_printf(print, "<re %p>", ZK_OBJ_TO_PTR(self_in));
}

// The match and search entries are the same function objects as in the module table, which is why
// re_exec_common() looks at the type of its first argument. Splitting is offered only here, and
// sub differs because the module form also takes flags.
static const zk_rom_map_elem_t re_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_match), ZK_ROM_PTR(&re_match_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_search), ZK_ROM_PTR(&re_search_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_split), ZK_ROM_PTR(&re_split_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sub), ZK_ROM_PTR(&re_sub_obj)},
};
static ZK_DEFINE_CONST_DICT(re_locals_dict, re_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(re_type, ZK_QSTR_re, ZK_TYPE_FLAG_NONE,
    print, re_print,
    locals_dict, &re_locals_dict);

// ---- match objects ----

static match_obj_t *get_match(zk_obj_t self_in) {
    return (match_obj_t *)ZK_OBJ_TO_PTR(self_in);
}

// The group index of args[1] (0 when absent), validated against the match.
static zk_int_t match_group_index(const match_obj_t *m, size_t n_args, const zk_obj_t *args) {
    if (n_args < 2) {
        return 0;
    }
    zk_int_t n = zk_obj_get_int(args[1]);
    // Index 0, the whole match, is valid, and negative numbers do not count from the end.
    if (n < 0 || n >= m->num_matches) {
        zk_raise_type_arg(&zk_type_IndexError, args[1]);
    }
    return n;
}

static zk_obj_t match_group_value(const match_obj_t *m, zk_int_t n) {
    const char *s = m->caps[2 * n];
    const char *e = m->caps[2 * n + 1];
    // A group that did not take part gives None, while one that matched nothing has equal start
    // and end pointers and gives an empty string.
    if (s == nullptr || e == nullptr) {
        return zk_const_none;
    }
    return zk_obj_new_str_of_type(subject_type(m->str), (const byte *)s, e - s);
}

static zk_obj_t match_group(size_t n_args, const zk_obj_t *args) {
    const match_obj_t *m = get_match(args[0]);
    return match_group_value(m, match_group_index(m, n_args, args));
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_group_obj, 1, 2, match_group);

static zk_obj_t match_groups(zk_obj_t self_in) {
    const match_obj_t *m = get_match(self_in);
    if (m->num_matches <= 1) {
        return zk_const_empty_tuple;
    }
    // The tuple leaves out the whole match, so with num_matches of 3 it has two items and group 1
    // is stored at index 0.
    zk_obj_t t = zk_obj_new_tuple(m->num_matches - 1, NULL);
    zk_obj_tuple_t *tup = (zk_obj_tuple_t *)ZK_OBJ_TO_PTR(t);
    for (int i = 1; i < m->num_matches; i++) {
        tup->items[i - 1] = match_group_value(m, i);
    }
    return t;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(match_groups_obj, match_groups);

// span of a group: (-1, -1) when it did not match.
static void match_span_helper(size_t n_args, const zk_obj_t *args, zk_obj_t *span) {
    const match_obj_t *m = get_match(args[0]);
    zk_int_t n = match_group_index(m, n_args, args);
    const char *s = m->caps[2 * n];
    const char *e = m->caps[2 * n + 1];
    zk_int_t a = -1;
    zk_int_t b = -1;
    if (s != nullptr && e != nullptr) {
        size_t len;
        // Positions count from the start of the whole subject, even when the search began at a
        // later pos.
        const char *begin = (const char *)zk_obj_str_get_data_no_check(m->str, &len);
        a = subject_index(m->str, begin, s);
        // Only the group's own bytes are counted for the end. If a two-byte character precedes a
        // match of "ab", s is at byte 2 and the span is 1 to 1 + 2 = 3.
        b = a + subject_index(m->str, s, e);
    }
    span[0] = zk_obj_new_int(a);
    span[1] = zk_obj_new_int(b);
}

static zk_obj_t match_span(size_t n_args, const zk_obj_t *args) {
    zk_obj_t span[2];
    match_span_helper(n_args, args, span);
    return zk_obj_new_tuple(2, span);
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_span_obj, 1, 2, match_span);

static zk_obj_t match_start(size_t n_args, const zk_obj_t *args) {
    zk_obj_t span[2];
    match_span_helper(n_args, args, span);
    return span[0];
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_start_obj, 1, 2, match_start);

static zk_obj_t match_end(size_t n_args, const zk_obj_t *args) {
    zk_obj_t span[2];
    match_span_helper(n_args, args, span);
    return span[1];
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_end_obj, 1, 2, match_end);

static void match_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    (void)kind;
    // The number includes the whole match, so a pattern with two groups prints num=3.
    zk_printf(print, "<match num=%d>", get_match(self_in)->num_matches);
}

static const zk_rom_map_elem_t match_locals_dict_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR_group), ZK_ROM_PTR(&match_group_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_groups), ZK_ROM_PTR(&match_groups_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_span), ZK_ROM_PTR(&match_span_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_start), ZK_ROM_PTR(&match_start_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_end), ZK_ROM_PTR(&match_end_obj)},
};
static ZK_DEFINE_CONST_DICT(match_locals_dict, match_locals_dict_table);

ZK_DEFINE_CONST_OBJ_TYPE(match_type, ZK_QSTR_match, ZK_TYPE_FLAG_NONE,
    print, match_print,
    locals_dict, &match_locals_dict);

// ---- the module ----

static const zk_rom_map_elem_t re_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_re)},
    {ZK_ROM_QSTR(ZK_QSTR_compile), ZK_ROM_PTR(&mod_re_compile_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_match), ZK_ROM_PTR(&re_match_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_search), ZK_ROM_PTR(&re_search_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_sub), ZK_ROM_PTR(&mod_re_sub_obj)},
};
static ZK_DEFINE_CONST_DICT(re_globals, re_globals_table);

// Gives the const object below external linkage, which C++ would otherwise not do at file scope.
extern const zk_obj_module_t zk_module_re;
const zk_obj_module_t zk_module_re = {{&zk_type_module}, (zk_obj_dict_t *)&re_globals};
ZK_REGISTER_MODULE(ZK_QSTR_re, zk_module_re);
