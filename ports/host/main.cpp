// The zarnik command: the interpreter core on the host. Runs a script, a -c string,
// a -m module, or the friendly REPL on the terminal.
#include "ports/host/host.h"
#include "shared/runtime/pyexec.h"
#include "shared/readline/readline.h"
#include "py/runtime.h"
#include "py/gc.h"
#include "py/compile.h"
#include "py/objlist.h"
#include "extmod/modatexit.h"

#include <errno.h>
#include <fcntl.h>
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

// Sizes for -X: a decimal or 0x number with an optional K or M suffix, at least min
// and at most 1 GiB.
static bool parse_size(const char *s, size_t min, size_t *out) {
    if (*s < '0' || *s > '9') {
        return false;   // also refuses the sign strtoull would accept
    }
    char *end;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 0);
    if (end == s || errno == ERANGE) {
        return false;
    }
    unsigned long long scale = 1;
    if (*end == 'k' || *end == 'K') {
        scale = 1024;
        end++;
    } else if (*end == 'm' || *end == 'M') {
        scale = 1024 * 1024;
        end++;
    }
    const unsigned long long max = 0x40000000ULL;
    if (*end != '\0' || v > max / scale || v * scale < min) {
        return false;
    }
    *out = (size_t)(v * scale);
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

// Refuses, with the reason, a script that cannot be opened or is not a regular file.
static bool check_source_file(const char *file) {
    struct stat st;
    int fd = open(file, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "zarnik: can't open file '%s': [Errno %d] %s\n", file, errno, strerror(errno));
        return false;
    }
    bool ok = fstat(fd, &st) == 0;
    close(fd);
    if (!ok || S_ISDIR(st.st_mode)) {
        fprintf(stderr, "zarnik: can't run '%s': it is a directory\n", file);
        return false;
    }
    return true;
}

// Source text must be UTF-8 without NUL bytes (text objects rely on it). Scans the file
// in pieces; returns NULL when it is fine, else the reason, with *line_out the line.
static const char *scan_source_file(const char *file, size_t *line_out) {
    FILE *f = fopen(file, "rb");
    if (f == NULL) {
        return NULL;   // reported by the run itself
    }
    static byte buf[65536];
    size_t line = 1;
    int need = 0;        // continuation bytes still expected
    size_t n;
    const char *why = NULL;
    while (why == NULL && (n = fread(buf, 1, sizeof(buf), f)) > 0) {
        for (size_t i = 0; i < n; i++) {
            byte b = buf[i];
            if (need > 0) {
                if ((b & 0xc0) != 0x80) {
                    why = "invalid UTF-8 in source";
                    break;
                }
                need--;
                continue;
            }
            if (b == '\n') {
                line++;
            } else if (b == 0) {
                why = "source code cannot contain null bytes";
                break;
            } else if (b >= 0x80) {
                if (b >= 0xc2 && b <= 0xdf) {
                    need = 1;
                } else if (b >= 0xe0 && b <= 0xef) {
                    need = 2;
                } else if (b >= 0xf0 && b <= 0xf4) {
                    need = 3;
                } else {
                    why = "invalid UTF-8 in source";
                    break;
                }
            }
        }
    }
    if (why == NULL && need > 0) {
        why = "invalid UTF-8 in source";
    }
    fclose(f);
    *line_out = line;
    return why;
}

// Finds the file that runs module name (dotted) as __main__: NAME.py, or a package's
// __main__.py, along sys.path. Returns false if there is none.
static bool find_module_file(const char *name, vstr_t *out, bool *is_package) {
    zk_obj_t path = ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH];
    size_t n = 0;
    zk_obj_t *items = NULL;
    if (path != ZK_OBJ_NULL && zk_obj_is_type(path, &zk_type_list)) {
        zk_obj_get_array(path, &n, &items);
    }
    for (size_t i = 0; i < n; i++) {
        if (!zk_obj_is_str(items[i])) {
            continue;
        }
        size_t len;
        const char *dir = zk_obj_str_get_data(items[i], &len);
        for (int kind = 0; kind < 2; kind++) {
            vstr_reset(out);
            if (len > 0) {
                vstr_add_strn(out, dir, len);
                vstr_add_byte(out, '/');
            }
            for (const char *c = name; *c; c++) {
                vstr_add_byte(out, *c == '.' ? '/' : *c);
            }
            vstr_add_str(out, kind == 0 ? ".py" : "/__main__.py");
            struct stat st;
            if (stat(vstr_null_terminated_str(out), &st) == 0 && S_ISREG(st.st_mode)) {
                *is_package = kind == 1;
                return true;
            }
        }
    }
    return false;
}

// A module name for -m: identifiers separated by single dots.
static bool valid_module_name(const char *name) {
    bool start = true;
    for (const char *c = name; *c; c++) {
        if (*c == '.') {
            if (start) {
                return false;
            }
            start = true;
        } else if (*c == '_' || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (!start && *c >= '0' && *c <= '9')) {
            start = false;
        } else {
            return false;
        }
    }
    return !start;
}

// Replaces sys.argv[0] (the name the program was started by).
static void set_argv0(const char *s) {
    zk_obj_t argv_list = ZK_STATE_VM(zk_sys_argv_obj);
    if (argv_list != ZK_OBJ_NULL) {
        zk_obj_list_t *l = (zk_obj_list_t *)ZK_OBJ_TO_PTR(argv_list);
        if (l->len > 0) {
            l->items[0] = zk_obj_new_str(s, strlen(s));
        }
    }
}

// Reads all of standard input (a script piped in, or "-").
static bool read_all_stdin(vstr_t *out) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        vstr_add_strn(out, buf, (size_t)n);
    }
}

// Piped input that starts with a console control byte (Ctrl-A raw REPL, Ctrl-B, Ctrl-C,
// Ctrl-E paste mode) comes from a host tool speaking to the console, not a program:
// no Python source starts with one. The byte read to tell is handed on either way.
static int piped_first_byte = -1;

static bool piped_console_session(void) {
    byte c;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
        return false;
    }
    if (c == 0x01 || c == 0x02 || c == 0x03 || c == 0x05) {
        host_console_pushback(c);
        return true;
    }
    piped_first_byte = c;
    return false;
}

static int run_vstr_as_file(vstr_t *src) {
    return handle_uncaught(parse_compile_execute(src, ZK_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_VSTR, NULL));
}

// The board's RAM: the port heap, from which each interpreter takes its heap and stack.
static void *host_port_mem;

// Starts a fresh interpreter over a fresh port heap (nothing of an earlier run survives).
static bool interpreter_start(void) {
    port_heap_init(host_port_mem, port_heap_size);
    void *heap = port_malloc(heap_start_size, false);
    void *pystack = port_malloc(pystack_size, false);
    if (heap == NULL || pystack == NULL) {
        return false;
    }
    gc_init(heap, (byte *)heap + heap_start_size);
    zk_pystack_init(pystack, (byte *)pystack + pystack_size);
    zk_init();
    readline_init0();
    return true;
}

static void interpreter_stop(void) {
    zk_deinit();
    gc_deinit();
    atexit_reset();
}

static void set_argv(const char *first, int n, char **rest) {
    zk_obj_t argv_list = ZK_STATE_VM(zk_sys_argv_obj);
    if (argv_list != ZK_OBJ_NULL) {
        zk_obj_list_append(argv_list, zk_obj_new_str(first, strlen(first)));
        for (int i = 0; i < n; i++) {
            zk_obj_list_append(argv_list, zk_obj_new_str(rest[i], strlen(rest[i])));
        }
    }
}

int main(int argc, char **argv) {
    int arg_i = 1;
    const char *code = NULL;
    const char *module = NULL;
    const char *file = NULL;
    bool from_stdin = false;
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
        } else if (strcmp(a, "-X") == 0) {
            if (arg_i + 1 >= argc) {
                fprintf(stderr, "zarnik: option -X needs an argument\n");
                return 2;
            }
            const char *x = argv[++arg_i];
            bool ok = true;
            if (strncmp(x, "heapsize=", 9) == 0) {
                ok = parse_size(x + 9, 1024, &heap_start_size);
            } else if (strncmp(x, "portheap=", 9) == 0) {
                ok = parse_size(x + 9, 64 * 1024, &port_heap_size);
            } else if (strncmp(x, "pystack=", 8) == 0) {
                ok = parse_size(x + 8, 1024, &pystack_size);
            } else if (strcmp(x, "stats") == 0) {
                print_stats = true;
            } else if (strcmp(x, "crlf") == 0) {
                host_crlf_output = true;
            } else {
                ok = false;
            }
            if (!ok) {
                fprintf(stderr, "zarnik: bad -X option: %s (sizes: heapsize and pystack 1K..1G, portheap 64K..1G)\n", x);
                return 2;
            }
        } else if (strcmp(a, "--version") == 0) {
            printf("%s\n", pyexec_version_line);
            return 0;
        } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            usage(stdout);
            return 0;
        } else if (strcmp(a, "-") == 0) {
            from_stdin = true;
            arg_i++;
            break;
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
    if (file != NULL && !check_source_file(file)) {
        return 2;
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
    host_port_mem = port_mem;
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
    if (!interpreter_start()) {
        fprintf(stderr, "zarnik: heap too large for the port heap\n");
        return 2;
    }
    host_signals_init();

    // sys.argv: the script (or "-c"/"-m") and the remaining arguments.
    const char *first = file ? file : code ? "-c" : module ? module : "";
    set_argv(first, argc - arg_i, argv + arg_i);

    int ret;
    readline_plain_input = true;   // input() without an editing terminal
    if (file != NULL) {
        size_t bad_line = 0;
        struct stat st;
        // A pipe (zarnik <(...)) can be read only once: only regular files are scanned.
        const char *why = stat(file, &st) == 0 && S_ISREG(st.st_mode) ? scan_source_file(file, &bad_line) : NULL;
        if (why != NULL) {
            // Reported in the form of any other syntax error.
            printf("Traceback (most recent call last):\n  File \"%s\", line %u\nSyntaxError: %s\n", file, (unsigned)bad_line, why);
            fflush(stdout);
            return 1;
        }
        // Imports come from the script's folder first, named absolutely so that they
        // still work after the program changes the current folder.
        const char *slash = strrchr(file, '/');
        vstr_t dir;
        vstr_init(&dir, 64);
        if (slash == NULL) {
            vstr_add_str(&dir, ".");
        } else if (slash == file) {
            vstr_add_str(&dir, "/");
        } else {
            vstr_add_strn(&dir, file, (size_t)(slash - file));
        }
        char *abs_dir = realpath(vstr_null_terminated_str(&dir), NULL);
        set_sys_path_first(abs_dir != NULL ? abs_dir : vstr_null_terminated_str(&dir));
        free(abs_dir);
        ret = handle_uncaught(pyexec_file(file, NULL));
    } else if (code != NULL) {
        vstr_t vstr;
        vstr_init(&vstr, strlen(code) + 1);
        vstr_add_str(&vstr, code);
        ret = run_vstr_as_file(&vstr);
    } else if (module != NULL) {
        vstr_t path;
        vstr_init(&path, 64);
        bool is_package = false;
        if (!valid_module_name(module)) {
            fprintf(stderr, "zarnik: bad module name '%s'\n", module);
            ret = 1;
        } else if (!find_module_file(module, &path, &is_package)) {
            fprintf(stderr, "zarnik: No module named %s\n", module);
            ret = 1;
        } else {
            set_argv0(vstr_null_terminated_str(&path));
            ret = 0;
            // The enclosing package (or the package itself, for its __main__) is imported
            // first, as for any import of a sub-module.
            const char *dot = strrchr(module, '.');
            size_t pkg_len = is_package ? strlen(module) : dot != NULL ? (size_t)(dot - module) : 0;
            if (pkg_len > 0) {
                vstr_t imp;
                vstr_init(&imp, 64);
                vstr_add_str(&imp, "import ");
                vstr_add_strn(&imp, module, pkg_len);
                vstr_add_byte(&imp, '\n');
                ret = run_vstr_as_file(&imp);
            }
            if (ret == 0) {
                ret = handle_uncaught(pyexec_file(vstr_null_terminated_str(&path), NULL));
            }
        }
    } else if (from_stdin || (!isatty(STDIN_FILENO) && !piped_console_session())) {
        // Not a terminal: the input is a program, as when it is piped into python3.
        vstr_t src;
        vstr_init(&src, 1024);
        if (piped_first_byte >= 0) {
            vstr_add_byte(&src, (byte)piped_first_byte);
        }
        if (!read_all_stdin(&src)) {
            fprintf(stderr, "zarnik: can't read standard input: %s\n", strerror(errno));
            ret = 2;
        } else {
            ret = run_vstr_as_file(&src);
        }
    } else {
        host_crlf_output = true;
        host_console_init(true);
        // A host tool's piped session gets the console's own line handling (control bytes).
        readline_plain_input = !host_console_is_raw() && isatty(STDIN_FILENO);
        ret = 0;
        for (;;) {
            int r = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
            if ((r & PYEXEC_FORCED_EXIT) && pyexec_mode_kind == PYEXEC_MODE_RAW_REPL && !host_console_at_eof()) {
                // A soft reboot, as on the board: a fresh interpreter, and a host tool
                // driving the raw REPL gets its prompt back.
                atexit_run_all(NULL);
                interpreter_stop();
                zk_hal_stdout_tx_str("soft reboot\r\n");
                if (!interpreter_start()) {
                    ret = 2;
                    break;
                }
                set_argv("", 0, NULL);
                continue;
            }
            if (r & PYEXEC_FORCED_EXIT) {
                // Ctrl-D at the prompt, or sys.exit(): leave with the exit value.
                ret = r & 0xff;
                break;
            }
        }
        host_console_deinit();
    }
    // Callbacks registered with atexit run when the program ends, however it ended.
    atexit_run_all(NULL);
    fflush(stdout);
    if (print_stats) {
        gc_info_t info;
        gc_info(&info);
        fprintf(stderr, "heap total %u used %u\n", (unsigned)info.total, (unsigned)info.used);
    }
    gc_deinit();
    return ret;
}
