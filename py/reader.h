// Byte sources for the lexer and the precompiled-module loader: one over a memory buffer,
// one over an open file of the virtual filesystem.
#pragma once
#include "py/obj.h"

// Returned by readbyte at the end of input (all bits set).
#define ZK_READER_EOF ((zk_uint_t)(-1))
// free_len value for a buffer in read-only memory: never freed.
#define ZK_READER_IS_ROM ((size_t)(-1))

typedef struct _zk_reader_t {
    void *data;
    zk_uint_t (*readbyte)(void *data);
    void (*close)(void *data);
} zk_reader_t;

typedef struct _zk_reader_mem_t {
    size_t free_len;   // 0: leave the buffer, ZK_READER_IS_ROM: read-only, else free this many bytes
    const byte *beg;
    const byte *cur;
    const byte *end;
} zk_reader_mem_t;

typedef struct _zk_reader_vfs_t {
    zk_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    byte buf[];
} zk_reader_vfs_t;

void zk_reader_new_mem(zk_reader_t *reader, const byte *buf, size_t len, size_t free_len);
// File reader over an open stream object (a file of the virtual filesystem): reads it in
// buffer-fulls of the stream's preferred size, closes it on close. Raises OSError if the
// first read fails; later read errors end the input.
void zk_reader_new_stream(zk_reader_t *reader, zk_obj_t file);
// Port hook. Opens filename for reading; raises OSError (ENOENT etc.) when it cannot be opened or read.
void zk_reader_new_file(zk_reader_t *reader, qstr filename);

// ---- port hooks for file access: zk_reader_new_file above and zk_import_stat below are
// provided by the port (POSIX on the host for now, the virtual filesystem later) ----
typedef enum {
    ZK_IMPORT_STAT_NO_EXIST = 0,
    ZK_IMPORT_STAT_DIR = 1,
    ZK_IMPORT_STAT_FILE = 2,
} zk_import_stat_t;
zk_import_stat_t zk_import_stat(const char *path);
