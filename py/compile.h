// The compiler: a parse tree in, bytecode (raw codes and module constant tables) out.
#pragma once
#include "py/obj.h"
#include "py/emitglue.h"
#include "py/parse.h"

// Compiles a module body and returns its function bound to the current globals.
// Consumes the parse tree (cleared on every path); raises the first SyntaxError.
zk_obj_t zk_compile(zk_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// Compiles into cm: cm->context must point at a context whose module is set by the
// caller; its constant tables are filled and cm->rc is set.
void zk_compile_to_raw_code(zk_parse_tree_t *parse_tree, qstr source_file, bool is_repl, zk_compiled_module_t *cm);

// When set (by the host's -d switch), zk_compile prints the disassembly of what it
// compiles to zk_plat_print.
extern bool zk_compile_show_bytecode;
