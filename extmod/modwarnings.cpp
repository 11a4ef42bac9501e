// The warnings module: warn() and a single global filter action.
#include "py/runtime.h"

// Implements warn() and simplefilter() around one stored action, warnings_action, kept in the
// runtime's thread state. simplefilter() turns a name into an action and stores it; warn() reads
// that action to drop the message, raise it as an exception or print it. The globals table at the
// end binds both functions to their names in the module.
enum { WARNINGS_DEFAULT = 0, WARNINGS_ERROR = 1, WARNINGS_IGNORE = 2, WARNINGS_ALWAYS = 3 };

static zk_obj_t warnings_warn(size_t n_args, const zk_obj_t *args) {
    zk_obj_t category = n_args > 1 ? args[1] : ZK_OBJ_FROM_PTR(&zk_type_Warning);
    // The check runs before the action is read, so a bad category raises TypeError even while
    // warnings are ignored.
    if (!zk_obj_is_subclass_fast(category, ZK_OBJ_FROM_PTR(&zk_type_Warning))) {
        zk_raise_TypeError_varg(ZK_ERROR_TEXT("%q must be a subclass of %q"), ZK_QSTR_category, ZK_QSTR_Warning);
    }
    switch (ZK_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return zk_const_none;
        case WARNINGS_ERROR:
            nlr_raise(zk_call_function_1(category, args[0]));
        // DEFAULT and ALWAYS both land here. Nothing records what was already shown, so a repeated
        // warning prints again each time.
        default: {
            const zk_obj_type_t *t = ZK_OBJ_TO_PTR(category);
            zk_printf(&zk_plat_print, "%q: ", (qstr)t->name);
            zk_obj_print_helper(&zk_plat_print, args[0], PRINT_STR);
            zk_print_str(&zk_plat_print, "\n");
            return zk_const_none;
        }
    }
}
static ZK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(warnings_warn_obj, 1, 2, warnings_warn);

static zk_obj_t warnings_simplefilter(zk_obj_t action_in) {
    qstr action = zk_obj_str_get_qstr(action_in);
    if (action == ZK_QSTR_error) {
        ZK_STATE_THREAD(warnings_action) = WARNINGS_ERROR;
    } else if (action == ZK_QSTR_ignore) {
        ZK_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    } else if (action == ZK_QSTR_always) {
        ZK_STATE_THREAD(warnings_action) = WARNINGS_ALWAYS;
    } else {
        // An unlisted name raises before any store, so the previous action stays in force.
        zk_raise_ValueError(NULL);
    }
    return zk_const_none;
}
static ZK_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static const zk_rom_map_elem_t warnings_globals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___name__), ZK_ROM_QSTR(ZK_QSTR_warnings)},
    {ZK_ROM_QSTR(ZK_QSTR_warn), ZK_ROM_PTR(&warnings_warn_obj)},
    {ZK_ROM_QSTR(ZK_QSTR_simplefilter), ZK_ROM_PTR(&warnings_simplefilter_obj)},
};
static ZK_DEFINE_CONST_DICT(warnings_globals, warnings_globals_table);

extern const zk_obj_module_t zk_module_warnings;
const zk_obj_module_t zk_module_warnings = {{&zk_type_module}, (zk_obj_dict_t *)&warnings_globals};
ZK_REGISTER_MODULE(ZK_QSTR_warnings, zk_module_warnings);
