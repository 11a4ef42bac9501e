/*
 * Runs Python snippets against a drive held in the flash double and hands back text that tests can
 * compare. start() brings up the interpreter, mounts the file system and stores the globals that
 * run() and result_of() rely on, so it comes first; stop() flushes the flash before tearing down.
 * disk_image() and load_partition() go to the flash memory directly, bypassing the mounted file
 * system.
 */
#include "volume_env.h"
#include "flash_double.h"
#include "interp_env.h"

#include "extmod/vfs.h"
#include "ports/analog/supervisor/internal_flash.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern const zk_obj_module_t os_module;
extern const zk_obj_module_t storage_module;

namespace drivetest {

static zk_obj_t test_open(size_t n_args, const zk_obj_t *pos_args, zk_map_t *kw_args) {
    return zk_vfs_open(n_args, pos_args, kw_args);
}
static ZK_DEFINE_CONST_FUN_OBJ_KW(test_open_obj, 1, test_open);

// Sized once and never resized, so the pointers handed to the interpreter stay valid; each start()
// reuses the same memory.
static std::vector<uint8_t> heap(512 * 1024);
static std::vector<uint8_t> pystack(16 * 1024);

bool start(bool create_allowed) {
    zktest::start_interpreter(heap.data(), heap.size(), pystack.data(), pystack.size());
    bool ok = filesystem_init(create_allowed, false);
    // As the run cycle leaves it: the host writes, Python reads.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    zk_store_global(ZK_QSTR_os, ZK_OBJ_FROM_PTR(&os_module));
    zk_store_global(ZK_QSTR_storage, ZK_OBJ_FROM_PTR(&storage_module));
    zk_store_global(ZK_QSTR_open, ZK_OBJ_FROM_PTR(&test_open_obj));
    // A failed mount is reported only here, after the globals are stored, so the interpreter is up
    // either way.
    return ok;
}

void stop() {
    supervisor_flash_flush();
    gc_sweep_all();
    zk_deinit();
}

std::string run(const std::string &src) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_lexer_t *lex = zk_lexer_new_from_str_len(ZK_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        zk_parse_tree_t tree = zk_parse(lex, ZK_PARSE_FILE_INPUT);
        zk_obj_t f = zk_compile(&tree, ZK_QSTR__lt_string_gt_, false);
        zk_call_function_0(f);
        nlr_pop();
        return "";
    }
    // Reached when an exception unwinds to nlr_push, which has already removed the handler, so
    // nlr_pop belongs to the success path only.
    vstr_t v;
    zk_print_t p;
    vstr_init_print(&v, 64, &p);
    zk_obj_print_exception(&p, (zk_obj_t)nlr.ret_val);
    std::string s(v.buf, v.len);
    return s.empty() ? "exception" : s;
}

std::string result_of(const std::string &src) {
    std::string err = run(src);
    if (!err.empty()) {
        return "ERROR: " + err;
    }
    // run() has dropped its handler by now, so the lookup needs its own: an exception from either
    // call below ends in "ERROR: no result".
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t r = zk_load_global(ZK_QSTR_result);
        size_t len;
        const char *s = zk_obj_str_get_data(r, &len);
        nlr_pop();
        return std::string(s, len);
    }
    return "ERROR: no result";
}

std::vector<uint8_t> disk_image() {
    // Straight from the flash (a host dumps the image with the board off): only the
    // partition table comes from the device, whose block 0 never touches the flash.
    std::vector<uint8_t> img(257 * 512);
    fs_user_mount_t dev = {};
    supervisor_flash_init_vfs(&dev);
    flash_read_blocks(&dev, img.data(), 0, 1);
    // Partition block k lands at byte (k + 1) * 512, so its block 0 starts at 512.
    memcpy(img.data() + 512, flashdouble::at(TOVRA_INTERNAL_FLASH_FILESYSTEM_START_ADDR), 256 * 512);
    return img;
}

void load_partition(const std::vector<uint8_t> &part) {
    // An oversized image is cut to the region; a shorter one leaves the rest of the region as it
    // was.
    memcpy(flashdouble::at(TOVRA_INTERNAL_FLASH_FILESYSTEM_START_ADDR), part.data(),
        std::min(part.size(), (size_t)TOVRA_INTERNAL_FLASH_FILESYSTEM_SIZE));
}

std::string shell(const std::string &cmd, int *status) {
    std::string out;
    // The redirection binds to the last command only: in "a; b" the stderr of a is not captured.
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    int st = pclose(p);
    // An exit code of 3 gives 3; a shell ended by a signal gives -1, the same as a failed popen.
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

std::string tmp_path(const std::string &name) {
    const char *d = getenv("DRIVE_TEST_TMP");
    std::string dir = d ? d : "/tmp";
    // The process id keeps parallel test runs apart: "a.img" in process 42 becomes
    // /tmp/drive_42_a.img by default. Nothing is created here.
    return dir + "/drive_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace drivetest

// The console of the settings reader's error reports.
void serial_write(const char *text) {
    fputs(text, stderr);
}
