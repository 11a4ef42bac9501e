// zkb-cross: compiles a Python source file with the interpreter's own compiler and writes
// the precompiled .zkb module that the firmware's import system loads.
//   zkb-cross FILE.py [-o FILE.zkb] [-s SOURCE_NAME]
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

static void usage(FILE *f) {
    fprintf(f,
        "usage: zkb-cross FILE.py [-o FILE.zkb] [-s SOURCE_NAME]\n"
        "  -o FILE.zkb      output file (default: FILE.py with the extension .zkb)\n"
        "  -s SOURCE_NAME   file name recorded for tracebacks (default: FILE.py as given)\n"
        "  -h, --help       this text\n");
}

// The text arrives with an explicit length, so it is written by count and need not end in a null
// byte.
static void stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stderr);
}
static const zk_print_t stderr_print = {nullptr, stderr_strn};

// Compiles src (recorded as source_name) into out; prints the exception and returns false
// on a syntax error or any other failure.
static bool compile_file(const char *src, const char *source_name, vstr_t *out) {
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass. An exception raised anywhere in the block jumps back
    // here with a non-zero result, which skips the block and leads to the error output below, with
    // the exception object in nlr.ret_val.
    if (nlr_push(&nlr) == 0) {
        qstr src_q = qstr_from_str(src);
        qstr name_q = qstr_from_str(source_name);
        zk_reader_t reader;
        zk_reader_new_file(&reader, src_q);
        zk_lexer_t *lex = zk_lexer_new(name_q, reader);
        zk_parse_tree_t tree = zk_parse(lex, ZK_PARSE_FILE_INPUT);
        zk_module_context_t *context = m_new_obj(zk_module_context_t);
        context->module.base.type = &zk_type_module;
        context->module.globals = zk_globals_get();
        zk_compiled_module_t cm;
        cm.context = context;
        zk_compile_to_raw_code(&tree, name_q, false, &cm);
        zk_raw_code_save(&cm, out);
        // The handler lives in this stack frame, so it must be unlinked before returning; a later
        // raise would otherwise jump into a dead frame.
        nlr_pop();
        return true;
    }
    fprintf(stderr, "zkb-cross: cannot compile %s\n", src);
    zk_obj_print_exception(&stderr_print, (zk_obj_t)nlr.ret_val);
    return false;
}

// Exit status is 0 on success or help, 1 when compiling or writing fails, and 2 for bad arguments
// or when memory cannot be set up.
int main(int argc, char **argv) {
    const char *src = nullptr;
    const char *dst = nullptr;
    const char *source_name = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // The next argument is taken as the value whatever it looks like. A trailing -o or -s has
        // no value, fails the i + 1 < argc test and ends up in the unknown or incomplete option
        // branch. A lone "-" counts as a file name.
        if ((strcmp(a, "-o") == 0 || strcmp(a, "-s") == 0) && i + 1 < argc) {
            (a[1] == 'o' ? dst : source_name) = argv[++i];
        } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            usage(stdout);
            return 0;
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "zkb-cross: unknown or incomplete option %s\n", a);
            usage(stderr);
            return 2;
        } else if (src == nullptr) {
            src = a;
        } else {
            fprintf(stderr, "zkb-cross: more than one input file\n");
            usage(stderr);
            return 2;
        }
    }
    if (src == nullptr) {
        usage(stderr);
        return 2;
    }
    if (source_name == nullptr) {
        source_name = src;
    }
    // Checked before compile_file turns both names into qstrs; 255 bytes pass, 256 do not.
    if (strlen(source_name) > 255 || strlen(src) > 255) {
        fprintf(stderr, "zkb-cross: file name too long\n");
        return 2;
    }
    char default_dst[1024];
    if (dst == nullptr) {
        size_t n = strlen(src);
        // "dir/main.py" has n = 11, is cut to 8 and becomes "dir/main.zkb". A name without the
        // extension keeps its full length, so "main" gives "main.zkb", and a bare ".py" gives
        // ".py.zkb".
        if (n > 3 && strcmp(src + n - 3, ".py") == 0) {
            n -= 3;
        }
        // The 5 covers the four characters of ".zkb" and the terminating null.
        if (n + 5 > sizeof(default_dst)) {
            fprintf(stderr, "zkb-cross: file name too long\n");
            return 2;
        }
        memcpy(default_dst, src, n);
        strcpy(default_dst + n, ".zkb");
        dst = default_dst;
    }

    // The interpreter heap grows into the port heap as large sources need it.
    size_t port_size = 512u * 1024 * 1024;
    void *port_mem = mmap(nullptr, port_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (port_mem == MAP_FAILED) {
        fprintf(stderr, "zkb-cross: cannot reserve memory\n");
        return 2;
    }
    // Must come before the port_malloc calls, which take the initial 4 MiB interpreter heap and
    // the 256 KiB pystack from this region.
    port_heap_init(port_mem, port_size);
    size_t heap_size = 4u * 1024 * 1024, pystack_size = 256 * 1024;
    void *heap = port_malloc(heap_size, false);
    void *pystack = port_malloc(pystack_size, false);
    if (heap == nullptr || pystack == nullptr) {
        fprintf(stderr, "zkb-cross: cannot reserve memory\n");
        return 2;
    }
    zk_stack_ctrl_init();
    zk_stack_set_limit(512 * 1024);
    // The heap and pystack have to be in place before zk_init starts the runtime that uses them.
    gc_init(heap, (byte *)heap + heap_size);
    zk_pystack_init(pystack, (byte *)pystack + pystack_size);
    zk_init();

    vstr_t out;
    vstr_init(&out, 1024);
    bool ok = compile_file(src, source_name, &out);
    int ret = 0;
    if (ok) {
        // Opened only after a successful compile, because "wb" truncates: a syntax error leaves an
        // earlier output file intact.
        FILE *f = fopen(dst, "wb");
        if (f == nullptr) {
            fprintf(stderr, "zkb-cross: cannot write %s: %s\n", dst, strerror(errno));
            ret = 1;
        } else {
            bool written = fwrite(out.buf, 1, out.len, f) == out.len;
            // Buffered data may reach the disk only at close, so a full disk can show up here even
            // though fwrite accepted every byte.
            if (fclose(f) != 0) {
                written = false;
            }
            if (!written) {
                fprintf(stderr, "zkb-cross: cannot write %s: %s\n", dst, strerror(errno));
                // Removes the partial file so that a truncated module is not left behind for a
                // later import.
                remove(dst);
                ret = 1;
            }
        }
    } else {
        ret = 1;
    }
    gc_deinit();
    return ret;
}
