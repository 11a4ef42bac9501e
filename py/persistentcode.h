// Precompiled modules (.zkb files): the image format shared by the loader (persistentcode.cpp)
// and the writer used by the zkb-cross tool (persistentcode_save.cpp).
#pragma once
#include "py/emitglue.h"
#include "py/reader.h"

// Header: magic, version, feature byte, small-int width.
#define ZK_PERSISTENT_MAGIC ('T')
#define ZK_PERSISTENT_MAGIC_PLAIN ('Z')   // files of the plain interpreter core: not ours
#define ZK_PERSISTENT_VERSION (6)
#define ZK_PERSISTENT_SMALL_INT_BITS (31)
#define ZK_PERSISTENT_FEATURE_SUB_VERSION(f) ((f) & 3)
#define ZK_PERSISTENT_FEATURE_ARCH(f) (((f) >> 2) & 0x2f)
#define ZK_PERSISTENT_FEATURE_ARCH_FLAGS (0x40)

// Qstrs 1 .. ZK_PERSISTENT_STATIC_QSTR_END - 1 have fixed numbers (the static pool) and are
// stored by number; all others are stored as text.
#define ZK_PERSISTENT_STATIC_QSTR_END (217)

// Kind and flag bits of a raw code's kind_len word.
#define ZK_PERSISTENT_KIND_MASK (3)
#define ZK_PERSISTENT_KIND_BYTECODE (0)
#define ZK_PERSISTENT_HAS_CHILDREN (4)
#define ZK_PERSISTENT_LEN_SHIFT (3)

// Type bytes of the object table.
enum {
    ZK_PERSISTENT_OBJ_FUN_TABLE = 0,   // native code only: rejected
    ZK_PERSISTENT_OBJ_NONE = 1,
    ZK_PERSISTENT_OBJ_FALSE = 2,
    ZK_PERSISTENT_OBJ_TRUE = 3,
    ZK_PERSISTENT_OBJ_ELLIPSIS = 4,
    ZK_PERSISTENT_OBJ_STR = 5,
    ZK_PERSISTENT_OBJ_BYTES = 6,
    ZK_PERSISTENT_OBJ_INT = 7,
    ZK_PERSISTENT_OBJ_FLOAT = 8,
    ZK_PERSISTENT_OBJ_COMPLEX = 9,
    ZK_PERSISTENT_OBJ_TUPLE = 10,
};

// Reads one .zkb image from reader into cm (cm->context allocated by the caller, its module
// set): fills the context's constant tables, cm->n_qstr, cm->n_obj and cm->rc. The reader is
// closed on every path. A malformed image raises ValueError; nothing is read out of bounds.
void zk_raw_code_load(zk_reader_t *reader, zk_compiled_module_t *cm);
void zk_raw_code_load_file(qstr filename, zk_compiled_module_t *cm);
void zk_raw_code_load_mem(const byte *buf, size_t len, zk_compiled_module_t *cm);

// Appends the .zkb image of a compiled module to out. Raises ValueError for a constant
// that the format cannot hold.
void zk_raw_code_save(const zk_compiled_module_t *cm, vstr_t *out);
