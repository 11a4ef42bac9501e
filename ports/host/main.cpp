// The zarnik command: the interpreter core on the host. Runs a script, a -c string,
// a -m module, or the friendly REPL on the terminal.
#include "ports/host/host.h"
#include "shared/runtime/pyexec.h"
#include "shared/readline/readline.h"
#include "py/runtime.h"
#include "py/gc.h"
#include "py/compile.h"
#include "py/objlist.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TOVRIN_VERSION
#define TOVRIN_VERSION "0.1.0"
#endif

// open() on the host comes from file_host.cpp; this reference links it in.
extern const zk_obj_fun_builtin_var_t zk_vfs_open_obj;
__attribute__((used)) static const void *host_open_keep = &zk_vfs_open_obj;

static size_t heap_start_size = ZARNIK_HEAP_START_SIZE;
static size_t port_heap_size = 256 * 1024 * 1024;
static size_t pystack_size = 1024 * 1024;   // deep enough that the C-stack check (the recursion limit) comes first
static bool print_stats = false;

static void usage(FILE *f) {
    fprintf(f,
        "usage: zarnik [options] [FILE.py [arg ...] | -c CODE | -m MODULE]\n"
        "options:\n"
        "  -c CODE          run CODE\n"
        "  -m MODULE        run MODULE as __main__\n"
        "  -d               print the bytecode of everything compiled\n"
        "  -X heapsize=N    starting interpreter heap in bytes (K/M suffix allowed; default 8192)\n"
        "  -X portheap=N    port heap that the interpreter heap grows into (default 256M)\n"
        "  -X pystack=N     Python stack size (default 1M)\n"
        "  -X crlf          print line ends as CR LF, as the board's console does\n"
        "  -X stats         at exit, print the heap size reached and the bytes in use to stderr\n"
        "  --version        print the version and exit\n"
        "  -h, --help       this text\n");
}

static bool parse_size(const char *s, size_t *out) {
    char *end;
    unsigned long long v = strtoull(s, &end, 0);
    if (end == s) {
        return false;
    }
    if (*end == 'k' || *end == 'K') {
        v *= 1024;
        end++;
    } else if (*end == 'm' || *end == 'M') {
        v *= 1024 * 1024;
        end++;
    }
    if (*end != '\0' || v == 0 || v > 0x40000000ULL) {
        return false;
    }
    *out = (size_t)v;
    return true;
}

static int handle_uncaught(int ret) {
    if (ret & PYEXEC_FORCED_EXIT) {
        return ret & 0xff;
    }
    if (ret & (PYEXEC_EXCEPTION | PYEXEC_RELOAD)) {
        return 1;
    }
    return 0;
}

static void set_sys_path_first(const char *dir) {
    zk_obj_t path = ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH];
    if (path == ZK_OBJ_NULL || !zk_obj_is_type(path, &zk_type_list)) {
        return;
    }
    zk_obj_t entry = zk_obj_new_str(dir, strlen(dir));
    zk_obj_list_t *l = ZK_OBJ_TO_PTR(path);
    if (l->len > 0) {
        l->items[0] = entry;
    } else {
        zk_obj_list_append(path, entry);
    }
}

int main(int argc, char **argv) {
    int arg_i = 1;
    const char *code = NULL;
    const char *module = NULL;
    const char *file = NULL;
    for (; arg_i < argc; arg_i++) {
        const char *a = argv[arg_i];
        if (strcmp(a, "-c") == 0 || strcmp(a, "-m") == 0) {
            if (arg_i + 1 >= argc) {
                fprintf(stderr, "zarnik: option %s needs an argument\n", a);
                return 2;
            }
            (a[1] == 'c' ? code : module) = argv[++arg_i];
            arg_i++;
            break;
        } else if (strcmp(a, "-d") == 0) {
            zk_compile_show_bytecode = true;
        } else if (strcmp(a, "-X") == 0 && arg_i + 1 < argc) {
            const char *x = argv[++arg_i];
            bool ok = true;
            if (strncmp(x, "heapsize=", 9) == 0) {
                ok = parse_size(x + 9, &heap_start_size);
            } else if (strncmp(x, "portheap=", 9) == 0) {
                ok = parse_size(x + 9, &port_heap_size);
            } else if (strncmp(x, "pystack=", 8) == 0) {
                ok = parse_size(x + 8, &pystack_size);
            } else if (strcmp(x, "stats") == 0) {
                print_stats = true;
            } else if (strcmp(x, "crlf") == 0) {
                host_crlf_output = true;
            } else {
                ok = false;
            }
            if (!ok) {
                fprintf(stderr, "zarnik: bad -X option: %s\n", x);
                return 2;
            }
        } else if (strcmp(a, "--version") == 0) {
            printf("%s\n", pyexec_version_line);
            return 0;
        } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            usage(stdout);
            return 0;
        } else if (a[0] == '-' && a[1] != '\0') {
            fprintf(stderr, "zarnik: unknown option %s\n", a);
            usage(stderr);
            return 2;
        } else {
            file = a;
            arg_i++;
            break;
        }
    }
    if (file != NULL) {
        struct stat st;
        if (stat(file, &st) != 0) {
            fprintf(stderr, "zarnik: can't open file '%s': [Errno 2] No such file or directory\n", file);
            return 2;
        }
        if (S_ISDIR(st.st_mode)) {
            fprintf(stderr, "zarnik: can't run '%s': it is a directory\n", file);
            return 2;
        }
    }
    if (heap_start_size > port_heap_size / 2) {
        port_heap_size = heap_start_size * 2;
    }

    // The port heap stands for the board's free RAM; the interpreter heap and the
    // Python stack come from it.
    void *port_mem = mmap(NULL, port_heap_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (port_mem == MAP_FAILED) {
        fprintf(stderr, "zarnik: cannot reserve %u bytes of memory\n", (unsigned)port_heap_size);
        return 2;
    }
    port_heap_init(port_mem, port_heap_size);
    void *heap = port_malloc(heap_start_size, false);
    void *pystack = port_malloc(pystack_size, false);
    if (heap == NULL || pystack == NULL) {
        fprintf(stderr, "zarnik: heap too large for the port heap\n");
        return 2;
    }

    zk_stack_ctrl_init();
    struct rlimit rl;
    size_t stack_limit = 1024 * 1024;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 256 * 1024) {
        stack_limit = rl.rlim_cur - 128 * 1024;
        if (stack_limit > 32 * 1024 * 1024) {
            stack_limit = 32 * 1024 * 1024;
        }
    }
    zk_stack_set_limit(stack_limit);
    gc_init(heap, (byte *)heap + heap_start_size);
    zk_pystack_init(pystack, (byte *)pystack + pystack_size);
    zk_init();
    readline_init0();
    host_signals_init();

    // sys.argv: the script (or "-c"/"-m") and the remaining arguments.
    zk_obj_t argv_list = ZK_STATE_VM(zk_sys_argv_obj);
    if (argv_list != ZK_OBJ_NULL) {
        const char *first = file ? file : code ? "-c" : module ? module : "";
        zk_obj_list_append(argv_list, zk_obj_new_str(first, strlen(first)));
        for (int i = arg_i; i < argc; i++) {
            zk_obj_list_append(argv_list, zk_obj_new_str(argv[i], strlen(argv[i])));
        }
    }

    int ret;
    if (file != NULL) {
        // Imports come from the script's folder first.
        char dir[1024];
        const char *slash = strrchr(file, '/');
        if (slash == NULL) {
            strcpy(dir, ".");
        } else {
            size_t n = (size_t)(slash - file);
            if (n >= sizeof(dir)) {
                n = sizeof(dir) - 1;
            }
            memcpy(dir, file, n);
            dir[n == 0 ? 1 : n] = '\0';
            if (n == 0) {
                dir[0] = '/';
            }
        }
        set_sys_path_first(dir);
        ret = handle_uncaught(pyexec_file(file, NULL));
    } else if (code != NULL) {
        vstr_t vstr;
        vstr_init(&vstr, strlen(code) + 1);
        vstr_add_str(&vstr, code);
        ret = handle_uncaught(parse_compile_execute(&vstr, 1, EXEC_FLAG_SOURCE_IS_VSTR, NULL));
    } else if (module != NULL) {
        vstr_t vstr;
        vstr_init(&vstr, 64);
        vstr_printf(&vstr, "import %s\n", module);
        ret = handle_uncaught(parse_compile_execute(&vstr, 1, EXEC_FLAG_SOURCE_IS_VSTR, NULL));
    } else {
        bool interactive = isatty(STDIN_FILENO);
        host_crlf_output = true;
        host_console_init(interactive);
        ret = 0;
        for (;;) {
            int r = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
            if (r & PYEXEC_FORCED_EXIT) {
                // Ctrl-D at the prompt, or sys.exit(): leave with the exit value.
                ret = r & 0xff;
                break;
            }
        }
        host_console_deinit();
    }
    fflush(stdout);
    if (print_stats) {
        gc_info_t info;
        gc_info(&info);
        fprintf(stderr, "heap total %u used %u\n", (unsigned)info.total, (unsigned)info.used);
    }
    gc_deinit();
    return ret;
}
