// The .zkb loader: header rejections with their messages, the compile-save-load round trip,
// and damaged images (every truncation, single-byte corruption, crafted bad indexes), which
// must give a clear exception and never a crash.
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <vector>
extern "C++" {
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
}

namespace {

// Images come from two sources: compile_image() compiles Python source and saves it, while image()
// joins hand-written bytes with a block from raw_code() or raw_code_cells(). load() reports the
// outcome as text, empty for success or "Type: message" for an exception, and run() goes on to
// execute the module body and gives the repr of its global r. The tests mostly compare these
// strings. The helpers need the interpreter that SetUp builds anew for each test.
alignas(16) unsigned char port_heap_mem[4 * 1024 * 1024];
constexpr size_t kHeapSize = 1024 * 1024;
using Bytes = std::vector<uint8_t>;

// pthread_attr_getstack gives the lowest address of the thread's stack and its size, so their sum
// is the end from which a downward-growing stack starts. SetUp's stack limit is counted from
// there.
char *real_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return (char *)addr + size;
}

void string_sink(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

std::string str_of(zk_obj_t o, zk_print_kind_t kind = PRINT_STR) {
    std::string out;
    zk_print_t print = {&out, string_sink};
    zk_obj_print_helper(&print, o, kind);
    return out;
}

class ZkbLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first: it removes what an earlier test left in the global state, and done later it
        // would erase what the init calls below store.
        memset(&zk_state_ctx, 0, sizeof(zk_state_ctx));
        zk_stack_set_top(real_stack_top());
        zk_stack_set_limit(1024 * 1024);
        port_heap_init(port_heap_mem, sizeof(port_heap_mem));
        heap = port_malloc(kHeapSize, false);
        pystack = port_malloc(16 * 1024, false);
        ASSERT_NE(heap, nullptr);
        zk_pystack_init(pystack, (char *)pystack + 16 * 1024);
        gc_init(heap, (char *)heap + kHeapSize);
        // Runs last, once the Python stack and the collected heap are in place.
        zk_init();
    }
    void TearDown() override {
        zk_deinit();
        gc_deinit();
        port_free(pystack);
        port_free(heap);
    }
    void *heap = nullptr;
    void *pystack = nullptr;

    // The context lives on the collected heap, so the interpreter must be running. Each has its
    // own empty globals dict, which keeps a name set by one loaded module from showing up in
    // another.
    zk_module_context_t *new_context() {
        zk_module_context_t *ctx = m_new_obj(zk_module_context_t);
        ctx->module.base.type = &zk_type_module;
        ctx->module.globals = (zk_obj_dict_t *)ZK_OBJ_TO_PTR(zk_obj_new_dict(0));
        return ctx;
    }

    // Compiles src and returns the .zkb image of it.
    Bytes compile_image(const char *src) {
        Bytes out;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zk_lexer_t *lex = zk_lexer_new_from_str_len(ZK_QSTR__lt_string_gt_, src, strlen(src), 0);
            zk_parse_tree_t tree = zk_parse(lex, ZK_PARSE_FILE_INPUT);
            zk_compiled_module_t cm;
            cm.context = new_context();
            zk_compile_to_raw_code(&tree, ZK_QSTR__lt_string_gt_, false, &cm);
            vstr_t v;
            vstr_init(&v, 64);
            zk_raw_code_save(&cm, &v);
            // Copied into a vector because v is released right below; the image then no longer
            // depends on the Python heap.
            out.assign((uint8_t *)v.buf, (uint8_t *)v.buf + v.len);
            vstr_clear(&v);
            nlr_pop();
        } else {
            // ADD_FAILURE does not leave the function, so an empty image is returned; callers
            // assert that it is not empty before loading it.
            ADD_FAILURE() << "compile failed: " << str_of((zk_obj_t)nlr.ret_val);
        }
        return out;
    }

    // Loads img; returns "" on success (cm filled) or "Type: message" of the exception.
    std::string load(const Bytes &img, zk_compiled_module_t *cm_out = nullptr) {
        zk_compiled_module_t cm;
        cm.context = new_context();
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zk_raw_code_load_mem(img.data(), img.size(), &cm);
            nlr_pop();
            // The caller's struct is filled on success only, so the returned text has to be
            // checked before the struct is used.
            if (cm_out != nullptr) {
                *cm_out = cm;
            }
            return "";
        }
        zk_obj_t exc = (zk_obj_t)nlr.ret_val;
        return std::string(qstr_str(zk_obj_get_type_qstr(exc))) + ": " + str_of(exc);
    }

    // Loads img and runs its module body; returns the str() of global `r`.
    std::string run(const Bytes &img) {
        zk_compiled_module_t cm;
        std::string err = load(img, &cm);
        if (!err.empty()) {
            return err;
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zk_obj_dict_t *old_g = zk_globals_get(), *old_l = zk_locals_get();
            // The module body stores its names in the current globals and locals, so both must
            // point to the module's dict during the call.
            zk_globals_set(cm.context->module.globals);
            zk_locals_set(cm.context->module.globals);
            zk_call_function_0(zk_make_function_from_proto_fun(cm.rc, cm.context, nullptr));
            zk_globals_set(old_g);
            zk_locals_set(old_l);
            // The lookup is still under the handler: a module that never sets r raises here and
            // gives "raised: ..." just like a failing body. The hand-made images rely on this as
            // the sign that they ran to their end. The value is printed as repr, so a string
            // result keeps its quotes.
            zk_obj_t r = zk_obj_dict_get(ZK_OBJ_FROM_PTR(cm.context->module.globals), ZK_OBJ_NEW_QSTR(qstr_from_str("r")));
            std::string s = str_of(r, PRINT_REPR);
            nlr_pop();
            return s;
        }
        return "raised: " + str_of((zk_obj_t)nlr.ret_val);
    }
};

const char kIncompatible[] = "ValueError: incompatible .zkb file";

// A hand-made image: header, the qstr table [<string>, <module>] (static numbers where
// possible), objects, then the given raw-code bytes.
Bytes image(const Bytes &objs, size_t n_obj, const Bytes &raw_code) {
    // The last two bytes are the counts of qstrs and objects. A count is a var-uint, in which a
    // set top bit means that more bytes follow, so n_obj must stay below 128 here.
    Bytes b = {'T', 6, 0, 31, 2, (uint8_t)n_obj};
    // Each name starts with twice its length, 2 * 8 = 16 for the eight characters, with the low
    // bit clear for text that is spelled out, and ends with a zero byte. Code operands then refer
    // to <string> as 0 and <module> as 1.
    Bytes q = {(uint8_t)(2 * 8), '<', 's', 't', 'r', 'i', 'n', 'g', '>', 0,
               (uint8_t)(2 * 8), '<', 'm', 'o', 'd', 'u', 'l', 'e', '>', 0};
    b.insert(b.end(), q.begin(), q.end());
    b.insert(b.end(), objs.begin(), objs.end());
    b.insert(b.end(), raw_code.begin(), raw_code.end());
    return b;
}

// A childless raw code with the given code bytes: n_state 4, info = name index 1 only.
Bytes raw_code(const Bytes &code, const Bytes &sig = {0x18}) {
    Bytes block = sig;
    block.push_back(0x02);
    block.push_back(0x01);
    block.insert(block.end(), code.begin(), code.end());
    Bytes b;
    // The length sits above three kind bits, all zero here for bytecode without children. It is
    // written as a var-uint with the high part first: 2 code bytes make a block of 5 and the
    // single byte 0x28; 13 make a block of 16, so 128 is written as 0x81 0x00. Two bytes are
    // enough while the block is shorter than 2048.
    size_t kind_len = block.size() << 3;
    if (kind_len >= 0x80) {
        b.push_back((uint8_t)(0x80 | (kind_len >> 7)));
    }
    b.push_back((uint8_t)(kind_len & 0x7f));
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

TEST_F(ZkbLoader, HeaderRejections) {
    // No image is longer than four bytes, so each has to be refused on its header alone. The
    // messages also fix the order of the checks: a first byte 'Z' is recognised even with nothing
    // after it, and a wrong width wins over native code.
    const struct {
        Bytes img;
        const char *want;
    } cases[] = {
        {{'Z', 6, 0, 31}, "ValueError: Zarnik .zkb file; use Tovrin zkb-cross"},
        {{'Z'}, "ValueError: Zarnik .zkb file; use Tovrin zkb-cross"},
        {{'M', 6, 0, 31}, kIncompatible},
        {{}, kIncompatible},
        {{'T', 5, 0, 31}, kIncompatible},
        {{'T', 7, 0, 31}, kIncompatible},
        {{'T', 6, 0x04, 31}, kIncompatible},                              // native arch, sub-version 0
        {{'T', 6, 0x07, 31}, "ValueError: native code in .zkb unsupported"}, // native arch, sub-version 3
        {{'T', 6, 0x83, 31}, "ValueError: native code in .zkb unsupported"}, // arch bit 7
        {{'T', 6, 0x07, 32}, kIncompatible},                              // width checked before native
        {{'T', 6, 0x00, 32}, kIncompatible},
        {{'T', 6, 0x40, 31}, kIncompatible},                              // architecture flags follow
        {{'T', 6, 0x00}, kIncompatible},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(load(c.img), c.want) << "image of " << c.img.size() << " bytes";
    }
}

TEST_F(ZkbLoader, RoundTripRunsLikeSource) {
    // The sources cover the constant kinds, argument forms, generators, coroutines, closures and
    // handlers. In the argument case a = 1, b = 9, c = 3, and args and kw hold one item each, so r
    // = 1 + 9 + 3 + 1 + 1 = 15. The last loop appends the multiples of 7 below 300, from 0 to 294,
    // which makes 43.
    const struct {
        const char *src;
        const char *want;
    } cases[] = {
        {"r = 1", "1"},
        {"r = (1.5, 0.1, -0.0, 1e30, 2j, b'', b'xy', 'h\\u00e9', 12345678901234567890, -2**70, ...)",
         "(1.5, 0.1, -0.0, 1e+30, 2j, b'', b'xy', 'h\u00e9', 12345678901234567890, -1180591620717411303424, Ellipsis)"},
        {"def f(a, b=2, *args, c, **kw):\n    return a + b + c + len(args) + len(kw)\nr = f(1, 9, 9, c=3, d=4)", "15"},
        {"def g():\n    yield 1\n    yield from (2, 3)\nr = list(g())", "[1, 2, 3]"},
        {"async def co():\n    return 5\ntry:\n    co().send(None)\nexcept StopIteration as e:\n    r = e.value", "5"},
        {"def o():\n    v = 7\n    def i():\n        return v * 2\n    return i\nr = o()()", "14"},
        {"class A:\n    def m(self):\n        return {k: k * k for k in range(3)}\nr = A().m()", "{0: 0, 1: 1, 2: 4}"},
        {"r = []\nfor i in range(300):\n    try:\n        if i % 7 == 0:\n            raise ValueError(i)\n    except ValueError:\n        r.append(i)\n    finally:\n        pass\nr = len(r)", "43"},
    };
    for (const auto &c : cases) {
        Bytes img = compile_image(c.src);
        ASSERT_FALSE(img.empty());
        EXPECT_EQ(run(img), c.want) << c.src;
    }
}

// A childless raw code with an explicit signature and cell list (info = name index 1).
Bytes raw_code_cells(const Bytes &code, const Bytes &sig, const Bytes &cells) {
    Bytes block = sig;
    // Only the low bit of the cell count is stored, so cells may hold at most one entry. With
    // cells {0} the bytes after the signature are 0x03, 0x01, 0x00: the sizes, the name index and
    // the slot that holds a cell.
    block.push_back((uint8_t)(0x02 | (cells.size() & 1)));   // n_info 1; n_cell 0 or 1
    block.push_back(0x01);
    block.insert(block.end(), cells.begin(), cells.end());
    block.insert(block.end(), code.begin(), code.end());
    Bytes b;
    size_t kind_len = block.size() << 3;
    if (kind_len >= 0x80) {
        b.push_back((uint8_t)(0x80 | (kind_len >> 7)));
    }
    b.push_back((uint8_t)(kind_len & 0x7f));
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

// Well-formed images whose code would misuse the frame when run: each is rejected at load
// time, and the near-identical safe variant next to it loads and runs.
TEST_F(ZkbLoader, VerifierRejectsHostileCode) {
    // Signatures: n_state 4 with no handler block (0x18) or one (0x1c); n_state 2 (0x08).
    const Bytes s4 = {0x18}, s4e = {0x1c}, s2 = {0x08};
    const uint8_t N = ZK_BC_LOAD_CONST_NONE, P = ZK_BC_POP_TOP, R = ZK_BC_RETURN_VALUE;
    // Locals and the value stack share n_state: with 0x08 there are two slots, so local 0 plus two
    // pushed values need three and are refused. 0x28 follows the same pattern and gives six slots.
    // One-byte signed jumps are biased by 0x40 and count from the next instruction: 0x41 in the
    // instruction at offsets 1 and 2 leads to 3 + 1 = 4. SETUP_EXCEPT and SETUP_FINALLY take a
    // plain forward distance, so operand 2 at the start leads to 2 + 2 = 4.
    const struct {
        const char *what;
        Bytes bad;
        Bytes good;
    } cases[] = {
        {"value stack past n_state",
         image({}, 0, raw_code({N, N, N, N, N, P, P, P, P, R}, s4)),
         image({}, 0, raw_code({N, N, N, N, P, P, P, R}, s4))},
        {"stack and locals past n_state",
         image({}, 0, raw_code({N, ZK_BC_STORE_FAST_MULTI + 0, N, N, R}, s2)),
         image({}, 0, raw_code({N, ZK_BC_STORE_FAST_MULTI + 0, N, R}, s2))},
        {"pop from the empty stack",
         image({}, 0, raw_code({P, N, R}, s4)),
         image({}, 0, raw_code({N, P, N, R}, s4))},
        {"binary op with one operand",
         image({}, 0, raw_code({N, ZK_BC_BINARY_OP_MULTI + ZK_BINARY_OP_ADD, R}, s4)),
         image({}, 0, raw_code({ZK_BC_LOAD_CONST_SMALL_INT_MULTI + 17, ZK_BC_LOAD_CONST_SMALL_INT_MULTI + 17, ZK_BC_BINARY_OP_MULTI + ZK_BINARY_OP_ADD, R}, s4))},
        // SETUP_EXCEPT to offset 4: the handler pops the exception and returns None.
        {"handler block beyond n_exc_stack",
         image({}, 0, raw_code({ZK_BC_SETUP_EXCEPT, 2, N, R, P, N, R}, s4)),
         image({}, 0, raw_code({ZK_BC_SETUP_EXCEPT, 2, N, R, P, N, R}, s4e))},
        // Outer handler at offset 9, inner at 6; the good variant declares two blocks.
        {"two nested blocks with room for one",
         image({}, 0, raw_code({ZK_BC_SETUP_EXCEPT, 7, ZK_BC_SETUP_EXCEPT, 2, N, R, P, N, R, P, N, R}, s4e)),
         image({}, 0, raw_code({ZK_BC_SETUP_EXCEPT, 7, ZK_BC_SETUP_EXCEPT, 2, N, R, P, N, R, P, N, R}, {0x98, 0x02}))},
        // POP_JUMP_IF_FALSE to offset 4 meets the fall-through path one value higher.
        {"paths meet with different depths",
         image({}, 0, raw_code({ZK_BC_LOAD_CONST_TRUE, ZK_BC_POP_JUMP_IF_FALSE, 0x41, N, N, R}, s4)),
         image({}, 0, raw_code({ZK_BC_LOAD_CONST_TRUE, ZK_BC_POP_JUMP_IF_FALSE, 0x42, ZK_BC_LOAD_CONST_NONE, ZK_BC_POP_TOP, N, R}, s4))},
        {"paths meet with different handler blocks",
         image({}, 0, raw_code({ZK_BC_LOAD_CONST_TRUE, ZK_BC_POP_JUMP_IF_FALSE, 0x42, ZK_BC_SETUP_EXCEPT, 3, N, R, P, N, R}, s4e)),
         image({}, 0, raw_code({ZK_BC_LOAD_CONST_TRUE, ZK_BC_POP_JUMP_IF_FALSE, 0x40, ZK_BC_SETUP_EXCEPT, 3, N, R, P, N, R}, s4e))},
        {"LOAD_DEREF of a slot that holds no cell",
         image({}, 0, raw_code_cells({ZK_BC_LOAD_DEREF, 0, R}, s4, {})),
         image({}, 0, raw_code_cells({N, ZK_BC_STORE_DEREF, 0, ZK_BC_LOAD_DEREF, 0, R}, s4, {0}))},
        {"STORE_DEREF of a slot that holds no cell",
         image({}, 0, raw_code_cells({N, ZK_BC_STORE_DEREF, 1, N, R}, s4, {0})),
         image({}, 0, raw_code_cells({N, ZK_BC_STORE_DEREF, 0, N, R}, s4, {0}))},
        {"STORE_FAST over a cell",
         image({}, 0, raw_code_cells({N, ZK_BC_STORE_FAST_MULTI + 0, N, ZK_BC_STORE_DEREF, 0, N, R}, s4, {0})),
         image({}, 0, raw_code_cells({N, ZK_BC_STORE_FAST_MULTI + 1, N, ZK_BC_STORE_DEREF, 0, N, R}, s4, {0}))},
        {"FOR_ITER on values that are no iterator frame",
         image({}, 0, raw_code({N, N, N, N, ZK_BC_FOR_ITER, 1, R, N, R}, {0x28})),
         image({}, 0, raw_code({ZK_BC_BUILD_TUPLE, 0, ZK_BC_GET_ITER_STACK, ZK_BC_FOR_ITER, 1, R, N, R}, {0x28}))},
        // A finally handler (offset 3) that replaces its protocol value with a small int.
        {"END_FINALLY with a forged unwind count",
         image({}, 0, raw_code({ZK_BC_SETUP_FINALLY, 1, N, P, ZK_BC_LOAD_CONST_SMALL_INT_MULTI + 16, ZK_BC_END_FINALLY, N, R}, s4e)),
         image({}, 0, raw_code({ZK_BC_SETUP_FINALLY, 1, N, ZK_BC_LOAD_CONST_NONE, ZK_BC_POP_TOP, ZK_BC_LOAD_CONST_NONE, ZK_BC_POP_TOP, ZK_BC_END_FINALLY, N, R}, s4e))},
        {"UNWIND_JUMP through more blocks than are open",
         image({}, 0, raw_code({ZK_BC_UNWIND_JUMP, 0x41, 1, N, R}, s4e)),
         image({}, 0, raw_code({ZK_BC_UNWIND_JUMP, 0x41, 0, N, R}, s4e))},
        {"yield outside a generator",
         image({}, 0, raw_code({N, ZK_BC_YIELD_VALUE, R}, s4)),
         image({}, 0, raw_code({N, ZK_BC_LOAD_CONST_NONE, ZK_BC_POP_TOP, R}, s4))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(load(c.bad), kIncompatible) << c.what;
        std::string got = run(c.good);
        // rfind with position 0 tests the start of the text. A load error would begin with
        // "ValueError", so the "raised:" prefix shows that the variant was accepted and executed.
        EXPECT_EQ(got.rfind("raised:", 0), 0u) << c.what << " (safe variant): " << got;   // runs; r never set
        EXPECT_EQ(got.find("incompatible"), std::string::npos) << c.what;
    }
}

// Closed-over cells travel as hidden leading arguments: a child that uses one as a cell may
// only be made by MAKE_CLOSURE with enough cells, never by MAKE_FUNCTION.
TEST_F(ZkbLoader, VerifierChecksClosureCells) {
    Bytes ok = compile_image("def o():\n    v = 7\n    def i():\n        return v * 2\n    return i\nr = o()()");
    ASSERT_EQ(run(ok), "14");
    // In the image, o's MAKE_CLOSURE 0 with one cell becomes LOAD_NULL; MAKE_FUNCTION 0.
    Bytes bad = ok;
    // Counts the patched places. The assertion after the loop demands exactly one, so that a
    // change in the compiler's output cannot leave the image unpatched or alter an unrelated spot
    // without notice.
    size_t hits = 0;
    for (size_t i = 0; i + 2 < bad.size(); i++) {
        if (bad[i] == ZK_BC_MAKE_CLOSURE && bad[i + 1] == 0 && bad[i + 2] == 1) {
            // Three bytes replace three, so the block lengths stored in the image stay true.
            bad[i] = ZK_BC_LOAD_NULL;
            bad[i + 1] = ZK_BC_POP_TOP;
            bad[i + 2] = ZK_BC_MAKE_FUNCTION;
            hits++;
        }
    }
    ASSERT_EQ(hits, 1u);
    EXPECT_EQ(load(bad), kIncompatible);
}

// Everything the compiler emits for blocks, loops, handlers and closures passes.
TEST_F(ZkbLoader, VerifierAcceptsCompiledCode) {
    // Each function leaves its blocks in a different way. In the first, break passes through
    // finally and i stays 3. A return in the outer finally replaces the pending 1 with 3. In the
    // with case the inner __exit__ returns True and swallows the ValueError, and the pass with j
    // == 1 leaves both blocks by continue, so a + b is 4 + 4 = 8. The name E is undefined, but
    // nothing is raised there, so it is not looked up.
    const struct {
        const char *src;
        const char *want;
    } cases[] = {
        {"def f():\n    for i in range(5):\n        try:\n            if i == 3:\n                break\n        finally:\n            pass\n    return i\nr = f()", "3"},
        {"def f():\n    try:\n        return 1\n    finally:\n        try:\n            pass\n        finally:\n            pass\nr = f()", "1"},
        {"def f():\n    try:\n        try:\n            return 1\n        finally:\n            x = 2\n    finally:\n        return 3\nr = f()", "3"},
        {"class C:\n    def __enter__(self):\n        return 4\n    def __exit__(self, *a):\n        return True\n"
         "def f():\n    for j in range(3):\n        with C() as a:\n            with C() as b:\n                if j == 1:\n                    continue\n                raise ValueError\n    return a + b\nr = f()", "8"},
        {"def f():\n    r = []\n    for x in [1, 2]:\n        for y in (3, 4):\n            try:\n                try:\n                    continue\n                finally:\n                    r.append(y)\n            except E:\n                pass\n    return r\nr = f()", "[3, 4, 3, 4]"},
        {"def f():\n    try:\n        1 / 0\n    except ZeroDivisionError as e:\n        return type(e).__name__\nr = f()", "'ZeroDivisionError'"},
        {"def f(a):\n    def g():\n        def h():\n            return a\n        return h\n    return g()()\nr = f(6)", "6"},
        {"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x += 1\n        del x\n    g()\n    return 0\nr = f()", "0"},
        {"r = sorted({i: [j for j in range(i)] for i in range(3) if i}.items())", "[(1, [0]), (2, [0, 1])]"},
        {"def g():\n    try:\n        yield 1\n    finally:\n        yield 2\nr = list(g())", "[1, 2]"},
        {"def f(*a, **k):\n    return a, sorted(k)\nr = sorted({x for x in 'abca'}), f(*range(2), *'b', **{'a': 1})", "(['a', 'b', 'c'], ((0, 1, 'b'), ['a']))"},
        {"class A:\n    def m(self):\n        return 1\nclass B(A):\n    def m(self):\n        return super().m() + 1\nr = B().m()", "2"},
        {"def f(*, k=3, **kw):\n    return k\nr = f(), f(k=1, z=2)", "(3, 1)"},
        {"a, *b, c = range(5)\nr = b", "[1, 2, 3]"},
        {"x = [1, 2, 3]\nx[0:2] = [9]\ndel x[1:]\nr = x", "[9]"},
    };
    for (const auto &c : cases) {
        Bytes img = compile_image(c.src);
        ASSERT_FALSE(img.empty()) << c.src;
        EXPECT_EQ(run(img), c.want) << c.src;
    }
}

TEST_F(ZkbLoader, StructureAndFlags) {
    Bytes img = compile_image("def g():\n    yield 1\nasync def c():\n    pass\ndef p():\n    pass\nx = b''");
    zk_compiled_module_t cm;
    ASSERT_EQ(load(img, &cm), "");
    // The three functions become children in source order, which the indexes below depend on. The
    // class of each is read from its flags: generator, async, or neither.
    ASSERT_EQ(cm.rc->n_children, 3);
    EXPECT_TRUE(cm.rc->children[0]->is_generator);
    EXPECT_TRUE(cm.rc->children[1]->is_async);
    EXPECT_FALSE(cm.rc->children[2]->is_generator || cm.rc->children[2]->is_async);
    EXPECT_EQ(cm.rc->children[2]->children, nullptr);   // no children: no child table
    // The empty bytes literal is the one constant stored as an object, and loading it must give
    // the shared empty object, not a new one.
    ASSERT_EQ(cm.n_obj, 1u);
    EXPECT_EQ(cm.context->constants.obj_table[0], zk_const_empty_bytes);
    EXPECT_EQ(cm.context->constants.qstr_table[0], ZK_QSTR__lt_string_gt_);
}

TEST_F(ZkbLoader, CraftedImages) {
    // LOAD_CONST_NONE, RETURN_VALUE: the smallest valid module.
    const Bytes ok_code = {ZK_BC_LOAD_CONST_NONE, ZK_BC_RETURN_VALUE};
    // Shows that the hand-made frame around the code is accepted, so the rejections below come
    // from the damage in each entry.
    ASSERT_EQ(run(image({}, 0, raw_code(ok_code))).rfind("raised:", 0), 0u);   // runs; r never set
    // Most entries break one limit. The name table has entries 0 and 1, so operand 2 is out of
    // range; a frame of four slots ends at local 3. The jump with 0x40 + 5 goes to 2 + 5 = 7 in a
    // block of four code bytes, and the one with 0x40 - 3 goes back from 4 to 1, the operand of
    // LOAD_NAME. The child count 0x8f 0xff 0x7f decodes to 262143, far more than the remaining
    // bytes could hold.
    const struct {
        const char *what;
        Bytes img;
    } bad[] = {
        {"qstr operand out of range", image({}, 0, raw_code({ZK_BC_LOAD_NAME, 2, ZK_BC_RETURN_VALUE}))},
        {"constant out of range", image({1}, 1, raw_code({ZK_BC_LOAD_CONST_OBJ, 1, ZK_BC_RETURN_VALUE}))},
        {"child out of range", image({}, 0, raw_code({ZK_BC_MAKE_FUNCTION, 0, ZK_BC_RETURN_VALUE}))},
        {"local beyond the frame", image({}, 0, raw_code({ZK_BC_LOAD_FAST_N, 4, ZK_BC_RETURN_VALUE}))},
        {"jump past the end", image({}, 0, raw_code({ZK_BC_JUMP, 0x40 + 5, ZK_BC_LOAD_CONST_NONE, ZK_BC_RETURN_VALUE}))},
        {"jump into an operand", image({}, 0, raw_code({ZK_BC_LOAD_NAME, 1, ZK_BC_JUMP, 0x40 - 3}))},
        {"falls off the end", image({}, 0, raw_code({ZK_BC_LOAD_CONST_NONE}))},
        {"unassigned opcode", image({}, 0, raw_code({0x41, ZK_BC_RETURN_VALUE}))},
        {"operand runs off the block", image({}, 0, raw_code({ZK_BC_RETURN_VALUE, ZK_BC_LOAD_NAME}))},
        {"block longer than the file", image({}, 0, {0x7f, 0x18, 0x02, 0x01})},
        {"native raw code", image({}, 0, {(uint8_t)((5 << 3) | 1), 0x18, 0x02, 0x01, 0x51, 0x63})},
        {"child count beyond the file", image({}, 0, {(uint8_t)((5 << 3) | 4), 0x18, 0x02, 0x01, 0x51, 0x63, 0x8f, 0xff, 0x7f})},
        {"static qstr out of range", Bytes{'T', 6, 0, 31, 1, 0, 0x8f, 0x7f}},
        {"object type FUN_TABLE", image({0}, 1, raw_code(ok_code))},
        {"invalid UTF-8 in a str", image({5, 1, 0xff, 0}, 1, raw_code(ok_code))},
        {"non-digits in an int", image({7, 2, '1', 'x'}, 1, raw_code(ok_code))},
        {"var-uint without end", Bytes{'T', 6, 0, 31, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"trailing bytes", [&] { Bytes b = image({}, 0, raw_code(ok_code)); b.push_back(0); return b; }()},
        {"generator module body", image({}, 0, raw_code(ok_code, {0x98, 0x40}))},
    };
    for (const auto &c : bad) {
        std::string got = load(c.img);
        EXPECT_NE(got, "") << c.what;
        // The prefix is compared instead of the whole message, because the damage is found in
        // different parts of the loader.
        EXPECT_EQ(got.rfind("ValueError", 0), 0u) << c.what << ": " << got;
    }
}

TEST_F(ZkbLoader, EveryTruncationIsRejected) {
    Bytes img = compile_image(
        "import sys\nclass K:\n    x = 1.25\n    def m(self, *a, **k):\n        return [i for i in a if i]\n"
        "def gen():\n    try:\n        yield 'long string constant here'\n    except Exception as e:\n        raise\n"
        "r = (K().m(1, 0, 2), list(gen()), 10**20, (1, (2, 3)))");
    // The complete image must run first; otherwise the rejections below could come from something
    // other than the cut.
    ASSERT_EQ(run(img), "([1, 2], ['long string constant here'], 100000000000000000000, (1, (2, 3)))");
    // Starts with the empty image and stops one byte short of the full one, which is valid.
    for (size_t n = 0; n < img.size(); n++) {
        Bytes cut(img.begin(), img.begin() + (long)n);
        ASSERT_EQ(load(cut), kIncompatible) << "truncated to " << n << " of " << img.size();
    }
}

TEST_F(ZkbLoader, CorruptBytesNeverCrash) {
    Bytes img = compile_image(
        "def f(a, b=3):\n    while a < b:\n        a += 1\n    with open('x') as h:\n        pass\n    return a\n"
        "r = [f(x) for x in range(4)]");
    size_t loaded = 0, rejected = 0;
    for (size_t i = 0; i < img.size(); i++) {
        // Each byte is damaged in four ways: lowest bit, a middle bit, top bit, and all bits
        // inverted. The top bit matters for var-uints, where it decides whether another byte
        // follows and so shifts everything after it.
        for (uint8_t flip : {0x01, 0x10, 0x80, 0xff}) {
            Bytes bad = img;
            bad[i] ^= flip;
            // The damaged image is loaded but not run: an accepted change may still alter what the
            // program does, for example turn its loop into an endless one.
            std::string got = load(bad);
            if (got.empty()) {
                loaded++;
            } else {
                rejected++;
                // Only clear Python errors: a bad value or an unparsable number text.
                EXPECT_TRUE(got.rfind("ValueError", 0) == 0 || got.rfind("SyntaxError", 0) == 0) << got;
            }
        }
    }
    // There are 4 * img.size() attempts, so this asks for more than a quarter of them to be
    // rejected.
    EXPECT_GT(rejected, img.size());   // most damage is noticed
    EXPECT_GT(loaded, 0u);             // and a flipped operand can still be valid
}

} // namespace
