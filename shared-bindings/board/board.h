// The board module's table (the board's pins by name); pins print by their first name.
#pragma once
#include "py/obj.h"

extern const zk_obj_dict_t board_module_globals;
