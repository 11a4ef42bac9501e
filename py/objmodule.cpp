// Module objects (globals dict, attribute rules for builtins/sys) and the table of
// built-in modules generated from the ZK_REGISTER_MODULE lines of the sources.
#include "py/objmodule.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// The module type
// ---------------------------------------------------------------------------

void zk_obj_module_print(const zk_print_t *print, zk_obj_t self_in, zk_print_kind_t kind) {
    // The text comes from the module's own globals, which a program can change, so both entries
    // are checked to be strings before use. A module with `__file__` prints as <module 'm' from
    // 'm.py'>, one without it as <module 'm'>.
    zk_map_t *globals = &zk_obj_module_get_globals(self_in)->map;
    zk_map_elem_t *name = zk_map_lookup(globals, ZK_OBJ_NEW_QSTR(ZK_QSTR___name__), ZK_MAP_LOOKUP);
    const char *name_str = "";
    if (name != NULL && zk_obj_is_str(name->value)) {
        name_str = zk_obj_str_get_str(name->value);
    }
    zk_map_elem_t *file = zk_map_lookup(globals, ZK_OBJ_NEW_QSTR(ZK_QSTR___file__), ZK_MAP_LOOKUP);
    if (file != NULL && zk_obj_is_str(file->value)) {
        zk_printf(print, "<module '%s' from '%s'>", name_str, zk_obj_str_get_str(file->value));
    } else {
        zk_printf(print, "<module '%s'>", name_str);
    }
}

// Serves load, store and delete through dest. A null dest[0] on entry asks for a load, and leaving
// it null means the name was not found. Otherwise dest[1] holds the value to store, or null to
// delete, and only setting dest[0] to null tells the caller that it worked.
static void module_attr(zk_obj_t self_in, qstr attr, zk_obj_t *dest) {
    zk_obj_module_t *self = (zk_obj_module_t *)ZK_OBJ_TO_PTR(self_in);
    zk_obj_t key = ZK_OBJ_NEW_QSTR(attr);
    if (dest[0] == ZK_OBJ_NULL) {
        // Values stored on builtins live in the override dict: read them back from there.
        zk_obj_dict_t *override = ZK_STATE_VM(zk_module_builtins_override_dict);
        // Checked ahead of the fixed globals, so a replaced builtin hides the original one. The
        // dict stays null until a first write to builtins.
        if (self == &zk_module_builtins && override != NULL) {
            zk_map_elem_t *o = zk_map_lookup(&override->map, key, ZK_MAP_LOOKUP);
            if (o != NULL) {
                dest[0] = o->value;
                return;
            }
        }
        zk_map_elem_t *elem = zk_map_lookup(&self->globals->map, key, ZK_MAP_LOOKUP);
        if (elem != NULL) {
            dest[0] = elem->value;
            return;
        }
        // Reached only if globals has no entry of this name. It hands out the live dict, not a
        // copy.
        if (attr == ZK_QSTR___dict__) {
            dest[0] = ZK_OBJ_FROM_PTR(self->globals);
            return;
        }
        // Module-level fallback: a global `__getattr__` is called with the name that was missing.
        // The test keeps a request for `__getattr__` itself from repeating the lookup that has
        // just failed.
        if (attr != ZK_QSTR___getattr__) {
            elem = zk_map_lookup(&self->globals->map, ZK_OBJ_NEW_QSTR(ZK_QSTR___getattr__), ZK_MAP_LOOKUP);
            if (elem != NULL) {
                dest[0] = zk_call_function_1(elem->value, key);
                return;
            }
        }
        if (self == &zk_module_sys) {
            zk_module_generic_attr(attr, dest);
        }
        return;
    }
    // store or delete
    zk_obj_dict_t *dict = self->globals;
    // A fixed map cannot take new entries. Writes to builtins go to the override dict, created on
    // first use, and sys accepts just its mutable attributes. Other fixed modules return with
    // dest[0] still set.
    if (dict->map.is_fixed) {
        if (self == &zk_module_builtins) {
            dict = ZK_STATE_VM(zk_module_builtins_override_dict);
            if (dict == NULL) {
                dict = (zk_obj_dict_t *)ZK_OBJ_TO_PTR(zk_obj_new_dict(1));
                ZK_STATE_VM(zk_module_builtins_override_dict) = dict;
            }
        } else if (self == &zk_module_sys) {
            zk_module_generic_attr(attr, dest);
            return;
        } else {
            return;   // a read-only module: the caller reports the failure
        }
    }
    if (dest[1] == ZK_OBJ_NULL) {
        zk_obj_dict_delete(ZK_OBJ_FROM_PTR(dict), key);
    } else {
        zk_obj_dict_store(ZK_OBJ_FROM_PTR(dict), key, dest[1]);
    }
    dest[0] = ZK_OBJ_NULL;
}

ZK_DEFINE_CONST_OBJ_TYPE(zk_type_module, ZK_QSTR_module, ZK_TYPE_FLAG_NONE,
    print, zk_obj_module_print, attr, module_attr);

// Asking for a name that is already loaded returns the object stored under it, so two calls with
// the same name share one set of globals. A new module starts with just `__name__` in its globals.
zk_obj_t zk_obj_new_module(qstr module_name) {
    zk_map_t *loaded = &ZK_STATE_VM(zk_loaded_modules_dict).map;
    zk_map_elem_t *el = zk_map_lookup(loaded, ZK_OBJ_NEW_QSTR(module_name), ZK_MAP_LOOKUP);
    if (el != NULL) {
        return el->value;
    }
    // build the module completely before it enters sys.modules, so that running out of
    // memory half-way leaves no entry behind
    zk_obj_module_t *o = zk_obj_malloc(zk_obj_module_t, &zk_type_module);
    o->globals = (zk_obj_dict_t *)ZK_OBJ_TO_PTR(zk_obj_new_dict(1));
    zk_obj_dict_store(ZK_OBJ_FROM_PTR(o->globals), ZK_OBJ_NEW_QSTR(ZK_QSTR___name__), ZK_OBJ_NEW_QSTR(module_name));
    zk_obj_dict_store(ZK_OBJ_FROM_PTR(&ZK_STATE_VM(zk_loaded_modules_dict)), ZK_OBJ_NEW_QSTR(module_name), ZK_OBJ_FROM_PTR(o));
    return ZK_OBJ_FROM_PTR(o);
}

// Walks keys up to the ZK_QSTRnull terminator; keys[i] belongs to values[i], so both arrays must
// keep the same order. A load copies the value out, a store replaces it and clears dest[0]. A
// delete leaves dest[0] set and so is refused, and an unknown name leaves dest untouched.
void zk_module_generic_attr(qstr attr, zk_obj_t *dest, const uint16_t *keys, zk_obj_t *values) {
    for (size_t i = 0; keys[i] != ZK_QSTRnull; i++) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == ZK_OBJ_NULL) {
            dest[0] = values[i];
        } else if (dest[1] != ZK_OBJ_NULL) {
            values[i] = dest[1];
            dest[0] = ZK_OBJ_NULL;
        }
        return;
    }
}

// The mutable attributes of `sys`.
void zk_module_generic_attr(qstr attr, zk_obj_t *dest) {
    static const uint16_t keys[ZK_SYS_MUTABLE_NUM + 1] = {ZK_QSTR_path, ZK_QSTRnull};
    if (attr == ZK_QSTR_argv) {
        if (dest[0] == ZK_OBJ_NULL) {
            dest[0] = ZK_STATE_VM(zk_sys_argv_obj);
        }
        return;
    }
    zk_module_generic_attr(attr, dest, keys, ZK_STATE_VM(sys_mutable));
}

// ---------------------------------------------------------------------------
// Built-in module table
// ---------------------------------------------------------------------------

// The table itself is per firmware: py/moduletable.cpp, built into each program.
extern const zk_map_t zk_builtin_module_map;

// Being listed here does not put a module in the table; it only decides which value of
// `extensible` can find it.
static const uint16_t extensible_modules[] = {
    ZK_QSTR_array, ZK_QSTR_binascii, ZK_QSTR_collections, ZK_QSTR_errno,
    ZK_QSTR_io, ZK_QSTR_json, ZK_QSTR_re, ZK_QSTR_select,
};

bool zk_module_is_extensible(qstr module_name) {
    for (size_t i = 0; i < ZK_ARRAY_SIZE(extensible_modules); i++) {
        if (extensible_modules[i] == module_name) {
            return true;
        }
    }
    return false;
}

zk_obj_t zk_module_lookup_builtin(qstr module_name, bool extensible) {
    if (zk_module_is_extensible(module_name) != extensible) {
        return ZK_OBJ_NULL;
    }
    zk_map_elem_t *elem = zk_map_lookup((zk_map_t *)&zk_builtin_module_map, ZK_OBJ_NEW_QSTR(module_name), ZK_MAP_LOOKUP);
    if (elem == NULL) {
        if (module_name == ZK_QSTR_usys && !extensible) {
            return ZK_OBJ_FROM_PTR(&zk_module_sys);
        }
        return ZK_OBJ_NULL;
    }
    zk_obj_t module = elem->value;
    // The first-import hook is looked up in the module's own table only: a module-level
    // __getattr__ (usb_cdc's console and data) must not be asked for it.
    zk_obj_module_t *m = (zk_obj_module_t *)ZK_OBJ_TO_PTR(module);
    zk_map_elem_t *init = zk_map_lookup(&m->globals->map, ZK_OBJ_NEW_QSTR(ZK_QSTR___init__), ZK_MAP_LOOKUP);
    if (init != NULL) {
        zk_call_function_0(init->value);
    }
    return module;
}

// ---------------------------------------------------------------------------
// The small generic modules of the built-in table: __main__, __future__, zarnik
// ---------------------------------------------------------------------------

// __main__ is the module whose globals are the main program's dictionary, so that
// `import __main__` reaches the names the running program defined.
extern const zk_obj_module_t zk_module___main__;
// The module object is const, but its globals pointer leads to the mutable main dictionary in the
// VM state, so names defined later show up without copying.
const zk_obj_module_t zk_module___main__ = {
    {&zk_type_module},
    &ZK_STATE_VM(dict_main),
};
ZK_REGISTER_MODULE(ZK_QSTR___main__, zk_module___main__);

// __future__: the feature names exist so that `from __future__ import ...` succeeds;
// every feature is already the language's behaviour (annotations are never evaluated).
static const zk_rom_map_elem_t zk_module___future___globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR___future__)},
    {ZK_ROM_QSTR(ZK_QSTR_absolute_import), ZK_ROM_TRUE},
    {ZK_ROM_QSTR(ZK_QSTR_annotations), ZK_ROM_TRUE},
    {ZK_ROM_QSTR(ZK_QSTR_division), ZK_ROM_TRUE},
    {ZK_ROM_QSTR(ZK_QSTR_generator_stop), ZK_ROM_TRUE},
    {ZK_ROM_QSTR(ZK_QSTR_generators), ZK_ROM_TRUE},
    {ZK_ROM_QSTR(ZK_QSTR_nested_scopes), ZK_ROM_TRUE},
    {ZK_ROM_QSTR(ZK_QSTR_print_function), ZK_ROM_TRUE},
    {ZK_ROM_QSTR(ZK_QSTR_unicode_literals), ZK_ROM_TRUE},
    {ZK_ROM_QSTR(ZK_QSTR_with_statement), ZK_ROM_TRUE},
};
static ZK_DEFINE_CONST_DICT(zk_module___future___globals, zk_module___future___globals_table);

extern const zk_obj_module_t zk_module___future__;
const zk_obj_module_t zk_module___future__ = {
    {&zk_type_module},
    (zk_obj_dict_t *)&zk_module___future___globals,
};
ZK_REGISTER_MODULE(ZK_QSTR___future__, zk_module___future__);

// zarnik.const(x) is x: the parser substitutes constant declarations itself, the
// function only serves the cases it leaves alone and makes `from zarnik import const` work.
static zk_obj_t zarnik_const(zk_obj_t x) {
    return x;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(zarnik_const_obj, zarnik_const);

static const zk_rom_map_elem_t zk_module_zarnik_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_zarnik)},
    {ZK_ROM_QSTR(ZK_QSTR_const), ZK_ROM_PTR(&zarnik_const_obj)},
};
static ZK_DEFINE_CONST_DICT(zk_module_zarnik_globals, zk_module_zarnik_globals_table);

extern const zk_obj_module_t zk_module_zarnik;
const zk_obj_module_t zk_module_zarnik = {
    {&zk_type_module},
    (zk_obj_dict_t *)&zk_module_zarnik_globals,
};
ZK_REGISTER_MODULE(ZK_QSTR_zarnik, zk_module_zarnik);
