// Fuzz target: arbitrary bytes through json.loads, and a decoded value back through
// json.dumps and json.loads.
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int top;
    fuzz_env::start(&top);
    fuzz_env::run([&] {
        zk_obj_t loads = fuzz_env::module_attr(ZK_QSTR_json, ZK_QSTR_loads);
        zk_obj_t v = zk_call_function_1(loads, zk_obj_new_bytes(data, size));
        zk_obj_t text = zk_call_function_1(fuzz_env::module_attr(ZK_QSTR_json, ZK_QSTR_dumps), v);
        zk_call_function_1(loads, text);
    });
    fuzz_env::finish();
    return 0;
}
