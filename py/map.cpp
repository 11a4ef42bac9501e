// Hash maps (open addressing, linear probing, or an ordered array) and sets, with a
// small shared cache that remembers where each key was last found.
#include <string.h>
#include "py/runtime.h"
#include "py/gc.h"

// Capacities a hash table grows through.
static const uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389, 521, 691,
    919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};

static size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (size_t i = 0; i < ZK_ARRAY_SIZE(hash_allocation_sizes); i++) {
        if (hash_allocation_sizes[i] >= x) {
            return hash_allocation_sizes[i];
        }
    }
    return (x + x / 2) | 1;
}

static inline uint8_t *map_cache_entry(zk_obj_t key) {
    return &ZK_STATE_VM(map_lookup_cache)[(ZK_OBJ_WORD(key) >> 2) % sizeof(ZK_STATE_VM(map_lookup_cache))];
}

static inline void map_cache_store(zk_obj_t key, size_t pos) {
    *map_cache_entry(key) = (uint8_t)pos;
}

void zk_map_init(zk_map_t *map, size_t n) {
    if (n == 0) {
        map->alloc = 0;
        map->table = nullptr;
    } else {
        map->alloc = n;
        map->table = m_new0(zk_map_elem_t, n + (n > ZK_MAP_BIG_TABLE));
    }
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void zk_map_init_fixed_table(zk_map_t *map, size_t n, const zk_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = (zk_map_elem_t *)table;
}

zk_map_t *zk_map_new(size_t n) {
    zk_map_t *map = m_new(zk_map_t, 1);
    zk_map_init(map, n);
    return map;
}

void zk_map_deinit(zk_map_t *map) {
    if (!map->is_fixed) {
        m_del(zk_map_elem_t, map->table, map->alloc);
    }
    map->used = map->alloc = 0;
}

void zk_map_free(zk_map_t *map) {
    zk_map_deinit(map);
    m_del_obj(zk_map_t, map);
}

void zk_map_clear(zk_map_t *map) {
    if (!map->is_fixed) {
        m_del(zk_map_elem_t, map->table, map->alloc);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

// Deleted-slot markers of a big hash table, counted in the hidden element past its end.
static inline size_t map_markers(const zk_map_t *map) {
    zk_obj_t c = map->table[map->alloc].key;
    return c == ZK_OBJ_NULL ? 0 : (size_t)ZK_OBJ_SMALL_INT_VALUE(c);
}

static inline void map_markers_set(zk_map_t *map, size_t n) {
    map->table[map->alloc].key = ZK_OBJ_NEW_SMALL_INT((zk_int_t)n);
}

static inline void map_markers_dec(zk_map_t *map) {
    size_t n = map_markers(map);
    if (n > 0) {
        map_markers_set(map, n - 1);
    }
}

// Rebuilds a hash table with new_alloc slots (the same size drops the markers); the old
// table is freed only once the new one is filled, so an allocation failure leaves the
// map unchanged.
static void map_rebuild(zk_map_t *map, size_t new_alloc) {
    size_t old_alloc = map->alloc;
    zk_map_elem_t *old_table = map->table;
    zk_map_elem_t *new_table = m_new0(zk_map_elem_t, new_alloc + (new_alloc > ZK_MAP_BIG_TABLE));
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i].key != ZK_OBJ_NULL && old_table[i].key != ZK_OBJ_SENTINEL) {
            zk_map_lookup(map, old_table[i].key, ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
        }
    }
    m_del(zk_map_elem_t, old_table, old_alloc);
}

// Grows a hash table to the next capacity.
zk_obj_t zk_map_rehash(zk_map_t *map) {
    map_rebuild(map, get_hash_alloc_greater_or_equal_to(map->alloc + 1));
    return ZK_OBJ_NULL;
}

// Hash of a non-qstr key, as an unsigned word.
static inline zk_uint_t obj_hash(zk_obj_t key) {
    if (zk_obj_is_small_int(key)) {
        return (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(key);
    }
    if (zk_obj_is_type(key, &zk_type_str)) {
        size_t h = ((const zk_obj_str_t *)ZK_OBJ_TO_PTR(key))->hash;
        if (h != 0) {
            return (zk_uint_t)h;
        }
    }
    return (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(zk_unary_op(ZK_UNARY_OP_HASH, key));
}

// Tables of more than 256 slots need more than the 8-bit string hash to spread string
// keys: there the probe position of a string comes from the same multiply-xor hash
// over all 32 bits (whose low byte is the 8-bit hash), so big string-keyed dicts and
// sets stay linear instead of clustering into 256 chains.
static ZK_NOINLINE zk_uint_t str_hash_wide(zk_obj_t key) {
    size_t len;
    const byte *data;
    if (zk_obj_is_qstr(key)) {
        data = qstr_data(ZK_OBJ_QSTR_VALUE(key), &len);
    } else {
        const zk_obj_str_t *o = (const zk_obj_str_t *)ZK_OBJ_TO_PTR(key);
        data = o->data;
        len = o->len;
    }
    zk_uint_t h = 5;
    for (size_t i = 0; i < len; i++) {
        h = (h * 33) ^ data[i];
    }
    // Similar keys ("k1", "k2", ...) give neighbouring values; mix the bits so they
    // do not form one long run under linear probing.
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    return h;
}

static inline bool key_is_exact_str(zk_obj_t key) {
    return zk_obj_is_qstr(key) || zk_obj_is_type(key, &zk_type_str);
}

// A tuple's hash is the plain sum of its items' hashes, so (1, 2) and (2, 1), or the
// pairs (i % 100, i % 7), share a handful of values. Big tables position tuple keys by
// an order-sensitive mix of the same item hashes instead (equal tuples still agree).
static zk_uint_t tuple_hash_wide(zk_obj_t key);

// An item's hash for that mix: nested tuples by their own mix, so that ((1, 2), 3) and
// ((2, 1), 3) still differ.
static zk_uint_t item_hash_wide(zk_obj_t item) {
    if (zk_obj_is_small_int(item)) {
        return (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(item);
    }
    if (zk_obj_is_type(item, &zk_type_tuple)) {
        zk_cstack_check();
        return tuple_hash_wide(item);
    }
    return (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(zk_unary_op(ZK_UNARY_OP_HASH, item));
}

static ZK_NOINLINE zk_uint_t tuple_hash_wide(zk_obj_t key) {
    const zk_obj_tuple_t *t = (const zk_obj_tuple_t *)ZK_OBJ_TO_PTR(key);
    zk_uint_t h = 0x345678u;
    for (size_t i = 0; i < t->len; i++) {
        h = (h ^ item_hash_wide(t->items[i])) * 1000003u;
    }
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    return h;
}

// Tables up to this size place tuple keys by their plain hash.
#define SMALL_TUPLE_TABLE (12)

// Spreads neighbouring values (consecutive int keys, similar item hashes) over a big
// table, where linear probing would otherwise make them one long run.
static inline zk_uint_t hash_mix(zk_uint_t h) {
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    return h;
}

static inline zk_uint_t probe_hash(zk_obj_t key, size_t alloc, zk_uint_t hash) {
    // Tuple keys are placed by the mix in every table: their plain hash is a sum, the
    // same for (1, 2) and (2, 1), which piles them up even in a table of a few dozen.
    if (alloc > SMALL_TUPLE_TABLE && zk_obj_is_type(key, &zk_type_tuple)) {
        return tuple_hash_wide(key);
    }
    if (ZK_UNLIKELY(alloc > ZK_MAP_BIG_TABLE)) {
        if (key_is_exact_str(key)) {
            return str_hash_wide(key);
        }
        if (zk_obj_is_type(key, &zk_type_tuple)) {
            return tuple_hash_wide(key);
        }
        return hash_mix(hash);
    }
    return hash;
}

// Small tables fill up completely before they grow; past 256 slots they grow at three
// quarters full, since linear probing in a nearly full big table costs a scan per insert.
// Deleted-slot markers count toward that fill: a miss probes through them as through keys.
static inline bool table_too_full(size_t alloc, size_t used) {
    return alloc > ZK_MAP_BIG_TABLE && (used + 1) * 4 > alloc * 3;
}

// The capacity a full big table is rebuilt at: the same when most of its fill is markers.
static inline size_t rebuild_alloc(size_t alloc, size_t used, size_t markers) {
    return markers > used ? alloc : get_hash_alloc_greater_or_equal_to(alloc + 1);
}

// Key equality may run Python code (__eq__) that changes or frees this very table;
// *moved then tells the caller to start the lookup again on the current table.
static ZK_NOINLINE bool map_keys_equal(const zk_map_t *map, zk_obj_t a, zk_obj_t b, bool *moved) {
    const zk_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    size_t used = map->used;
    bool eq = zk_obj_equal(a, b);
    *moved = map->table != table || map->alloc != alloc || map->used != used;
    return eq;
}

ZK_NOINLINE static zk_map_elem_t *map_lookup_ordered(zk_map_t *map, zk_obj_t index, zk_map_lookup_kind_t lookup_kind, bool compare_only_ptrs) {
again:
    zk_map_elem_t *elem = map->table;
    zk_map_elem_t *top = elem + map->used;
    for (; elem < top; elem++) {
        bool match = elem->key == index;
        if (!match && !compare_only_ptrs) {
            bool moved;
            match = map_keys_equal(map, elem->key, index, &moved);
            if (ZK_UNLIKELY(moved)) {
                goto again;
            }
        }
        if (match) {
            if (ZK_UNLIKELY(lookup_kind == ZK_MAP_LOOKUP_REMOVE_IF_FOUND)) {
                // Close the gap; the removed pair goes just past the used part, key null.
                zk_map_elem_t removed = *elem;
                map->used--;
                memmove(elem, elem + 1, (top - elem - 1) * sizeof(*elem));
                elem = &map->table[map->used];
                elem->key = ZK_OBJ_NULL;
                elem->value = removed.value;
                return elem;
            }
            map_cache_store(index, elem - map->table);
            return elem;
        }
    }
    if (ZK_LIKELY(lookup_kind != ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        map->table = m_renew(zk_map_elem_t, map->table, map->alloc, map->alloc + 4);
        memset(map->table + map->alloc, 0, 4 * sizeof(zk_map_elem_t));
        map->alloc += 4;
    }
    elem = &map->table[map->used++];
    elem->key = index;
    elem->value = ZK_OBJ_NULL;
    if (!zk_obj_is_qstr(index)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

// Hash tables up to this many slots are scanned, not probed, by plain qstr lookups.
#define SMALL_SCAN_MAX (12)

zk_map_elem_t *zk_map_lookup(zk_map_t *map, zk_obj_t index, zk_map_lookup_kind_t lookup_kind) {
    zk_assert(!map->is_fixed || lookup_kind == ZK_MAP_LOOKUP);

    // A plain lookup of a qstr in a small all-qstr hash table: the key is there exactly
    // when some slot holds that very word, so a scan finds the same slot as probing would,
    // without hashing and without walking a full table to its end on a miss.
    if (lookup_kind == ZK_MAP_LOOKUP && map->alloc <= SMALL_SCAN_MAX && map->all_keys_are_qstrs
        && !map->is_ordered && zk_obj_is_qstr(index)) {
        zk_map_elem_t *elem = map->table;
        zk_map_elem_t *top = elem + map->alloc;
        for (; elem < top; elem++) {
            if (elem->key == index) {
                map_cache_store(index, elem - map->table);
                return elem;
            }
        }
        return nullptr;
    }

    if ((lookup_kind != ZK_MAP_LOOKUP_REMOVE_IF_FOUND || map->is_fixed) && map->alloc > 0) {
        // Wrapping the cached position costs a division only when it is past the end.
        size_t slot = *map_cache_entry(index);
        if (ZK_UNLIKELY(slot >= map->alloc)) {
            slot %= map->alloc;
        }
        if (map->table[slot].key == index && (map->is_ordered ? slot < map->used : true)) {
            return &map->table[slot];
        }
    }

    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !zk_obj_is_qstr(index)) {
        if (zk_obj_is_type(index, &zk_type_str)) {
            compare_only_ptrs = false;
        } else if (lookup_kind != ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
        return map_lookup_ordered(map, index, lookup_kind, compare_only_ptrs);
    }


restart:
    if (map->alloc == 0) {
        if (lookup_kind != ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        zk_map_rehash(map);
    }

    zk_uint_t hash = zk_obj_is_qstr(index) ? (zk_uint_t)qstr_hash(ZK_OBJ_QSTR_VALUE(index)) : obj_hash(index);

    for (;;) {
        size_t pos = probe_hash(index, map->alloc, hash) % map->alloc;
        size_t start_pos = pos;
        zk_map_elem_t *avail_slot = nullptr;
        bool restart_needed = false;
        for (;;) {
            zk_map_elem_t *slot = &map->table[pos];
            if (slot->key == ZK_OBJ_NULL) {
                if (lookup_kind == ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    if (avail_slot == nullptr) {
                        if (ZK_UNLIKELY(map->alloc > ZK_MAP_BIG_TABLE)) {
                            size_t markers = map_markers(map);
                            if (table_too_full(map->alloc, map->used + markers)) {
                                map_rebuild(map, rebuild_alloc(map->alloc, map->used, markers));
                                break;
                            }
                        }
                        avail_slot = slot;
                    } else if (map->alloc > ZK_MAP_BIG_TABLE) {
                        map_markers_dec(map);
                    }
                    map->used++;
                    avail_slot->key = index;
                    avail_slot->value = ZK_OBJ_NULL;
                    if (!zk_obj_is_qstr(index)) {
                        map->all_keys_are_qstrs = 0;
                    }
                    return avail_slot;
                }
                return nullptr;
            } else if (slot->key == ZK_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else if (slot->key == index || (!compare_only_ptrs && [&] {
                           bool moved;
                           bool eq = map_keys_equal(map, slot->key, index, &moved);
                           restart_needed = moved;
                           return eq && !moved;
                       }())) {
                if (lookup_kind == ZK_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used--;
                    size_t next = pos + 1 == map->alloc ? 0 : pos + 1;
                    bool big = map->alloc > ZK_MAP_BIG_TABLE;
                    size_t markers = big ? map_markers(map) : 0;
                    if (map->table[next].key == ZK_OBJ_NULL) {
                        // Markers just before an empty slot end no probe that could
                        // still find a key: they become empty too.
                        slot->key = ZK_OBJ_NULL;
                        size_t p = pos;
                        for (;;) {
                            p = p == 0 ? map->alloc - 1 : p - 1;
                            if (p == pos || map->table[p].key != ZK_OBJ_SENTINEL) {
                                break;
                            }
                            map->table[p].key = ZK_OBJ_NULL;
                            if (markers > 0) {
                                markers--;
                            }
                        }
                    } else {
                        slot->key = ZK_OBJ_SENTINEL;
                        markers++;
                    }
                    if (big) {
                        map_markers_set(map, markers);
                    }
                } else {
                    map_cache_store(index, pos);
                }
                return slot;
            }
            if (ZK_UNLIKELY(restart_needed)) {
                goto restart;
            }
            // Step with a compare-and-wrap: same probe order as (pos + 1) % alloc.
            if (++pos == map->alloc) {
                pos = 0;
            }
            if (pos == start_pos) {
                if (lookup_kind != ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return nullptr;
                }
                if (avail_slot != nullptr) {
                    if (map->alloc > ZK_MAP_BIG_TABLE) {
                        map_markers_dec(map);
                    }
                    map->used++;
                    avail_slot->key = index;
                    avail_slot->value = ZK_OBJ_NULL;
                    if (!zk_obj_is_qstr(index)) {
                        map->all_keys_are_qstrs = 0;
                    }
                    return avail_slot;
                }
                // Completely full: grow and probe again in the new table.
                zk_map_rehash(map);
                break;
            }
        }
    }
}

void zk_map_dump(zk_map_t *map) {
    for (size_t i = 0; i < map->alloc; i++) {
        if (zk_map_slot_is_filled(map, i)) {
            zk_printf(&zk_plat_print, "  %u: ", (unsigned)i);
            zk_obj_print_helper(&zk_plat_print, map->table[i].key, PRINT_REPR);
            zk_printf(&zk_plat_print, " -> ");
            zk_obj_print_helper(&zk_plat_print, map->table[i].value, PRINT_REPR);
            zk_printf(&zk_plat_print, "\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Sets
// ---------------------------------------------------------------------------
void zk_set_init(zk_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new0(zk_obj_t, n + (n > ZK_MAP_BIG_TABLE));
    set->pop_pos = 0;
}

// Deleted-slot markers of a big set table, kept in the hidden word past its end.
static inline size_t set_markers(const zk_set_t *set) {
    zk_obj_t c = set->table[set->alloc];
    return c == ZK_OBJ_NULL ? 0 : (size_t)ZK_OBJ_SMALL_INT_VALUE(c);
}

static inline void set_markers_set(zk_set_t *set, size_t n) {
    set->table[set->alloc] = ZK_OBJ_NEW_SMALL_INT((zk_int_t)n);
}

static inline void set_markers_dec(zk_set_t *set) {
    if (set->alloc > ZK_MAP_BIG_TABLE) {
        size_t n = set_markers(set);
        if (n > 0) {
            set_markers_set(set, n - 1);
        }
    }
}

// Empties slot pos of a set (an element was just taken out of it): a marker if a probe
// may still have to pass it, else empty, together with the markers just before it.
static void set_clear_slot(zk_set_t *set, size_t pos) {
    bool big = set->alloc > ZK_MAP_BIG_TABLE;
    size_t markers = big ? set_markers(set) : 0;
    if (set->table[(pos + 1) % set->alloc] == ZK_OBJ_NULL) {
        set->table[pos] = ZK_OBJ_NULL;
        size_t p = pos;
        for (;;) {
            p = p == 0 ? set->alloc - 1 : p - 1;
            if (p == pos || set->table[p] != ZK_OBJ_SENTINEL) {
                break;
            }
            set->table[p] = ZK_OBJ_NULL;
            if (markers > 0) {
                markers--;
            }
        }
    } else {
        set->table[pos] = ZK_OBJ_SENTINEL;
        markers++;
    }
    if (big) {
        set_markers_set(set, markers);
    }
}

// Fills a free slot; pop_pos stays at or before the first filled slot.
static inline void set_store_slot(zk_set_t *set, zk_obj_t *slot, zk_obj_t index) {
    set->used++;
    *slot = index;
    size_t pos = (size_t)(slot - set->table);
    if (pos < set->pop_pos) {
        set->pop_pos = pos;
    }
}

static void zk_set_rebuild(zk_set_t *set, size_t new_alloc) {
    size_t old_alloc = set->alloc;
    zk_obj_t *old_table = set->table;
    set->alloc = new_alloc;
    set->used = 0;
    set->table = m_new0(zk_obj_t, new_alloc + (new_alloc > ZK_MAP_BIG_TABLE));
    set->pop_pos = 0;
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i] != ZK_OBJ_NULL && old_table[i] != ZK_OBJ_SENTINEL) {
            zk_set_lookup(set, old_table[i], ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    m_del(zk_obj_t, old_table, old_alloc);
}

static void zk_set_rehash(zk_set_t *set) {
    zk_set_rebuild(set, get_hash_alloc_greater_or_equal_to(set->alloc + 1));
}

zk_obj_t zk_set_lookup(zk_set_t *set, zk_obj_t index, zk_map_lookup_kind_t lookup_kind) {
    bool add = (lookup_kind & ZK_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (lookup_kind & ZK_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!add) {
            return ZK_OBJ_NULL;
        }
        zk_set_rehash(set);
    }
    zk_uint_t hash = (zk_uint_t)ZK_OBJ_SMALL_INT_VALUE(zk_unary_op(ZK_UNARY_OP_HASH, index));
    for (;;) {
    restart:
        if (set->alloc == 0) {
            if (!add) {
                return ZK_OBJ_NULL;
            }
            zk_set_rehash(set);
        }
        size_t pos = probe_hash(index, set->alloc, hash) % set->alloc;
        size_t start_pos = pos;
        zk_obj_t *avail_slot = nullptr;
        bool restart_needed = false;
        for (;;) {
            zk_obj_t elem = set->table[pos];
            if (elem == ZK_OBJ_NULL) {
                if (!add) {
                    return ZK_OBJ_NULL;
                }
                if (avail_slot == nullptr) {
                    if (ZK_UNLIKELY(set->alloc > ZK_MAP_BIG_TABLE)) {
                        size_t markers = set_markers(set);
                        if (table_too_full(set->alloc, set->used + markers)) {
                            zk_set_rebuild(set, rebuild_alloc(set->alloc, set->used, markers));
                            goto restart;
                        }
                    }
                    avail_slot = &set->table[pos];
                } else {
                    set_markers_dec(set);
                }
                set_store_slot(set, avail_slot, index);
                return index;
            } else if (elem == ZK_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = &set->table[pos];
                }
            } else if (elem == index || [&] {
                           // __eq__ may change or free this table: then look again
                           const zk_obj_t *table = set->table;
                           size_t alloc = set->alloc, used = set->used;
                           bool eq = zk_obj_equal(elem, index);
                           restart_needed = set->table != table || set->alloc != alloc || set->used != used;
                           return eq && !restart_needed;
                       }()) {
                if (remove) {
                    set->used--;
                    set_clear_slot(set, pos);
                }
                return elem;
            }
            if (ZK_UNLIKELY(restart_needed)) {
                goto restart;
            }
            if (++pos == set->alloc) {
                pos = 0;
            }
            if (pos == start_pos) {
                if (!add) {
                    return ZK_OBJ_NULL;
                }
                if (avail_slot != nullptr) {
                    set_markers_dec(set);
                    set_store_slot(set, avail_slot, index);
                    return index;
                }
                zk_set_rehash(set);
                break;
            }
        }
    }
}

zk_obj_t zk_set_remove_first(zk_set_t *set) {
    // No slot before pop_pos is filled, so the first filled slot is found from there:
    // popping every element scans the table once.
    for (size_t pos = set->pop_pos; pos < set->alloc; pos++) {
        if (zk_set_slot_is_filled(set, pos)) {
            zk_obj_t elem = set->table[pos];
            set->used--;
            set_clear_slot(set, pos);
            set->pop_pos = pos + 1;
            return elem;
        }
    }
    return ZK_OBJ_NULL;
}

void zk_set_clear(zk_set_t *set) {
    m_del(zk_obj_t, set->table, set->alloc);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
