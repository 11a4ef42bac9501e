// Load-time verification of bytecode that comes from outside the compiler (.zkb files).
#pragma once
#include "py/emitglue.h"

// Proves that running the block cannot move the value stack outside the frame's n_state
// slots (locals included), nest handler blocks beyond n_exc_stack, read the VM's own stack
// entries (for-loop iterator frames, finally protocol values) as objects, or use a slot
// that holds no cell as a cell. The block must already have passed the loader's operand
// and jump-target checks; its children must be loaded. qstr_table is the module's table.
// is_outermost: the block is a module body, called without arguments.
// Raises ValueError "incompatible .zkb file" when the proof fails.
void zk_bc_verify(const byte *block, size_t len, const qstr_short_t *qstr_table,
                  zk_raw_code_t *const *children, size_t n_children, bool is_outermost);
