// Timings of the hottest paths (run with --gtest_also_run_disabled_tests): one-block
// allocations with the collections they cause, and qstr-keyed map lookups.
#include "heap_env.h"
#include <chrono>

namespace {

using Bench = zktest::HeapTest;

// Times a million allocations and a million map lookups with a monotonic clock and prints the
// total and the cost per operation. No time limit is asserted; the expectations just check that
// the loops left a result behind.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(Bench, DISABLED_OneBlockAllocations) {
    const int n = 1000000;
    void *keep[64] = {};
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        void **p = (void **)m_malloc(16);
        // Overwriting slot i & 63 drops the block stored 64 rounds earlier, so garbage builds up
        // steadily while at most 64 blocks are held here.
        keep[i & 63] = p;   // a few stay live across collections
    }
    double s = seconds_since(t0);
    printf("%d one-block allocations: %.3f s (%.1f ns each)\n", n, s, s * 1e9 / n);
    EXPECT_NE(keep[0], nullptr);
}

TEST_F(Bench, DISABLED_QstrKeyedMapLookups) {
    zk_map_t m;
    zk_map_init(&m, 0);
    const qstr keys[] = {ZK_QSTR_append, ZK_QSTR_extend, ZK_QSTR_insert, ZK_QSTR_pop, ZK_QSTR_remove,
        ZK_QSTR_index, ZK_QSTR_count, ZK_QSTR_sort, ZK_QSTR_reverse, ZK_QSTR_copy, ZK_QSTR_clear,
        ZK_QSTR_keys, ZK_QSTR_values, ZK_QSTR_items, ZK_QSTR_get, ZK_QSTR_update};
    const size_t nk = sizeof(keys) / sizeof(keys[0]);
    for (size_t k = 0; k < nk; k++) {
        // Filled before the clock starts, so insertion and growth stay out of the timing.
        zk_map_lookup(&m, ZK_OBJ_NEW_QSTR(keys[k]), ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = ZK_OBJ_NEW_SMALL_INT(k);
    }
    const int n = 1000000;
    zk_uint_t sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        // 7 shares no factor with the 16 keys, so the index visits each of them in a scattered
        // order: 0, 7, 14, 5 and so on.
        zk_map_elem_t *e = zk_map_lookup(&m, ZK_OBJ_NEW_QSTR(keys[(i * 7) % nk]), ZK_MAP_LOOKUP);
        // Using each value keeps the lookups from being optimised away.
        sum += ZK_OBJ_WORD(e->value);
    }
    double s = seconds_since(t0);
    printf("%d qstr-keyed map lookups: %.3f s (%.1f ns each)\n", n, s, s * 1e9 / n);
    EXPECT_NE(sum, 0u);
}

} // namespace
