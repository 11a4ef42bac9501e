// What the file objects of every backend have in common (FAT volumes, the host's files,
// the emulator host's files): open()'s mode letters and arguments, and the FileIO /
// TextIOWrapper pair of types over a backend's stream functions.
#pragma once
#include "py/obj.h"
#include "py/stream.h"

// An open() mode: which of r/w/x/a, whether '+' was given, and whether 'b' was.
typedef struct _zk_file_mode_t {
    char kind;
    bool plus;
    bool binary;
} zk_file_mode_t;

// Exactly one of r/w/x/a, at most one '+', at most one of b/t; else ValueError.
zk_file_mode_t zk_file_parse_mode(const char *mode);

// The arguments of open(file, mode='r', buffering=None, encoding=None) for a port that
// opens its own files; buffering and encoding are accepted and ignored.
void zk_file_open_args(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args, zk_obj_t *file, zk_obj_t *mode);

// The stream methods with __enter__ and a __del__ that closes the file, so a file a
// program drops unclosed is closed by its finaliser.
extern const zk_obj_dict_t zk_file_locals_dict;

// Defines the types fileio (binary) and textio (text) over one backend's stream
// functions; their objects are allocated with a finaliser.
#define ZK_DEFINE_FILE_TYPES(fileio, textio, read_fn, write_fn, ioctl_fn, print_fn) \
    static const zk_stream_p_t fileio##_stream_p = { \
        ZK_QSTR_protocol_stream, read_fn, write_fn, ioctl_fn, 0, 0, 0, 0, \
    }; \
    static const zk_stream_p_t textio##_stream_p = { \
        ZK_QSTR_protocol_stream, read_fn, write_fn, ioctl_fn, 1, 0, 0, 0, \
    }; \
    ZK_DEFINE_CONST_OBJ_TYPE(fileio, ZK_QSTR_FileIO, ZK_TYPE_FLAG_ITER_IS_STREAM, \
        print, print_fn, \
        iter, zk_stream_unbuffered_iter, \
        protocol, &fileio##_stream_p, \
        locals_dict, &zk_file_locals_dict); \
    ZK_DEFINE_CONST_OBJ_TYPE(textio, ZK_QSTR_TextIOWrapper, ZK_TYPE_FLAG_ITER_IS_STREAM, \
        print, print_fn, \
        iter, zk_stream_unbuffered_iter, \
        protocol, &textio##_stream_p, \
        locals_dict, &zk_file_locals_dict)
