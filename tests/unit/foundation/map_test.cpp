// Hash maps and sets: growth through the capacity list, deletion markers, qstr-only
// shortcuts, ordered maps, equality of numeric keys.
#include "heap_env.h"

namespace {

using MapTest = zktest::HeapTest;

// Drives maps and sets through their lookup calls, whose mode argument selects finding, adding or
// removing, and then reads the table's own fields to see where entries landed. Small ints serve as
// keys in many tests because their slot is predictable: the value modulo alloc, moving on to the
// next slot when that one is taken. The helpers build keys and values and store a pair.
zk_obj_t q(qstr x) {
    return ZK_OBJ_NEW_QSTR(x);
}
zk_obj_t i(int x) {
    return ZK_OBJ_NEW_SMALL_INT(x);
}
// Adding and replacing are the same call: the lookup returns the key's slot, new or existing, and
// the value there is overwritten.
void put(zk_map_t *m, zk_obj_t k, zk_obj_t v) {
    zk_map_lookup(m, k, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = v;
}

TEST_F(MapTest, GrowsThroughTheCapacityList) {
    zk_map_t m;
    zk_map_init(&m, 0);
    struct Step {
        int keys;
        size_t alloc;
    };
    // Each alloc is the capacity expected at that key count. A table fills completely before it
    // grows: 12 keys still fit in 12 slots, and the 13th moves it to 17.
    const Step steps[] = {{1, 2}, {2, 2}, {3, 4}, {5, 6}, {12, 12}, {13, 17}, {18, 23}};
    int n = 0;
    for (const Step &s : steps) {
        // n carries over between steps, so a single map grows through all the capacities, and the
        // loop at the end proves that no key was lost in a rehash.
        for (; n < s.keys; n++) {
            put(&m, i(n * 7), i(n));
        }
        EXPECT_EQ(m.alloc, s.alloc) << s.keys << " keys";
        EXPECT_EQ(m.used, (size_t)s.keys);
    }
    for (int k = 0; k < n; k++) {
        zk_map_elem_t *e = zk_map_lookup(&m, i(k * 7), ZK_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, i(k));
    }
}

TEST_F(MapTest, DeletedSlotIsReusedWithoutGrowing) {
    zk_map_t m;
    zk_map_init(&m, 0);
    for (int k = 0; k < 12; k++) {
        put(&m, i(k), i(k));
    }
    ASSERT_EQ(m.alloc, 12u);   // completely full
    zk_map_elem_t *e = zk_map_lookup(&m, i(5), ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, i(5));   // the removed value is readable
    // With slot 6 in use, a plain empty slot here would end the probe for any key that had been
    // pushed past slot 5.
    EXPECT_EQ(e->key, ZK_OBJ_SENTINEL);   // successor occupied: a deletion marker
    EXPECT_EQ(zk_map_lookup(&m, i(5), ZK_MAP_LOOKUP), nullptr);
    // 100 % 12 is 4, which is taken, so the probe moves on to the marker in slot 5 and reuses it.
    // The count returns to 12 without growth.
    put(&m, i(100), i(1));
    EXPECT_EQ(m.alloc, 12u);
    EXPECT_EQ(m.used, 12u);
    // Keys behind the marker are still found.
    for (int k = 6; k < 12; k++) {
        EXPECT_NE(zk_map_lookup(&m, i(k), ZK_MAP_LOOKUP), nullptr) << k;
    }
}

TEST_F(MapTest, RemovalBeforeAnEmptySlotLeavesItEmpty) {
    zk_map_t m;
    zk_map_init(&m, 17);
    put(&m, i(3), i(1));   // slot 3; slot 4 is empty
    zk_map_elem_t *e = zk_map_lookup(&m, i(3), ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    // With slot 4 empty, no probe has to pass through slot 3, so it can become plain empty instead
    // of a marker.
    EXPECT_EQ(e->key, ZK_OBJ_NULL);
}

TEST_F(MapTest, QstrOnlyMapRejectsOtherKeysAndFindsEqualStrObjects) {
    zk_map_t m;
    zk_map_init(&m, 0);
    put(&m, q(ZK_QSTR_append), i(1));
    put(&m, q(ZK_QSTR_extend), i(2));
    EXPECT_TRUE(m.all_keys_are_qstrs);
    // While the flag is set, an int cannot equal any key, so the lookup finds nothing.
    EXPECT_EQ(zk_map_lookup(&m, i(5), ZK_MAP_LOOKUP), nullptr);
    zk_obj_t s = zk_obj_new_str_copy(&zk_type_str, (const byte *)"extend", 6);
    // A str object equal to a key (whether or not the constructor interned it).
    zk_map_elem_t *e = zk_map_lookup(&m, s, ZK_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, i(2));
    // One key of another kind is enough to clear the flag for the map.
    put(&m, i(5), i(3));
    EXPECT_FALSE(m.all_keys_are_qstrs);
}

TEST_F(MapTest, NumericKeysCompareByValue) {
    zk_map_t m;
    zk_map_init(&m, 0);
    put(&m, i(1), q(ZK_QSTR_int));
    // 1.0 equals 1, so both must also hash alike, or the probe would start at the wrong slot.
    zk_map_elem_t *e = zk_map_lookup(&m, zk_obj_new_float(1.0f), ZK_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, q(ZK_QSTR_int));
    // True equals 1 as well: the value is replaced, but no second entry appears and the stored key
    // stays the int.
    put(&m, zk_const_true, q(ZK_QSTR_bool));
    EXPECT_EQ(m.used, 1u);
    EXPECT_EQ(zk_map_lookup(&m, i(1), ZK_MAP_LOOKUP)->key, i(1));   // first key kept
    // A negative key hashes modulo alloc as an unsigned word.
    put(&m, i(-1), i(7));
    EXPECT_EQ(zk_map_lookup(&m, i(-1), ZK_MAP_LOOKUP)->value, i(7));
}

TEST_F(MapTest, OrderedMapRemovalKeepsOrder) {
    zk_map_t m;
    zk_map_init(&m, 0);
    // Set before the first insertion, because an ordered map keeps its entries in insertion order
    // instead of placing them by hash.
    m.is_ordered = 1;
    const qstr keys[] = {ZK_QSTR_abs, ZK_QSTR_all, ZK_QSTR_any, ZK_QSTR_append, ZK_QSTR_args};
    for (size_t k = 0; k < 5; k++) {
        put(&m, q(keys[k]), i((int)k));
    }
    EXPECT_EQ(m.alloc, 8u);   // grown by 4 at a time
    zk_map_elem_t *e = zk_map_lookup(&m, q(ZK_QSTR_all), ZK_MAP_LOOKUP_REMOVE_IF_FOUND);
    // The three later entries each move down one place, which frees the fifth slot. The removed
    // value is left there with a null key so that the caller can still read it.
    ASSERT_EQ(e, &m.table[4]);   // parked just past the used part
    EXPECT_EQ(e->key, ZK_OBJ_NULL);
    EXPECT_EQ(e->value, i(1));
    const qstr rest[] = {ZK_QSTR_abs, ZK_QSTR_any, ZK_QSTR_append, ZK_QSTR_args};
    for (size_t k = 0; k < 4; k++) {
        EXPECT_EQ(m.table[k].key, q(rest[k]));
    }
}

TEST_F(MapTest, FixedTableIsSearchedInPlace) {
    // Keys and values alternate, so each pair can be viewed as one map element. The size passed
    // below is therefore 2 pairs, not 4 objects, and &kw[2] is the second element.
    zk_obj_t kw[] = {q(ZK_QSTR_key), i(1), q(ZK_QSTR_reverse), zk_const_true};
    zk_map_t m;
    zk_map_init_fixed_table(&m, 2, kw);
    EXPECT_EQ(zk_map_lookup(&m, q(ZK_QSTR_reverse), ZK_MAP_LOOKUP)->value, zk_const_true);
    EXPECT_EQ(zk_map_lookup(&m, q(ZK_QSTR_sort), ZK_MAP_LOOKUP), nullptr);
    // A second lookup is answered from the cache, still by the identical key.
    EXPECT_EQ(zk_map_lookup(&m, q(ZK_QSTR_reverse), ZK_MAP_LOOKUP), (zk_map_elem_t *)&kw[2]);
}

TEST_F(MapTest, SetToggleAddsAndRemoves) {
    zk_set_t s;
    zk_set_init(&s, 0);
    for (int k = 0; k < 30; k++) {
        EXPECT_EQ(zk_set_lookup(&s, i(k), ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND), i(k));
    }
    EXPECT_EQ(s.used, 30u);
    EXPECT_EQ(s.alloc, 37u);
    auto toggle = ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
    // The same mode does both jobs: 4 is present and goes, leaving 29, then 99 is absent and is
    // added, making 30 again. That is the number the loop below must drain.
    zk_set_lookup(&s, i(4), toggle);
    EXPECT_EQ(zk_set_lookup(&s, i(4), ZK_MAP_LOOKUP), ZK_OBJ_NULL);
    zk_set_lookup(&s, i(99), toggle);
    EXPECT_EQ(zk_set_lookup(&s, i(99), ZK_MAP_LOOKUP), i(99));
    size_t n = 0;
    // ZK_OBJ_NULL marks an exhausted set.
    while (zk_set_remove_first(&s) != ZK_OBJ_NULL) {
        n++;
    }
    EXPECT_EQ(n, 30u);
    EXPECT_EQ(s.used, 0u);
}

} // namespace
