// The import system: __import__, relative names, packages and namespace packages, the
// module cache (sys.modules) and loading modules from source (or precompiled) files.
#include "py/runtime.h"
#include "py/objmodule.h"
#include "py/reader.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/gc.h"

#ifndef ZARNIK_ALLOC_PATH_MAX
#define ZARNIK_ALLOC_PATH_MAX (96)
#endif

// Precompiled .zkb modules are considered only when their loader is built in
// (py/persistentcode.cpp; on by default).
#ifndef ZARNIK_PERSISTENT_CODE_LOAD
#define ZARNIK_PERSISTENT_CODE_LOAD (1)
#endif

#if ZARNIK_PERSISTENT_CODE_LOAD
#include "py/emitglue.h"
// Loader of precompiled modules: fills cm (its context's module already set) from the file.
void zk_raw_code_load_file(qstr filename, zk_compiled_module_t *cm);
#endif

static inline zk_map_t *loaded_modules_map(void) {
    return &ZK_STATE_VM(zk_loaded_modules_dict).map;
}

// ---- module cache helpers ----

void zk_module_register(qstr name, zk_obj_t module) {
    zk_map_lookup(loaded_modules_map(), ZK_OBJ_NEW_QSTR(name), ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = module;
}

zk_obj_t zk_module_get_loaded_or_builtin(qstr name) {
    zk_map_elem_t *elem = zk_map_lookup(loaded_modules_map(), ZK_OBJ_NEW_QSTR(name), ZK_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    zk_obj_t m = zk_module_lookup_builtin(name, false);
    if (m == ZK_OBJ_NULL) {
        m = zk_module_lookup_builtin(name, true);
    }
    return m;
}

// Interns a + sep + b, built in temporary memory (the Python stack when there is one).
static qstr intern_joined(const char *a, size_t a_len, char sep, const char *b, size_t b_len) {
    size_t len = a_len + 1 + b_len;
    bool on_pystack = ZK_STATE_THREAD(pystack_start) != nullptr;
    char *buf = on_pystack ? (char *)zk_pystack_alloc(len) : m_new(char, len);
    memcpy(buf, a, a_len);
    buf[a_len] = sep;
    memcpy(buf + a_len + 1, b, b_len);
    // qstr_from_strn may raise ("name too long"): free the buffer first on the heap path.
    nlr_buf_t nlr;
    qstr q = ZK_QSTRnull;
    if (nlr_push(&nlr) == 0) {
        q = qstr_from_strn(buf, len);
        nlr_pop();
    } else {
        if (on_pystack) {
            zk_pystack_free(buf);
        } else {
            m_del(char, buf, len);
        }
        nlr_jump(nlr.ret_val);
    }
    if (on_pystack) {
        zk_pystack_free(buf);
    } else {
        m_del(char, buf, len);
    }
    return q;
}

// ---- finding modules ----

static zk_import_stat_t stat_path(vstr_t *path) {
    return zk_import_stat(vstr_null_terminated_str(path));
}

// path, then path.py (or path.zkb): FILE with the extension left on path, else NO_EXIST
// with path unchanged. The source form always wins over the precompiled one.
static zk_import_stat_t stat_file_py_or_zkb(vstr_t *path) {
    size_t orig_len = path->len;
    vstr_add_str(path, ".py");
    if (stat_path(path) == ZK_IMPORT_STAT_FILE) {
        return ZK_IMPORT_STAT_FILE;
    }
    path->len = orig_len;
#if ZARNIK_PERSISTENT_CODE_LOAD
    vstr_add_str(path, ".zkb");
    if (stat_path(path) == ZK_IMPORT_STAT_FILE) {
        return ZK_IMPORT_STAT_FILE;
    }
    path->len = orig_len;
#endif
    return ZK_IMPORT_STAT_NO_EXIST;
}

// True if dir path holds an __init__ file (path is left unchanged).
static bool dir_has_init(vstr_t *path) {
    size_t orig_len = path->len;
    vstr_add_str(path, "/__init__");
    bool found = stat_file_py_or_zkb(path) == ZK_IMPORT_STAT_FILE;
    path->len = orig_len;
    return found;
}

// Classifies path as a package directory (DIR), a module file (FILE, extension added to
// path) or nothing.
static zk_import_stat_t stat_module(vstr_t *path) {
    zk_import_stat_t stat = stat_path(path);
    if (stat == ZK_IMPORT_STAT_DIR) {
        if (dir_has_init(path)) {
            return ZK_IMPORT_STAT_DIR;
        }
        // No __init__: a module file of the same name wins over a namespace package.
        if (stat_file_py_or_zkb(path) == ZK_IMPORT_STAT_FILE) {
            return ZK_IMPORT_STAT_FILE;
        }
        return ZK_IMPORT_STAT_DIR;
    }
    return stat_file_py_or_zkb(path);
}

[[maybe_unused]] static bool path_ends_with(const vstr_t *path, const char *ext) {
    size_t n = strlen(ext);
    return path->len >= n && memcmp(path->buf + path->len - n, ext, n) == 0;
}

// ---- executing modules ----

static void do_load(zk_obj_t module_obj, vstr_t *path) {
    zk_obj_dict_t *globals = zk_obj_module_get_globals(module_obj);
    qstr file_qstr = qstr_from_strn(path->buf, path->len);

#if ZARNIK_PERSISTENT_CODE_LOAD
    if (path_ends_with(path, ".zkb")) {
        // ---- hook: precompiled module loader ----
        zk_module_context_t *context = m_new_obj(zk_module_context_t);
        context->module.base.type = &zk_type_module;
        context->module.globals = globals;
        zk_compiled_module_t cm;
        cm.context = context;
        zk_raw_code_load_file(file_qstr, &cm);
        zk_obj_dict_store(ZK_OBJ_FROM_PTR(globals), ZK_OBJ_NEW_QSTR(ZK_QSTR___file__), ZK_OBJ_NEW_QSTR(file_qstr));
        zk_obj_t module_fun = zk_make_function_from_proto_fun(cm.rc, context, nullptr);
        // Run with the module's dict as globals and locals, restored on every path.
        zk_obj_dict_t *old_globals = zk_globals_get();
        zk_obj_dict_t *old_locals = zk_locals_get();
        zk_globals_set(globals);
        zk_locals_set(globals);
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zk_call_function_0(module_fun);
            nlr_pop();
            zk_globals_set(old_globals);
            zk_locals_set(old_locals);
        } else {
            zk_globals_set(old_globals);
            zk_locals_set(old_locals);
            nlr_jump(nlr.ret_val);
        }
        return;
    }
#endif

    zk_assert(path_ends_with(path, ".py"));
    zk_lexer_t *lex = zk_lexer_new_from_file(file_qstr);
    zk_obj_dict_store(ZK_OBJ_FROM_PTR(globals), ZK_OBJ_NEW_QSTR(ZK_QSTR___file__), ZK_OBJ_NEW_QSTR(lex->source_name));
    zk_parse_compile_execute(lex, ZK_PARSE_FILE_INPUT, globals, globals);
}

// Removes a module from sys.modules when its load raises.
typedef struct _import_cleanup_t {
    nlr_jump_callback_node_t node;
    qstr full_name;
} import_cleanup_t;

static void import_cleanup(void *ctx) {
    import_cleanup_t *c = (import_cleanup_t *)ctx;
    zk_map_lookup(loaded_modules_map(), ZK_OBJ_NEW_QSTR(c->full_name), ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
}

static zk_obj_t sys_path_get(size_t *n, zk_obj_t **items) {
    zk_obj_t path = ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH];
    if (path == ZK_OBJ_NULL || path == zk_const_none) {
        *n = 0;
        *items = nullptr;
        return path;
    }
    zk_obj_get_array(path, n, items);
    return path;
}

// Imports one component: full is the dotted name so far, level_name its last part.
static zk_obj_t process_import_at_level(qstr full_name, qstr level_name, zk_obj_t outer_module_obj) {
    size_t path_num;
    zk_obj_t *path_items;
    sys_path_get(&path_num, &path_items);

    // The cache; bypassed with an empty sys.path so that only built-ins are found.
    if (path_num != 0) {
        zk_map_elem_t *elem = zk_map_lookup(loaded_modules_map(), ZK_OBJ_NEW_QSTR(full_name), ZK_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }

    VSTR_FIXED(path, ZARNIK_ALLOC_PATH_MAX);
    zk_import_stat_t stat = ZK_IMPORT_STAT_NO_EXIST;
    size_t level_len;
    const char *level_str = (const char *)qstr_data(level_name, &level_len);

    if (outer_module_obj == ZK_OBJ_NULL) {
        zk_obj_t module_obj = zk_module_lookup_builtin(level_name, false);
        if (module_obj != ZK_OBJ_NULL) {
            return module_obj;
        }
        for (size_t i = 0; i < path_num; ++i) {
            if (!zk_obj_is_str(path_items[i])) {
                continue;
            }
            vstr_reset(&path);
            size_t entry_len;
            const char *entry = zk_obj_str_get_data(path_items[i], &entry_len);
            if (entry_len != 0) {
                vstr_add_strn(&path, entry, entry_len);
                if (entry[entry_len - 1] != '/') {
                    // "/" + "x" is "/x", not "//x".
                    vstr_add_byte(&path, '/');
                }
            }
            vstr_add_strn(&path, level_str, level_len);
            stat = stat_module(&path);
            if (stat != ZK_IMPORT_STAT_NO_EXIST) {
                break;
            }
        }
        if (stat == ZK_IMPORT_STAT_NO_EXIST) {
            // Extensible built-ins come last, so files may shadow them.
            module_obj = zk_module_lookup_builtin(level_name, true);
            if (module_obj != ZK_OBJ_NULL) {
                return module_obj;
            }
        }
    } else {
        zk_obj_dict_t *outer_globals = zk_obj_module_get_globals(outer_module_obj);
        if (outer_globals->map.is_fixed) {
            // Sub-modules of a built-in package.
            zk_map_elem_t *elem = zk_map_lookup(&outer_globals->map, ZK_OBJ_NEW_QSTR(level_name), ZK_MAP_LOOKUP);
            if (elem != nullptr && zk_obj_is_type(elem->value, &zk_type_module)) {
                return elem->value;
            }
        }
        zk_map_elem_t *elem = zk_map_lookup(&outer_globals->map, ZK_OBJ_NEW_QSTR(ZK_QSTR___path__), ZK_MAP_LOOKUP);
        if (elem != nullptr && zk_obj_is_str(elem->value)) {
            size_t dir_len;
            const char *dir = zk_obj_str_get_data(elem->value, &dir_len);
            vstr_add_strn(&path, dir, dir_len);
            vstr_add_byte(&path, '/');
            vstr_add_strn(&path, level_str, level_len);
            stat = stat_module(&path);
        }
    }

    if (stat == ZK_IMPORT_STAT_NO_EXIST) {
        zk_raise_msg_varg(&zk_type_ImportError, ZK_ERROR_TEXT("no module named '%q'"), full_name);
    }

    zk_obj_t module_obj = zk_obj_new_module(full_name);

    // A failing load must not leave the module registered.
    import_cleanup_t cleanup;
    cleanup.full_name = full_name;
    nlr_push_jump_callback(&cleanup.node, import_cleanup);

    if (stat == ZK_IMPORT_STAT_DIR) {
        zk_obj_dict_t *globals = zk_obj_module_get_globals(module_obj);
        zk_obj_dict_store(ZK_OBJ_FROM_PTR(globals), ZK_OBJ_NEW_QSTR(ZK_QSTR___path__),
            ZK_OBJ_NEW_QSTR(qstr_from_strn(path.buf, path.len)));
        size_t orig_len = path.len;
        vstr_add_str(&path, "/__init__");
        if (stat_file_py_or_zkb(&path) == ZK_IMPORT_STAT_FILE) {
            do_load(module_obj, &path);
        }
        // Otherwise a namespace package: nothing to run.
        path.len = orig_len;
    } else {
        do_load(module_obj, &path);
    }

    // Compiling leaves a burst of garbage: compact the heap now.
    gc_collect();

    if (outer_module_obj != ZK_OBJ_NULL) {
        zk_store_attr(outer_module_obj, level_name, module_obj);
    }

    nlr_pop_jump_callback(false);
    return module_obj;
}

// ---- __import__ ----

zk_obj_t zk_builtin___import___default(size_t n_args, const zk_obj_t *args) {
    zk_obj_t fromlist = n_args >= 4 ? args[3] : zk_const_none;
    zk_int_t level = n_args >= 5 ? zk_obj_get_int(args[4]) : 0;
    if (level < 0) {
        zk_raise_msg(&zk_type_ValueError, nullptr);
    }

    size_t name_len;
    const char *name = zk_obj_str_get_data(args[0], &name_len);
    qstr module_name_q = ZK_QSTRnull;

    if (level != 0) {
        // Relative import: resolve against the importing module's __name__.
        zk_obj_t globals = (n_args >= 2 && args[1] != zk_const_none) ? args[1] : ZK_OBJ_FROM_PTR(zk_globals_get());
        if (globals == ZK_OBJ_NULL || !zk_obj_is_dict_or_ordereddict(globals)) {
            zk_raise_msg(&zk_type_TypeError, nullptr);
        }
        zk_map_t *gmap = zk_obj_dict_get_map(globals);
        zk_map_elem_t *name_elem = zk_map_lookup(gmap, ZK_OBJ_NEW_QSTR(ZK_QSTR___name__), ZK_MAP_LOOKUP);
        if (name_elem == nullptr || !zk_obj_is_str(name_elem->value)) {
            // Globals without a module name: there is no package to be relative to.
            zk_raise_msg(&zk_type_ImportError, ZK_ERROR_TEXT("can't perform relative import"));
        }
        size_t this_len;
        const char *this_name = zk_obj_str_get_data(name_elem->value, &this_len);
        if (zk_map_lookup(gmap, ZK_OBJ_NEW_QSTR(ZK_QSTR___path__), ZK_MAP_LOOKUP) != nullptr) {
            // The importer is a package: "." is the package itself.
            level -= 1;
        }
        size_t p = this_len;
        while (level > 0 && p > 0) {
            p -= 1;
            if (this_name[p] == '.') {
                level -= 1;
            }
        }
        if (p == 0) {
            zk_raise_msg(&zk_type_ImportError, ZK_ERROR_TEXT("can't perform relative import"));
        }
        if (name_len != 0) {
            module_name_q = intern_joined(this_name, p, '.', name, name_len);
        } else {
            module_name_q = qstr_from_strn(this_name, p);
        }
        name = (const char *)qstr_data(module_name_q, &name_len);
    }

    if (name_len == 0) {
        zk_raise_msg(&zk_type_ValueError, nullptr);
    }

    // An empty component (".a", "a..b", "a.") names no module.
    for (size_t i = 0; i < name_len; ++i) {
        if (name[i] == '.' && (i == 0 || name[i - 1] == '.' || i + 1 == name_len)) {
            zk_raise_msg_varg(&zk_type_ImportError, ZK_ERROR_TEXT("no module named '%q'"),
                qstr_from_strn(name, name_len));
        }
    }

    zk_obj_t top_module_obj = ZK_OBJ_NULL;
    zk_obj_t outer_module_obj = ZK_OBJ_NULL;
    size_t component_start = 0;
    for (size_t i = 1; i <= name_len; ++i) {
        if (i == name_len || name[i] == '.') {
            qstr full_name = qstr_from_strn(name, i);
            qstr level_name = qstr_from_strn(name + component_start, i - component_start);
            zk_obj_t module_obj = process_import_at_level(full_name, level_name, outer_module_obj);
            if (top_module_obj == ZK_OBJ_NULL) {
                top_module_obj = module_obj;
            }
            outer_module_obj = module_obj;
            component_start = i + 1;
        }
    }

    if (fromlist == zk_const_none) {
        return top_module_obj;
    }
    return outer_module_obj;
}

zk_obj_t zk_builtin___import__(size_t n_args, const zk_obj_t *args) {
    return zk_builtin___import___default(n_args, args);
}
ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zk_builtin___import___obj, 1, 5, zk_builtin___import__);

// ---- the import opcodes' runtime glue ----

zk_obj_t zk_import_name(qstr name, zk_obj_t fromlist, zk_obj_t level) {
    zk_obj_t args[5];
    args[0] = ZK_OBJ_NEW_QSTR(name);
    zk_obj_dict_t *globals = zk_globals_get();
    args[1] = globals != nullptr ? ZK_OBJ_FROM_PTR(globals) : zk_const_none;
    args[2] = zk_const_none;
    args[3] = fromlist;
    args[4] = level;

    // A program may replace __import__ through the builtins module.
    zk_obj_dict_t *override = ZK_STATE_VM(zk_module_builtins_override_dict);
    if (override != nullptr) {
        zk_map_elem_t *elem = zk_map_lookup(&override->map, ZK_OBJ_NEW_QSTR(ZK_QSTR___import__), ZK_MAP_LOOKUP);
        if (elem != nullptr) {
            return zk_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return zk_builtin___import___default(5, args);
}

zk_obj_t zk_import_from(zk_obj_t module, qstr name) {
    zk_obj_t dest[2];
    zk_load_method_maybe(module, name, dest);
    if (dest[1] != ZK_OBJ_NULL) {
        return zk_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != ZK_OBJ_NULL) {
        return dest[0];
    }

    // A package: the name may be a submodule not imported yet.
    zk_obj_t path_dest[2];
    zk_load_method_maybe(module, ZK_QSTR___path__, path_dest);
    if (path_dest[0] != ZK_OBJ_NULL) {
        zk_obj_t name_dest[2];
        zk_load_method_maybe(module, ZK_QSTR___name__, name_dest);
        if (name_dest[0] != ZK_OBJ_NULL && zk_obj_is_str(name_dest[0])) {
            size_t pkg_len;
            const char *pkg = zk_obj_str_get_data(name_dest[0], &pkg_len);
            size_t name_len;
            const char *name_str = (const char *)qstr_data(name, &name_len);
            qstr dot_name = intern_joined(pkg, pkg_len, '.', name_str, name_len);
            zk_obj_t args[5] = {
                ZK_OBJ_NEW_QSTR(dot_name), zk_const_none, zk_const_none, zk_const_true, ZK_OBJ_NEW_SMALL_INT(0),
            };
            return zk_builtin___import___default(5, args);
        }
    }

    zk_raise_msg_varg(&zk_type_ImportError, ZK_ERROR_TEXT("can't import name %q"), name);
}

void zk_import_all(zk_obj_t module) {
    zk_obj_dict_t *globals = zk_obj_module_get_globals(module);
    if (globals == zk_locals_get()) {
        // Importing a module's names into itself changes nothing.
        return;
    }
    zk_map_t *map = &globals->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!zk_map_slot_is_filled(map, i)) {
            continue;
        }
        zk_obj_t key = map->table[i].key;
        if (!zk_obj_is_str(key)) {
            continue;
        }
        qstr name = zk_obj_str_get_qstr(key);
        if (qstr_str(name)[0] != '_') {
            zk_store_name(name, map->table[i].value);
        }
    }
}
