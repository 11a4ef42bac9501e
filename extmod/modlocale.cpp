// The locale module: the build's message language and encoding.
#include "py/runtime.h"
#include "py/objtuple.h"

// Gives scripts a fixed answer to getlocale(): the same constant two-item tuple, en_US first and
// utf-8 second, on each call. Nothing is read from the system or allocated at run time, so the
// result cannot change while a program runs.
static ZK_DEFINE_CONST_TUPLE(locale_default_obj, 2, ZK_ROM_QSTR(ZK_QSTR_en_US), ZK_ROM_QSTR(ZK_QSTR_utf_hyphen_8));

static zk_obj_t locale_getlocale(void) {
    return ZK_OBJ_FROM_PTR(&locale_default_obj);
}
static ZK_DEFINE_CONST_FUN_OBJ_0(locale_getlocale_obj, locale_getlocale);

static const zk_rom_map_elem_t locale_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_locale)},
    {ZK_ROM_QSTR(ZK_QSTR_getlocale), ZK_ROM_PTR(&locale_getlocale_obj)},
};
static ZK_DEFINE_CONST_DICT(locale_globals, locale_globals_table);

extern const zk_obj_module_t zk_module_locale;
const zk_obj_module_t zk_module_locale = {{&zk_type_module}, (zk_obj_dict_t *)&locale_globals};
ZK_REGISTER_MODULE(ZK_QSTR_locale, zk_module_locale);
