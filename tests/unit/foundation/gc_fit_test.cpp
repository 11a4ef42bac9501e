// The allocator's placement: a one-block request lands on the first free block, in area
// order from gc_last_free_area and block order from each area's search hint; a request of
// several blocks first takes the first run at or after the end of the previous such
// request (next fit), and only when none lies there the first run of the whole search.
// Collections and changes of the area list restart it. A straightforward block-by-block
// model of that search checks each result of the fast search.
#include "heap_env.h"
#include <vector>

namespace {

using GcFitTest = zktest::HeapTest;

size_t kind_of(const zk_state_mem_area_t *a, size_t b) {
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b & 3))) & 3;
}

// The model's next-fit position: where the last request of several blocks ended.
zk_state_mem_area_t *fit_area;
size_t fit_block;

void *first_run(zk_state_mem_area_t *from, size_t from_block, size_t n_blocks) {
    for (zk_state_mem_area_t *a = from; a != nullptr; a = a->next) {
        size_t n_free = 0;
        size_t b = a->gc_last_free_atb_index * 4;
        if (a == from && from_block > b) {
            b = from_block;
        }
        for (; b < a->gc_alloc_table_byte_len * 4; b++) {
            if (kind_of(a, b) == 0) {
                if (++n_free == n_blocks) {
                    return a->gc_pool_start + (b + 1 - n_blocks) * BYTES_PER_BLOCK;
                }
            } else {
                n_free = 0;
            }
        }
    }
    return nullptr;
}

// Where the search must place n_blocks, or null when no area has room.
void *expected_place(size_t n_blocks) {
    if (n_blocks >= 2 && fit_area != nullptr) {
        if (void *p = first_run(fit_area, fit_block, n_blocks)) {
            return p;
        }
    }
    return first_run(ZK_STATE_MEM(gc_last_free_area), 0, n_blocks);
}

size_t area_count() {
    size_t n = 0;
    for (zk_state_mem_area_t *a = &ZK_STATE_MEM(area); a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

void note_placed(void *p, size_t n_blocks) {
    if (n_blocks < 2) {
        return;
    }
    for (zk_state_mem_area_t *a = &ZK_STATE_MEM(area); a != nullptr; a = a->next) {
        if ((byte *)p >= a->gc_pool_start && (byte *)p < a->gc_pool_end) {
            fit_area = a;
            fit_block = ((byte *)p - a->gc_pool_start) / BYTES_PER_BLOCK + n_blocks;
        }
    }
}

// A small deterministic generator, so a failure can be replayed.
struct rng_t {
    uint32_t s;
    uint32_t next(uint32_t n) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % n;
    }
};

void run_mix(uint32_t seed, size_t max_blocks) {
    rng_t r = {seed};
    std::vector<void *> live;
    // The live set is known only to this test: no automatic collection may run, and the
    // live blocks stay few enough that the heap rarely needs to grow.
    ZK_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t live_blocks = 0;
    for (int step = 0; step < 6000; step++) {
        uint32_t op = r.next(10);
        if (live_blocks > 1500) {
            op = 7;
        }
        if (op < 6 || live.empty()) {
            size_t n = 1 + r.next(r.next(4) == 0 ? (uint32_t)max_blocks : 3);
            void *want = expected_place(n);
            size_t areas = area_count();
            void *got = gc_alloc(n * BYTES_PER_BLOCK, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            ASSERT_NE(got, nullptr) << "step " << step;
            if (want != nullptr) {
                ASSERT_EQ(got, want) << "seed " << seed << " step " << step << " blocks " << n;
            }
            if (area_count() != areas) {
                fit_area = nullptr;   // the heap grew: the search starts afresh
            }
            note_placed(got, n);
            live.push_back(got);
            live_blocks += n;
        } else if (op < 9) {
            size_t i = r.next((uint32_t)live.size());
            live_blocks -= gc_nbytes(live[i]) / BYTES_PER_BLOCK;
            if (op == 8 && gc_nbytes(live[i]) > BYTES_PER_BLOCK) {
                // Shrink in place: the surplus tail becomes free.
                size_t keep = 1 + r.next((uint32_t)(gc_nbytes(live[i]) / BYTES_PER_BLOCK - 1));
                ASSERT_EQ(gc_realloc(live[i], keep * BYTES_PER_BLOCK, false), live[i]);
                live_blocks += keep;
            } else {
                gc_free(live[i]);
                live[i] = live.back();
                live.pop_back();
            }
        } else if (r.next(20) == 0) {
            // Drop a random half and collect with the rest as roots.
            std::vector<void *> kept;
            for (void *p : live) {
                if (r.next(2) == 0) {
                    kept.push_back(p);
                }
            }
            live.swap(kept);
            live_blocks = 0;
            for (void *p : live) {
                live_blocks += gc_nbytes(p) / BYTES_PER_BLOCK;
            }
            zktest::collect_with_roots(live.data(), live.size());
            fit_area = nullptr;
            for (void *p : live) {
                ASSERT_NE(gc_nbytes(p), 0u);
            }
        }
    }
    zktest::collect_with_roots(nullptr, 0);
    fit_area = nullptr;
    ZK_STATE_MEM(gc_auto_collect_enabled) = 1;
}

TEST_F(GcFitTest, MixedSmallRequestsTakeTheModelledFit) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        run_mix(seed, 6);
    }
}

TEST_F(GcFitTest, MixedLargeRequestsTakeTheModelledFit) {
    for (uint32_t seed = 11; seed <= 16; seed++) {
        run_mix(seed, 70);
    }
}

TEST_F(GcFitTest, PairHoleBehindSingleHolesIsFound) {
    // Single free blocks between live ones, then one two-block hole far behind them:
    // the two-block request must take that hole, not the space after the last block.
    std::vector<void *> v;
    for (int i = 0; i < 200; i++) {
        v.push_back(gc_alloc(16, 0));
    }
    for (int i = 0; i < 150; i += 2) {
        gc_free(v[i]);
    }
    void *tail = gc_alloc(32, 0);   // after the run: no pair among the holes
    EXPECT_GT((char *)tail, (char *)v[199]);
    gc_free(v[171]);
    gc_free(v[172]);
    // Next fit goes on after the last two-block request while there is room there.
    void *after = gc_alloc(32, 0);
    EXPECT_EQ((char *)after, (char *)tail + 32);
    // A collection (everything kept) restarts the search, which then takes the hole.
    std::vector<void *> roots(v);
    roots.push_back(tail);
    roots.push_back(after);
    zktest::collect_with_roots(roots.data(), roots.size());
    EXPECT_EQ(gc_alloc(32, 0), v[171]);
    // A freed pair earlier than everything seen since the collection is taken after
    // the next one.
    gc_free(v[1]);
    zktest::collect_with_roots(roots.data(), roots.size());
    EXPECT_EQ(gc_alloc(32, 0), v[0]);
}

} // namespace
