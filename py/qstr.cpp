// Interned strings: two read-only pools generated at build time, then pools of strings
// interned while a program runs, allocated in the collected heap.
#include <string.h>
#include "py/qstr.h"
#include "py/gc.h"
#include "py/runtime.h"

#include "genhdr/qstrdefs.pool.h"

// Read-only pools: `alloc` is recorded as 10 so that the first run-time pool gets 20.
const qstr_pool_t zk_qstr_static_pool = {
    nullptr, 0, 0, 10, ZK_QSTR_STATIC_POOL_LEN,
    (qstr_hash_t *)zk_qstr_static_hashes, (qstr_len_t *)zk_qstr_static_lengths,
    {ZK_QSTR_STATIC_TEXTS},
};
// Continues the numbering after the static pool, so its first string has number
// ZK_QSTR_STATIC_POOL_LEN. It is sorted, which lets qstr_find_strn use a binary search here.
const qstr_pool_t zk_qstr_const_pool = {
    &zk_qstr_static_pool, ZK_QSTR_STATIC_POOL_LEN, 1, 10, ZK_QSTR_MAIN_POOL_LEN,
    (qstr_hash_t *)zk_qstr_main_hashes, (qstr_len_t *)zk_qstr_main_lengths,
    {ZK_QSTR_MAIN_TEXTS},
};
// This length has to agree with ZK_PERSISTENT_STATIC_QSTR_END: saved modules refer to static
// strings by number, so renumbering them would change what existing images mean.
static_assert(ZK_QSTR_STATIC_POOL_LEN == 217, "the static pool holds numbers 0..216");
static_assert(ZK_QSTR_zip == 165 && ZK_QSTR_utf_hyphen_8 == 161, "fixed static numbering");

// Starts at 5, then multiplies by 33 and XORs in a byte at a time: "a" gives 165 ^ 97 = 196. A
// result of 0 is turned into 1 because a string object's hash field uses 0 for "not computed yet".
size_t qstr_compute_hash(const byte *data, size_t len) {
    // Only the low 8 bits are kept, and they depend only on the low 8 bits of the
    // previous value (multiplying and XOR-ing a byte never carry downwards), so the
    // running value may overflow freely and is masked once at the end.
    uint32_t h = 5;
    const byte *top = data + len;
    for (; top - data >= 4; data += 4) {
        h = (h * 33) ^ data[0];
        h = (h * 33) ^ data[1];
        h = (h * 33) ^ data[2];
        h = (h * 33) ^ data[3];
    }
    for (; data < top; data++) {
        h = (h * 33) ^ *data;
    }
    h &= 0xff;
    return h == 0 ? 1 : h;
}

void qstr_reset(void) {
    ZK_STATE_VM(last_pool) = &zk_qstr_const_pool;
    ZK_STATE_VM(qstr_last_chunk) = nullptr;
    ZK_STATE_VM(qstr_last_alloc) = 0;
    ZK_STATE_VM(qstr_last_used) = 0;
    memset(ZK_STATE_VM(qstr_of_char), 0, sizeof(ZK_STATE_VM(qstr_of_char)));
}

void qstr_init(void) {
    qstr_reset();
}

// The pool holding q, and q's index in it.
static inline const qstr_pool_t *find_pool(qstr q, size_t *idx) {
    // Pools are walked from newest to oldest, so their starting numbers fall, and the first pool
    // starting at or below q is the one that holds it. Number 200 passes the main pool, which
    // starts at 217, and ends as index 200 of the static pool.
    for (const qstr_pool_t *pool = ZK_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (q >= pool->total_prev_len) {
            *idx = q - pool->total_prev_len;
            zk_assert(*idx < pool->len);
            return pool;
        }
    }
    zk_assert(!"qstr out of range");
    return nullptr;
}

// Lookup indexes. Every string made at run time is looked up here, so no pool is
// scanned: the main pool is sorted (binary search); the static pool is unsorted but
// fixed, and gets chains by 8-bit hash, built once; each run-time pool carries, after its
// length array, a table of 2 x alloc slots of (entry + 1) placed by a 32-bit hash of the
// text (0: empty slot).
static uint8_t static_chain_head[256];   // first entry + 1 with that hash, 0 for none
static uint8_t static_chain_next[ZK_QSTR_STATIC_POOL_LEN];
static bool static_chains_built;

static void build_static_chains(void) {
    const qstr_pool_t *pool = &zk_qstr_static_pool;
    for (size_t i = pool->len; i-- > 0;) {
        byte h = pool->hashes[i];
        static_chain_next[i] = static_chain_head[h];
        static_chain_head[h] = (uint8_t)(i + 1);
    }
    static_chains_built = true;
}

static_assert(ZK_QSTR_STATIC_POOL_LEN < 256, "static chains hold entry + 1 in a byte");

static inline uint32_t index_hash(const byte *data, size_t len) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; i++) {
        h = (h ^ data[i]) * 16777619u;
    }
    return h;
}

// Slots are 16 bits wide, or 32 in a pool too big for that.
static inline bool pool_index_wide(size_t alloc) {
    return alloc >= 0xffff;
}

static size_t pool_index_bytes(size_t alloc) {
    return 2 * alloc * (pool_index_wide(alloc) ? sizeof(uint32_t) : sizeof(uint16_t));
}

static inline size_t pool_index_get(const qstr_pool_t *pool, size_t pos) {
    const void *index = pool->lengths + pool->alloc;
    if (ZK_UNLIKELY(pool_index_wide(pool->alloc))) {
        uint32_t v;
        memcpy(&v, (const byte *)index + pos * sizeof(uint32_t), sizeof(v));
        return v;
    }
    uint16_t v;
    memcpy(&v, (const byte *)index + pos * sizeof(uint16_t), sizeof(v));
    return v;
}

static void pool_index_add(qstr_pool_t *pool, size_t at, uint32_t h) {
    size_t slots = 2 * pool->alloc;
    size_t pos = h % slots;
    while (pool_index_get(pool, pos) != 0) {
        pos = pos + 1 == slots ? 0 : pos + 1;
    }
    void *index = pool->lengths + pool->alloc;
    if (pool_index_wide(pool->alloc)) {
        uint32_t v = (uint32_t)(at + 1);
        memcpy((byte *)index + pos * sizeof(uint32_t), &v, sizeof(v));
    } else {
        uint16_t v = (uint16_t)(at + 1);
        memcpy((byte *)index + pos * sizeof(uint16_t), &v, sizeof(v));
    }
}

// Indexing and iterating over text look up one-character strings all the time: those
// of ASCII characters are remembered by character once found (their numbers stay valid
// until the pools are reset).
static qstr qstr_find_strn_in_pools(const char *str, size_t str_len);

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 1 && (byte)str[0] < 128) {
        uint16_t *known = &ZK_STATE_VM(qstr_of_char)[(byte)str[0]];
        if (*known != 0) {
            return *known;
        }
        qstr q = qstr_find_strn_in_pools(str, 1);
        if (q <= 0xffff) {
            *known = (uint16_t)q;   // stays 0 (unknown) while the character is not interned
        }
        return q;
    }
    return qstr_find_strn_in_pools(str, str_len);
}

static qstr qstr_find_strn_in_pools(const char *str, size_t str_len) {
    if (str_len == 0) {
        return ZK_QSTR_;
    }
    size_t hash = qstr_compute_hash((const byte *)str, str_len);
    uint32_t wide = 0;
    bool wide_known = false;
    for (const qstr_pool_t *pool = ZK_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        if (pool == &zk_qstr_static_pool) {
            if (!static_chains_built) {
                build_static_chains();
            }
            for (size_t e = static_chain_head[hash]; e != 0; e = static_chain_next[e - 1]) {
                size_t at = e - 1;
                if (pool->lengths[at] == str_len && memcmp(pool->qstrs[at], str, str_len) == 0) {
                    return at;
                }
            }
            continue;
        }
        if (pool != &zk_qstr_const_pool) {
            if (!wide_known) {
                wide = index_hash((const byte *)str, str_len);
                wide_known = true;
            }
            size_t slots = 2 * pool->alloc;
            size_t e;
            for (size_t pos = wide % slots; (e = pool_index_get(pool, pos)) != 0; pos = pos + 1 == slots ? 0 : pos + 1) {
                size_t at = e - 1;
                if (pool->hashes[at] == hash && pool->lengths[at] == str_len
                    && memcmp(pool->qstrs[at], str, str_len) == 0) {
                    return pool->total_prev_len + at;
                }
            }
            continue;
        }
        size_t low = 0;
        size_t high = pool->len - 1;
        if (pool->is_sorted) {
            // Compares over the searched length only, so a prefix sorts as equal; the scan
            // of the remaining window below finds the exact entry.
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (strncmp(str, pool->qstrs[mid], str_len) <= 0) {
                    high = mid;
                } else {
                    low = mid;
                }
            }
        }
        for (size_t at = low; at <= high; at++) {
            if (pool->hashes[at] == hash && pool->lengths[at] == str_len
                && memcmp(pool->qstrs[at], str, str_len) == 0) {
                return pool->total_prev_len + at;
            }
        }
    }
    return ZK_QSTRnull;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

ZK_NOINLINE static qstr qstr_add_slow(const char *str, size_t len) {
    if (len > 255) {
        zk_raise_msg(&zk_type_RuntimeError, ZK_ERROR_TEXT("name too long"));
    }
    size_t n = len + 1;
    char *chunk = ZK_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && ZK_STATE_VM(qstr_last_used) + n > ZK_STATE_VM(qstr_last_alloc)) {
        size_t want = ZK_STATE_VM(qstr_last_alloc) + n;
        char *grown = (char *)m_realloc_maybe(chunk, want, false);
        if (grown != nullptr) {
            ZK_STATE_VM(qstr_last_alloc) = want;
        } else {
            // Shrink to what is used and start a new chunk.
            (void)m_realloc_maybe(chunk, ZK_STATE_VM(qstr_last_used), false);
            ZK_STATE_VM(qstr_last_chunk) = nullptr;
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t al = n < ZARNIK_ALLOC_QSTR_CHUNK_INIT ? ZARNIK_ALLOC_QSTR_CHUNK_INIT : n;
        chunk = (char *)m_malloc_maybe_without_collect(al);
        if (chunk == nullptr) {
            al = n;
            chunk = (char *)m_malloc_maybe_without_collect(al);
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        ZK_STATE_VM(qstr_last_chunk) = chunk;
        ZK_STATE_VM(qstr_last_alloc) = al;
        ZK_STATE_VM(qstr_last_used) = 0;
    }
    char *text = chunk + ZK_STATE_VM(qstr_last_used);
    memcpy(text, str, len);
    text[len] = '\0';
    ZK_STATE_VM(qstr_last_used) += n;
    size_t hash = qstr_compute_hash((const byte *)text, len);

    qstr_pool_t *pool = (qstr_pool_t *)ZK_STATE_VM(last_pool);
    if (pool->len >= pool->alloc) {
        size_t new_alloc = pool->alloc * 2;
        size_t bytes = sizeof(qstr_pool_t) + new_alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t))
            + pool_index_bytes(new_alloc);
        qstr_pool_t *np = (qstr_pool_t *)m_malloc_maybe(bytes);
        if (np == nullptr) {
            ZK_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(bytes);
        }
        np->prev = pool;
        np->total_prev_len = pool->total_prev_len + pool->len;
        np->is_sorted = 0;
        np->alloc = new_alloc;
        np->len = 0;
        np->hashes = (qstr_hash_t *)(np->qstrs + new_alloc);
        np->lengths = np->hashes + new_alloc;
        ZK_STATE_VM(last_pool) = np;
        pool = np;
    }
    size_t at = pool->len++;
    pool->hashes[at] = (qstr_hash_t)hash;
    pool->lengths[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    pool_index_add(pool, at, index_hash((const byte *)text, len));
    return pool->total_prev_len + at;
}

// Equal texts get the same number, so names can be compared by number instead of by content.
qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (ZK_LIKELY(q != ZK_QSTRnull)) {
        return q;
    }
    return qstr_add_slow(str, len);
}

size_t qstr_hash(qstr q) {
    size_t idx;
    const qstr_pool_t *pool = find_pool(q, &idx);
    return pool->hashes[idx];
}

size_t qstr_len(qstr q) {
    size_t idx;
    const qstr_pool_t *pool = find_pool(q, &idx);
    return pool->lengths[idx];
}

const char *qstr_str(qstr q) {
    size_t idx;
    const qstr_pool_t *pool = find_pool(q, &idx);
    return pool->qstrs[idx];
}

const byte *qstr_data(qstr q, size_t *len) {
    size_t idx;
    const qstr_pool_t *pool = find_pool(q, &idx);
    *len = pool->lengths[idx];
    return (const byte *)pool->qstrs[idx];
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = *n_qstr = *n_str_data_bytes = *n_total_bytes = 0;
    for (const qstr_pool_t *pool = ZK_STATE_VM(last_pool); pool != nullptr && pool != &zk_qstr_const_pool; pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; i++) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += sizeof(qstr_pool_t) + pool->alloc * (sizeof(const char *) + 2) + pool_index_bytes(pool->alloc);
    }
    *n_total_bytes += *n_str_data_bytes;
}
