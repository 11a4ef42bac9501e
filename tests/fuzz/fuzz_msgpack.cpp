// Fuzz target: arbitrary bytes through msgpack.unpack from a BytesIO, and a decoded value
// back through msgpack.pack and unpack.
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int top;
    fuzz_env::start(&top);
    fuzz_env::run([&] {
        zk_obj_t unpack = fuzz_env::module_attr(ZK_QSTR_msgpack, ZK_QSTR_unpack);
        zk_obj_t src = zk_obj_new_bytes(data, size);
        zk_obj_t in = zk_call_function_1(ZK_OBJ_FROM_PTR(&zk_type_bytesio), src);
        zk_obj_t v = zk_call_function_1(unpack, in);
        zk_obj_t out = zk_call_function_0(ZK_OBJ_FROM_PTR(&zk_type_bytesio));
        zk_call_function_2(fuzz_env::module_attr(ZK_QSTR_msgpack, ZK_QSTR_pack), v, out);
        zk_obj_t seek[3];
        zk_load_method(out, ZK_QSTR_seek, seek);
        seek[2] = ZK_OBJ_NEW_SMALL_INT(0);
        zk_call_method_n_kw(1, 0, seek);
        zk_call_function_1(unpack, out);
    });
    fuzz_env::finish();
    return 0;
}
