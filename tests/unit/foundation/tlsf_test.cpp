// The port heap's allocator: consistency under a random workload, in-place reallocation,
// and a largest-free size that can really be allocated.
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <string.h>
#include "lib/tlsf/tlsf.h"

namespace {

// Runs the allocator directly on one static buffer. Each test creates a new pool over the same
// bytes, so no block outlives its test. The random tests use fixed seeds, which makes a failing
// step repeatable, and they check both the allocator's own lists and the contents of the blocks.
alignas(8) unsigned char pool_mem[1 << 20];

TEST(Tlsf, RandomWorkloadKeepsListsConsistentAndDataIntact) {
    tlsf_t t = tlsf_create_with_pool(pool_mem, sizeof(pool_mem));
    ASSERT_NE(t, nullptr);
    size_t initial_largest = tlsf_largest_free(t);
    std::mt19937 rng(12345);
    struct Live {
        unsigned char *p;
        size_t n;
        unsigned char fill;
    };
    std::vector<Live> live;
    for (int step = 0; step < 20000; step++) {
        // The empty test comes first because the other branch takes a remainder by live.size().
        // Otherwise about two steps in three allocate.
        if (live.empty() || rng() % 3 != 0) {
            size_t n = 1 + rng() % (rng() % 8 == 0 ? 20000 : 300);
            unsigned char *p = (unsigned char *)tlsf_malloc(t, n);
            // A full pool is an expected outcome, so the step is simply skipped.
            if (p == nullptr) {
                continue;
            }
            ASSERT_EQ((uintptr_t)p % 8, 0u);
            ASSERT_GE(tlsf_block_size(p), n);
            unsigned char fill = (unsigned char)rng();
            memset(p, fill, n);
            live.push_back({p, n, fill});
        } else {
            size_t k = rng() % live.size();
            Live l = live[k];
            // A changed byte means that another block or the allocator's bookkeeping overlapped
            // this one.
            for (size_t i = 0; i < l.n; i++) {
                ASSERT_EQ(l.p[i], l.fill);
            }
            tlsf_free(t, l.p);
            // The last entry fills the gap, since the order of live does not matter.
            live[k] = live.back();
            live.pop_back();
        }
        if (step % 1000 == 0) {
            ASSERT_EQ(tlsf_check(t), 0) << step;
        }
    }
    for (Live &l : live) {
        tlsf_free(t, l.p);
    }
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_largest_free(t), initial_largest);   // everything merged back
}

TEST(Tlsf, LargestFreeIsAllocatable) {
    tlsf_t t = tlsf_create_with_pool(pool_mem, 100000);
    std::mt19937 rng(7);
    std::vector<void *> keep;
    for (int round = 0; round < 200; round++) {
        void *p = tlsf_malloc(t, 1 + rng() % 3000);
        if (p == nullptr) {
            break;
        }
        if (rng() % 2) {
            // About half of the blocks are never freed, so the pool gets fuller from round to
            // round.
            tlsf_free(t, p);
        } else {
            keep.push_back(p);
        }
        size_t largest = tlsf_largest_free(t);
        if (largest > 0) {
            void *q = tlsf_malloc(t, largest);
            ASSERT_NE(q, nullptr) << largest;
            // With q taken, this asks for largest + 8 bytes more than the biggest block still
            // free.
            EXPECT_EQ(tlsf_malloc(t, largest + 8 + tlsf_largest_free(t)), nullptr);
            tlsf_free(t, q);
        }
    }
    EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
    // Rounding this size up to 8 would wrap to 0, so it tests more than a full pool.
    EXPECT_EQ(tlsf_malloc(t, (size_t)-1), nullptr);
}

TEST(Tlsf, ReallocGrowsIntoTheFreeNeighbour) {
    tlsf_t t = tlsf_create_with_pool(pool_mem, 65536);
    char *a = (char *)tlsf_malloc(t, 100);
    char *b = (char *)tlsf_malloc(t, 100);
    memset(a, 'a', 100);
    tlsf_free(t, b);
    EXPECT_EQ(tlsf_realloc(t, a, 150), a);
    EXPECT_EQ(a[99], 'a');
    EXPECT_EQ(tlsf_realloc(t, a, 40), a);
    char *c = (char *)tlsf_malloc(t, 30000);
    // With c holding 30000 of the 65536 bytes, 60000 fit nowhere in the pool.
    char *moved = (char *)tlsf_realloc(t, a, 60000);   // no room next to a: fails, a kept
    EXPECT_EQ(moved, nullptr);
    EXPECT_EQ(a[0], 'a');
    tlsf_free(t, c);
    EXPECT_EQ(tlsf_check(t), 0);
}

} // namespace
