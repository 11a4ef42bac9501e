// Fuzz target: the regex compiler and matcher. The first byte gives the pattern length,
// the pattern follows, the rest is the subject; the pattern runs through compile, search,
// match, split and sub on a bytes subject.
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t plen = data[0];
    data++;
    size--;
    if (plen > size) {
        plen = size;
    }
    int top;
    fuzz_env::start(&top);
    fuzz_env::run([&] {
        zk_obj_t pat = zk_obj_new_bytes(data, plen);
        zk_obj_t subject = zk_obj_new_bytes(data + plen, size - plen);
        zk_obj_t re = zk_call_function_1(fuzz_env::module_attr(ZK_QSTR_re, ZK_QSTR_compile), pat);
        zk_obj_t m = zk_call_function_1(zk_load_attr(re, ZK_QSTR_search), subject);
        if (m != zk_const_none) {
            zk_call_function_0(zk_load_attr(m, ZK_QSTR_groups));
            zk_call_function_0(zk_load_attr(m, ZK_QSTR_span));
        }
        zk_call_function_1(zk_load_attr(re, ZK_QSTR_match), subject);
        fuzz_env::run([&] { zk_call_function_1(zk_load_attr(re, ZK_QSTR_split), subject); });
        zk_obj_t args[2] = {zk_obj_new_bytes((const byte *)"<\\1\\g<0>>", 9), subject};
        zk_call_function_n_kw(zk_load_attr(re, ZK_QSTR_sub), 2, 0, args);
    });
    fuzz_env::finish();
    return 0;
}
