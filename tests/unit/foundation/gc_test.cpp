// The collected heap: block accounting, marking (including mark-stack overflow),
// finalisers, reallocation in place, growth by extra areas and their return.
#include "heap_env.h"
#include <vector>

namespace {

using zktest::area_count;
using zktest::collect_with_roots;
using GcTest = zktest::HeapTest;

bool is_allocated(void *p) {
    return gc_nbytes(p) != 0;
}

TEST_F(GcTest, BlockRounding) {
    void *p = gc_alloc(17, 0);
    EXPECT_EQ(gc_nbytes(p), 32u);
    EXPECT_EQ(((uintptr_t)p) % 16, 0u);
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(m_malloc(0), nullptr);   // no MemoryError for 0 bytes
    EXPECT_EQ(gc_nbytes(gc_alloc(16, 0)), 16u);
}

TEST_F(GcTest, OnlyPointersToTheHeadKeepAnAllocationAlive) {
    void **holder = (void **)gc_alloc(32, 0);
    void *kept = gc_alloc(48, 0);
    void *interior = gc_alloc(48, 0);
    void *misaligned = gc_alloc(16, 0);
    void *unscanned_child = gc_alloc(16, 0);
    void **unscanned = (void **)gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT);
    holder[0] = kept;
    holder[1] = (char *)interior + 16;   // second block only
    holder[2] = (char *)misaligned + 4;
    holder[3] = unscanned;
    unscanned[0] = unscanned_child;      // inside a block that is never scanned
    void *roots[] = {holder};
    collect_with_roots(roots, 1);
    EXPECT_TRUE(is_allocated(holder));
    EXPECT_TRUE(is_allocated(kept));
    EXPECT_TRUE(is_allocated(unscanned));
    EXPECT_FALSE(is_allocated(interior));
    EXPECT_FALSE(is_allocated(misaligned));
    EXPECT_FALSE(is_allocated(unscanned_child));
}

TEST_F(GcTest, TwoHundredChildrenSurviveMarkStackOverflow) {
    const size_t n = 200;
    void **array = (void **)m_malloc(n * sizeof(void *));
    for (size_t i = 0; i < n; i++) {
        void **child = (void **)m_malloc(16);
        child[0] = m_malloc(16);   // a grandchild that is only reachable after the rescan
        array[i] = child;
    }
    void *roots[] = {array};
    collect_with_roots(roots, 1);
    for (size_t i = 0; i < n; i++) {
        ASSERT_TRUE(is_allocated(array[i])) << i;
        ASSERT_TRUE(is_allocated(((void **)array[i])[0])) << i;
    }
    collect_with_roots(nullptr, 0);
    EXPECT_FALSE(is_allocated(array));
}

// A native type whose __del__ records the order of finalisation.
std::vector<int> finalised;
struct fin_obj_t {
    zk_obj_base_t base;
    int id;
    fin_obj_t *other;
};
zk_obj_t fin_del(zk_obj_t self) {
    fin_obj_t *o = (fin_obj_t *)ZK_OBJ_TO_PTR(self);
    finalised.push_back(o->id);
    // A finaliser may still read another dead object: nothing is freed before all ran.
    if (o->other != nullptr) {
        finalised.push_back(100 + o->other->id);
    }
    return zk_const_none;
}
ZK_DEFINE_CONST_FUN_OBJ_1(fin_del_obj, fin_del);
const zk_rom_map_elem_t fin_locals_table[] = {
    {ZK_ROM_QSTR(ZK_QSTR___del__), ZK_ROM_PTR(&fin_del_obj)},
};
ZK_DEFINE_CONST_DICT(fin_locals_dict, fin_locals_table);
ZK_DEFINE_CONST_OBJ_TYPE(fin_type, ZK_QSTR_object, ZK_TYPE_FLAG_NONE, locals_dict, &fin_locals_dict);

fin_obj_t *new_fin(int id) {
    fin_obj_t *o = zk_obj_malloc_with_finaliser(fin_obj_t, &fin_type);
    o->id = id;
    return o;
}

TEST_F(GcTest, FinalisersRunInBlockOrderForDeadObjectsOnly) {
    finalised.clear();
    fin_obj_t *a = new_fin(1);
    fin_obj_t *b = new_fin(2);
    fin_obj_t *c = new_fin(3);
    a->other = c;
    // An allocation with the finaliser flag whose type was never set is not finalised.
    (void)m_malloc_with_finaliser(sizeof(fin_obj_t));
    void *roots[] = {b};
    collect_with_roots(roots, 1);
    EXPECT_EQ(finalised, (std::vector<int>{1, 103, 3}));
    EXPECT_TRUE(is_allocated(b));
    finalised.clear();
    collect_with_roots(nullptr, 0);
    EXPECT_EQ(finalised, (std::vector<int>{2}));
    finalised.clear();
    collect_with_roots(nullptr, 0);   // a finaliser runs once
    EXPECT_TRUE(finalised.empty());
}

TEST_F(GcTest, ReallocInPlace) {
    void *p = m_malloc(32);
    memset(p, 0xab, 32);
    void *q = m_realloc(p, 64);   // the following blocks are free
    EXPECT_EQ(q, p);
    EXPECT_EQ(gc_nbytes(p), 64u);
    EXPECT_EQ(((unsigned char *)p)[31], 0xab);
    EXPECT_EQ(((unsigned char *)p)[32], 0);   // the new part is zeroed
    EXPECT_EQ(m_realloc(p, 16), p);           // shrinking keeps the address
    EXPECT_EQ(gc_nbytes(p), 16u);
    void *next = gc_alloc(16, 0);              // the freed tail is reused at once
    EXPECT_EQ(next, (char *)p + 16);
    // Blocked by a used neighbour: without moving, null; with moving, a copy.
    EXPECT_EQ(m_realloc_maybe(p, 48, false), nullptr);
    void *moved = m_realloc(p, 48);
    EXPECT_NE(moved, p);
    EXPECT_EQ(((unsigned char *)moved)[0], 0xab);
}

TEST_F(GcTest, SeparatesScanAndFinaliserBitsWhenMoving) {
    void **blob = (void **)m_malloc_without_collect(16);
    void *child = m_malloc(16);
    blob[0] = child;
    void *blocker = m_malloc(16);
    void **moved = (void **)m_realloc(blob, 4096);
    ASSERT_NE(moved, nullptr);
    void *roots[] = {moved, blocker};
    collect_with_roots(roots, 2);
    EXPECT_FALSE(is_allocated(child));   // still not scanned after the move
}

void alloc_huge(void *arg) {
    (void)m_malloc((size_t)(uintptr_t)arg);
}

TEST_F(GcTest, GrowsIntoNewAreasAndReturnsEmptyOnes) {
    gc_info_t info;
    gc_info(&info);
    size_t first_total = info.total;
    size_t port_before = port_heap_get_largest_free_size();

    // Fill the first area with live blocks, then one more forces a new area.
    std::vector<void *> live;
    for (;;) {
        gc_info(&info);
        if (area_count() > 1) {
            break;
        }
        void **p = (void **)m_malloc(256);
        p[0] = live.empty() ? nullptr : live.back();   // keep a chain alive from the last one
        live.push_back(p);
        ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH] = ZK_OBJ_FROM_PTR(p);   // a root
    }
    gc_info(&info);
    EXPECT_EQ(area_count(), 2u);
    // Doubling: the new area is about as big as the first.
    EXPECT_GE(info.total, 2 * first_total - 1024);
    EXPECT_LE(info.total, 2 * first_total + 1024);
    EXPECT_LT(port_heap_get_largest_free_size(), port_before);

    // A single large request gets an area just big enough for it.
    size_t big = 60 * 1024;
    void *large = m_malloc(big);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(area_count(), 3u);
    ZK_STATE_VM(sys_mutable)[ZK_SYS_MUTABLE_PATH] = ZK_OBJ_NULL;

    // Unreferenced: every added area goes back to the port heap; the first stays.
    collect_with_roots(nullptr, 0);
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(port_heap_get_largest_free_size(), port_before);

    // More than the port heap can give raises MemoryError.
    EXPECT_EQ(zktest::raised_type(alloc_huge, (void *)(uintptr_t)(2 * zktest::kPortHeapSize)), &zk_type_MemoryError);
}

TEST_F(GcTest, DisabledCollectionGrowsAtOnce) {
    gc_info_t info;
    gc_info(&info);
    ZK_STATE_MEM(gc_auto_collect_enabled) = 0;
    // Garbage fills the first area; without automatic collection the heap must grow.
    for (size_t i = 0; i < info.free / 64 + 1; i++) {
        (void)m_malloc(64);
    }
    EXPECT_EQ(area_count(), 2u);
    ZK_STATE_MEM(gc_auto_collect_enabled) = 1;
}

TEST_F(GcTest, LockedHeapRefusesAndReportsIt) {
    gc_lock();
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(zktest::raised_type(alloc_huge, (void *)16), &zk_type_MemoryError);
    gc_unlock();
    EXPECT_NE(gc_alloc(16, 0), nullptr);
}

TEST_F(GcTest, InfoCountsWholeBlocks) {
    gc_info_t before, after;
    gc_info(&before);
    void *one = m_malloc(1);
    void *two = m_malloc(20);
    gc_info(&after);
    EXPECT_EQ(after.used - before.used, 48u);
    EXPECT_EQ(after.num_1block, before.num_1block + 1);
    EXPECT_EQ(after.num_2block, before.num_2block + 1);
    EXPECT_EQ(after.total, after.used + after.free);
    m_free(one);
    m_free(two);
    gc_info(&after);
    EXPECT_EQ(after.used, before.used);
}

TEST_F(GcTest, PystackBumpsAndRaisesWhenExhausted) {
    void *a = zk_pystack_alloc(3);
    void *b = zk_pystack_alloc(8);
    EXPECT_EQ((char *)b - (char *)a, 8);
    EXPECT_EQ(zk_pystack_usage(), 16u);
    zk_pystack_free(a);
    EXPECT_EQ(zk_pystack_usage(), 0u);
    EXPECT_EQ(zktest::raised_type([](void *) { zk_pystack_alloc(ZARNIK_PYSTACK_SIZE + 1); }, nullptr),
        &zk_type_RuntimeError);
}

} // namespace
