// The interpreter on QEMU's Cortex-M4F machine: runs the script named on the emulator's
// command line (or the REPL on its console) with the board's heap and stack sizes.
//   qemu-system-arm -M mps2-an386 ... -semihosting-config enable=on,arg=zarnik,arg=FILE.py
// Options before the file: -X heapsize=N, -X pystack=N (bytes, K/M suffix allowed).
#include "ports/qemu/qemu.h"
#include "ports/qemu/semihost.h"
#include "shared/runtime/pyexec.h"
#include "shared/readline/readline.h"
#include "py/runtime.h"
#include "py/gc.h"
#include "py/objlist.h"
#include "extmod/modatexit.h"

#include <string.h>

extern "C" {
extern char _port_heap_start[], _port_heap_end[], _estack[], _sstack[];
}

// open() comes from file_qemu.cpp; this reference links it in.
extern const zk_obj_fun_builtin_var_t zk_vfs_open_obj;
__attribute__((used)) static const void *qemu_open_keep = &zk_vfs_open_obj;

// Room left below the stack check for the calls that do not check (raising, printing
// the traceback).
static constexpr size_t STACK_MARGIN = 3072;
static constexpr int MAX_ARGS = 32;

static char cmdline[1024];

// Splits the command line at spaces (the emulator joins its arguments with one).
static int split_args(char *line, char **argv) {
    int argc = 0;
    for (char *p = line; *p != '\0' && argc < MAX_ARGS;) {
        while (*p == ' ') {
            p++;
        }
        if (*p == '\0') {
            break;
        }
        argv[argc++] = p;
        while (*p != '\0' && *p != ' ') {
            p++;
        }
        if (*p == ' ') {
            *p++ = '\0';
        }
    }
    return argc;
}

static bool parse_size(const char *s, size_t *out) {
    size_t v = 0;
    if (*s < '0' || *s > '9') {
        return false;
    }
    for (; *s >= '0' && *s <= '9'; s++) {
        if (v > 0x10000000) {
            return false;
        }
        v = v * 10 + (size_t)(*s - '0');
    }
    if (*s == 'k' || *s == 'K') {
        v *= 1024;
        s++;
    } else if (*s == 'm' || *s == 'M') {
        v *= 1024 * 1024;
        s++;
    }
    if (*s != '\0' || v < 1024 || v > 0x10000000) {
        return false;
    }
    *out = v;
    return true;
}

static void set_sys_path_first(const char *dir, size_t len) {
    zk_obj_t path = ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH];
    if (path == ZK_OBJ_NULL || !zk_obj_is_type(path, &zk_type_list)) {
        return;
    }
    zk_obj_t entry = zk_obj_new_str(dir, len);
    zk_obj_list_t *l = ZK_OBJ_TO_PTR(path);
    if (l->len > 0) {
        l->items[0] = entry;
    } else {
        zk_obj_list_append(path, entry);
    }
}

static void say(const char *s) {
    qemu_console_write(s, strlen(s));
}

int main(void) {
    // The collector scans the stack up to its top, which the linker placed.
    zk_stack_set_top(_estack);
    zk_stack_set_limit((size_t)(_estack - _sstack) - STACK_MARGIN);

    char *argv[MAX_ARGS];
    semi_cmdline(cmdline, sizeof(cmdline));
    int argc = split_args(cmdline, argv);
    size_t heap_size = ZARNIK_HEAP_START_SIZE;
    size_t pystack_size = ZARNIK_PYSTACK_SIZE;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *x = i + 1 < argc ? argv[i + 1] : "";
        bool ok = strcmp(argv[i], "-X") == 0;
        if (ok && strncmp(x, "heapsize=", 9) == 0) {
            ok = parse_size(x + 9, &heap_size);
        } else if (ok && strncmp(x, "pystack=", 8) == 0) {
            ok = parse_size(x + 8, &pystack_size);
        } else if (ok && strncmp(x, "portheap=", 9) == 0) {
            ok = true;   // the port heap is the machine's free RAM
        } else {
            ok = false;
        }
        if (!ok) {
            say("zarnik: bad option (use -X heapsize=N or -X pystack=N)\n");
            return 2;
        }
        i++;
    }

    port_heap_init(_port_heap_start, (size_t)(_port_heap_end - _port_heap_start));
    void *heap = port_malloc(heap_size, false);
    void *pystack = port_malloc(pystack_size, false);
    if (heap == NULL || pystack == NULL) {
        say("zarnik: heap too large for the port heap\n");
        return 2;
    }
    gc_init(heap, (byte *)heap + heap_size);
    zk_pystack_init(pystack, (byte *)pystack + pystack_size);
    zk_init();
    readline_init0();
    readline_plain_input = true;

    zk_obj_t argv_list = ZK_STATE_VM(zk_sys_argv_obj);
    for (int a = i; a < argc && argv_list != ZK_OBJ_NULL; a++) {
        zk_obj_list_append(argv_list, zk_obj_new_str(argv[a], strlen(argv[a])));
    }

    int ret = 0;
    if (i < argc) {
        const char *file = argv[i];
        // Imports come from the script's folder first.
        const char *slash = strrchr(file, '/');
        if (slash != NULL) {
            set_sys_path_first(file, slash == file ? 1 : (size_t)(slash - file));
        }
        int r = pyexec_file(file, NULL);
        if (r & PYEXEC_FORCED_EXIT) {
            ret = r & 0xff;
        } else if (r & (PYEXEC_EXCEPTION | PYEXEC_RELOAD)) {
            ret = 1;
        }
    } else {
        for (;;) {
            int r = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
            if (r & PYEXEC_FORCED_EXIT) {
                ret = r & 0xff;
                break;
            }
        }
    }
    atexit_run_all(NULL);
    zk_deinit();
    gc_deinit();
    return ret;
}
