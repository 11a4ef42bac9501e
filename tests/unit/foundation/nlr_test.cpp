// Non-local return: values, nesting, registers preserved across a jump, jump callbacks
// and the Python-stack pointer restored by a jump.
#include "heap_env.h"
#include <vector>

namespace {

using NlrTest = zktest::HeapTest;

// Drives non-local jumps by pushing an nlr_buf_t and then jumping from a separate frame that is
// not inlined, so that nlr_push returns a second time with a non-zero result. Each test then looks
// at what the jump left behind: the carried value, the nlr_top chain, locals, the callbacks that
// ran or the pystack pointer. A body that ends normally has to take its handler off with nlr_pop,
// whereas a jump unlinks the handler it lands in.
ZK_NOINLINE ZK_NORETURN void jump_with(void *v) {
    nlr_jump(v);
}

TEST_F(NlrTest, PushReturnsTwiceAndNests) {
    nlr_buf_t outer;
    // Volatile because it changes after the push and is read after a jump back into this frame.
    volatile int stage = 0;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            stage = 1;
            jump_with((void *)0x1234);
        } else {
            EXPECT_EQ(inner.ret_val, (void *)0x1234);
            EXPECT_EQ(ZK_STATE_THREAD(nlr_top), &outer);
            stage = 2;
        }
        // The first jump already unlinked inner, so this one lands in outer without an nlr_pop.
        jump_with((void *)0x5678);
    } else {
        EXPECT_EQ(stage, 2);
        EXPECT_EQ(outer.ret_val, (void *)0x5678);
        EXPECT_EQ(ZK_STATE_THREAD(nlr_top), nullptr);
    }
}

// Values held in callee-saved registers across the push must survive the jump.
ZK_NOINLINE int keep_registers(int a, int b) {
    int x = a * 3, y = b * 5, z = a + b;
    // For (2, 3) d is 1.0, so the sum is 6 + 15 + 5 + 4 = 30.
    double d = a * 0.5;
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        jump_with(nullptr);
    }
    return x + y + z + (int)(d * 4);
}

TEST_F(NlrTest, CalleeSavedValuesSurvive) {
    EXPECT_EQ(keep_registers(2, 3), 6 + 15 + 5 + 4);
}

std::vector<int> ran;
struct tagged_node {
    // Must stay the first member, because record casts the node's address back to the whole
    // tagged_node.
    nlr_jump_callback_node_t node;
    int tag;
};
void record(void *ctx) {
    ran.push_back(((tagged_node *)ctx)->tag);
}

ZK_NOINLINE void deep_with_callbacks(int depth) {
    tagged_node n;
    n.tag = depth;
    nlr_push_jump_callback(&n.node, record);
    if (depth == 3) {
        jump_with(nullptr);
    } else if (depth < 3) {
        deep_with_callbacks(depth + 1);
    }
    nlr_pop_jump_callback(false);
}

ZK_NOINLINE void handler_frame(void) {
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        deep_with_callbacks(1);
        nlr_pop();
    }
}

TEST_F(NlrTest, JumpCallbacksRunNewestFirstOnlyForDiscardedFrames) {
    ran.clear();
    tagged_node outer;
    outer.tag = 99;
    // Registered in a frame outside the handler's: must not run.
    nlr_push_jump_callback(&outer.node, record);
    handler_frame();
    EXPECT_EQ(ran, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(ZK_STATE_THREAD(nlr_jump_callback_top), &outer.node);
    // Passing true runs the callback as it is removed, which appends 99.
    nlr_pop_jump_callback(true);
    EXPECT_EQ(ran.back(), 99);
    EXPECT_EQ(ZK_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

TEST_F(NlrTest, JumpRestoresPystack) {
    nlr_buf_t buf;
    uint8_t *before = ZK_STATE_THREAD(pystack_cur);
    if (nlr_push(&buf) == 0) {
        zk_pystack_alloc(64);
        jump_with(nullptr);
    }
    EXPECT_EQ(ZK_STATE_THREAD(pystack_cur), before);
}

ZK_NOINLINE void recurse(void *depth_in) {
    volatile char pad[256];
    pad[0] = 1;
    zk_cstack_check();
    uintptr_t depth = (uintptr_t)depth_in;
    if (depth < 100000) {   // far beyond the limit set below
        recurse((void *)(depth + 1));
    }
    // Using pad after the call keeps the recursion from becoming a tail call that would consume no
    // stack.
    pad[1] = pad[0];
}

TEST_F(NlrTest, StackCheckRaisesRecursionError) {
    zk_stack_set_limit(zk_stack_usage() + 16 * 1024);
    EXPECT_EQ(zktest::raised_type(recurse, nullptr), &zk_type_RuntimeError);
    EXPECT_LT(zk_stack_usage(), ZK_STATE_THREAD(stack_limit));
}

} // namespace
