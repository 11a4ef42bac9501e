// Results the os modules of the board and of the host and emulator ports build alike.
#pragma once
#include "py/obj.h"

// The board's uname() fields, which the host port reports as well.
extern const char *const zk_os_board_uname[5];
// A uname() result: sysname, nodename, release, version, machine.
zk_obj_t zk_os_uname_result(const char *const fields[5]);
// A stat() result: the kind, size and time (as modification, access and change time);
// the owner, device and link fields are zero, as on the board's volumes.
zk_obj_t zk_os_stat_result(bool dir, zk_obj_t size, zk_obj_t time);

// The text of a path argument. A path with a NUL byte in it is refused (ValueError), as
// the C-level file functions below would otherwise act on the part before the NUL.
const char *zk_os_path_str(zk_obj_t path);
