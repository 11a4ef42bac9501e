// Two-level segregated-fit allocator. Free blocks sit in lists indexed by a first level
// (power of two) and a second level (16 linear steps within it); two bitmaps find the
// smallest non-empty list that fits in constant time.
#include <string.h>
#include "lib/tlsf/tlsf.h"

namespace {

// Carves one region into physically adjacent blocks and hands out their payloads, keeping its own
// bookkeeping in the same region. A request is rounded by adjust_size, matched to a free list by
// find_block, unlinked, and cut to length by split, which lists the tail again. Freeing merges a
// block with its free neighbours first, so no two free blocks stay side by side. A block's list
// follows from its size, so it must be unlinked before that size changes. Nothing here locks, so
// calls on one allocator must not overlap.
constexpr size_t ALIGN = 8;
constexpr int SL_LOG2 = 4;
constexpr int SL_COUNT = 1 << SL_LOG2;
constexpr int FL_SHIFT = SL_LOG2 + 3;            // log2(ALIGN) = 3
constexpr size_t SMALL = (size_t)1 << FL_SHIFT;   // below this: one first-level list
constexpr int FL_COUNT = 32 - FL_SHIFT + 1;
constexpr size_t FREE_BIT = 1;
constexpr size_t SIZE_MASK = ~(ALIGN - 1);

struct block_t {
    block_t *prev_phys;   // previous block in memory (null for the first)
    // Payload sizes are multiples of 8, which leaves bit 0 spare for the flag; read the length
    // through bsize.
    size_t size;          // payload bytes | FREE_BIT
    // Only while free (they occupy the payload):
    block_t *next_free;
    block_t *prev_free;
};
// A used block costs just this header. The list links start where the payload does, which is why
// no payload may be smaller than MIN_PAYLOAD.
constexpr size_t HEADER = offsetof(block_t, next_free);
constexpr size_t MIN_PAYLOAD = sizeof(block_t) - HEADER;

// A bit in sl_bitmap[fl] is set while blocks[fl][sl] has a head, and a bit in fl_bitmap while
// sl_bitmap[fl] is non-zero; insert_free and remove_free keep both in step.
struct control_t {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[FL_COUNT];
    block_t *blocks[FL_COUNT][SL_COUNT];
    block_t *first;
};

inline int high_bit(size_t x) {   // index of the highest set bit, x > 0
    return 31 - __builtin_clz((unsigned)x);
}
inline int ffs_(uint32_t x) {
    return __builtin_ctz(x);
}

inline size_t bsize(const block_t *b) {
    return b->size & SIZE_MASK;
}
inline bool is_free(const block_t *b) {
    return (b->size & FREE_BIT) != 0;
}
inline void *payload(block_t *b) {
    return (char *)b + HEADER;
}
inline block_t *from_payload(void *p) {
    return (block_t *)((char *)p - HEADER);
}
inline block_t *next_phys(block_t *b) {
    return (block_t *)((char *)payload(b) + bsize(b));
}

// Sizes below 128 get lists 8 bytes apart; above that the top bit picks fl and the next four bits
// pick sl. For 296 the top bit is 8 and 296 >> 4 is 18; dropping the 16 leaves sl 2 with fl 2, the
// list for 288 to 303.
void mapping_insert(size_t size, int *fl, int *sl) {
    if (size < SMALL) {
        *fl = 0;
        *sl = (int)(size / (SMALL / SL_COUNT));
    } else {
        int f = high_bit(size);
        *sl = (int)((size >> (f - SL_LOG2)) ^ ((size_t)1 << SL_LOG2));
        *fl = f - (FL_SHIFT - 1);
    }
}

// The first list whose every block is large enough for size.
bool mapping_search(size_t size, int *fl, int *sl) {
    if (size >= SMALL) {
        // Rounding up to the next list boundary skips a list whose blocks might be too short. For
        // 296 round is 15, and 311 maps to fl 2, sl 3, where sizes start at 304.
        size_t round = ((size_t)1 << (high_bit(size) - SL_LOG2)) - 1;
        if (size > SIZE_MAX - round) {
            return false;
        }
        size += round;
    }
    mapping_insert(size, fl, sl);
    return *fl < FL_COUNT;
}

void insert_free(control_t *c, block_t *b) {
    int fl, sl;
    mapping_insert(bsize(b), &fl, &sl);
    block_t *head = c->blocks[fl][sl];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head != nullptr) {
        head->prev_free = b;
    }
    c->blocks[fl][sl] = b;
    c->fl_bitmap |= 1u << fl;
    c->sl_bitmap[fl] |= 1u << sl;
    b->size |= FREE_BIT;
}

void remove_free(control_t *c, block_t *b) {
    int fl, sl;
    mapping_insert(bsize(b), &fl, &sl);
    if (b->prev_free != nullptr) {
        b->prev_free->next_free = b->next_free;
    } else {
        c->blocks[fl][sl] = b->next_free;
        if (b->next_free == nullptr) {
            c->sl_bitmap[fl] &= ~(1u << sl);
            if (c->sl_bitmap[fl] == 0) {
                c->fl_bitmap &= ~(1u << fl);
            }
        }
    }
    if (b->next_free != nullptr) {
        b->next_free->prev_free = b->prev_free;
    }
    b->size &= ~FREE_BIT;
}

// Splits b (not in a list) so that its payload is size bytes; the rest becomes free.
void split(control_t *c, block_t *b, size_t size) {
    size_t total = bsize(b);
    // The tail must hold a header and the smallest payload, or b keeps the slack. With 4-byte
    // pointers (HEADER and MIN_PAYLOAD both 8), cutting 64 to 40 leaves a free block of 16, while
    // cutting it to 56 changes nothing.
    if (total >= size + HEADER + MIN_PAYLOAD) {
        block_t *rest = (block_t *)((char *)payload(b) + size);
        rest->prev_phys = b;
        rest->size = total - size - HEADER;
        b->size = size | (b->size & FREE_BIT);
        next_phys(rest)->prev_phys = rest;
        // The block after the remainder may be free too: merge them.
        block_t *after = next_phys(rest);
        // This matters when tlsf_realloc shrinks a used block in front of a free one; a block just
        // taken from a free list has no free neighbour.
        if (is_free(after)) {
            remove_free(c, after);
            rest->size = bsize(rest) + HEADER + bsize(after);
            next_phys(rest)->prev_phys = rest;
        }
        insert_free(c, rest);
    }
}

size_t adjust_size(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - ALIGN) {
        return 0;
    }
    size_t s = (bytes + ALIGN - 1) & SIZE_MASK;
    return s < MIN_PAYLOAD ? MIN_PAYLOAD : s;
}

block_t *find_block(control_t *c, size_t size) {
    int fl, sl;
    if (mapping_search(size, &fl, &sl)) {
        uint32_t sl_map = c->sl_bitmap[fl] & (~0u << sl);
        if (sl_map == 0) {
            uint32_t fl_map = fl + 1 < 32 ? c->fl_bitmap & (~0u << (fl + 1)) : 0;
            if (fl_map != 0) {
                fl = ffs_(fl_map);
                sl_map = c->sl_bitmap[fl];
            }
        }
        if (sl_map != 0) {
            return c->blocks[fl][ffs_(sl_map)];
        }
    }
    // No list is sure to fit: the blocks of size's own list may still hold one large
    // enough, which keeps every request up to the largest free block satisfiable.
    mapping_insert(size, &fl, &sl);
    if (fl >= FL_COUNT) {
        return nullptr;
    }
    // A free block of exactly 296 sits in the 288 to 303 list that the search for 296 skips, so
    // each entry here has to be compared.
    for (block_t *b = c->blocks[fl][sl]; b != nullptr; b = b->next_free) {
        if (bsize(b) >= size) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes) {
    uintptr_t start = ((uintptr_t)mem + ALIGN - 1) & ~(uintptr_t)(ALIGN - 1);
    uintptr_t end = ((uintptr_t)mem + bytes) & ~(uintptr_t)(ALIGN - 1);
    size_t ctl = (sizeof(control_t) + ALIGN - 1) & SIZE_MASK;
    if (end < start || end - start < ctl + 2 * HEADER + MIN_PAYLOAD) {
        return nullptr;
    }
    control_t *c = (control_t *)start;
    memset(c, 0, sizeof(*c));
    block_t *first = (block_t *)(start + ctl);
    first->prev_phys = nullptr;
    // With 4-byte pointers the control structure takes 1776 bytes, so an aligned region of 10000
    // gives a first payload of 10000 - 1776 - 16 = 8208.
    first->size = (end - (uintptr_t)first) - 2 * HEADER;
    // The sentinel at the end is a used block of size 0.
    block_t *sentinel = next_phys(first);
    sentinel->prev_phys = first;
    // Being marked used, it keeps tlsf_free from merging past the end, and its size of 0 ends the
    // walks.
    sentinel->size = 0;
    c->first = first;
    insert_free(c, first);
    return c;
}

pool_t tlsf_get_pool(tlsf_t tlsf) {
    return tlsf == nullptr ? nullptr : ((control_t *)tlsf)->first;
}

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    control_t *c = (control_t *)tlsf;
    size_t size = adjust_size(bytes);
    if (c == nullptr || size == 0) {
        return nullptr;
    }
    block_t *b = find_block(c, size);
    if (b == nullptr) {
        return nullptr;
    }
    remove_free(c, b);
    split(c, b, size);
    return payload(b);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    control_t *c = (control_t *)tlsf;
    if (c == nullptr || ptr == nullptr) {
        return;
    }
    block_t *b = from_payload(ptr);
    if (is_free(b)) {
        return;   // double free: ignore rather than corrupt the lists
    }
    // One merge per side is enough, since free blocks never touch. With 4-byte pointers a free 24
    // in front of a 40 becomes 24 + 8 + 40 = 72.
    block_t *prev = b->prev_phys;
    if (prev != nullptr && is_free(prev)) {
        remove_free(c, prev);
        prev->size = bsize(prev) + HEADER + bsize(b);
        b = prev;
        next_phys(b)->prev_phys = b;
    }
    block_t *next = next_phys(b);
    if (is_free(next)) {
        remove_free(c, next);
        b->size = bsize(b) + HEADER + bsize(next);
        next_phys(b)->prev_phys = b;
    }
    insert_free(c, b);
}

// Tries to stay in place before moving. When it can't provide the new size it returns null and
// leaves the old block and its contents as they were.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes) {
    control_t *c = (control_t *)tlsf;
    if (ptr == nullptr) {
        return tlsf_malloc(tlsf, bytes);
    }
    if (bytes == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    size_t size = adjust_size(bytes);
    if (size == 0) {
        return nullptr;
    }
    block_t *b = from_payload(ptr);
    size_t cur = bsize(b);
    if (size <= cur) {
        split(c, b, size);
        return ptr;
    }
    block_t *next = next_phys(b);
    if (is_free(next) && cur + HEADER + bsize(next) >= size) {
        remove_free(c, next);
        // With 4-byte pointers a used 32 before a free 48 grows to 32 + 8 + 48 = 88; for a request
        // of 64, split then gives back 88 - 64 - 8 = 16.
        b->size = (cur + HEADER + bsize(next)) | (b->size & FREE_BIT);
        next_phys(b)->prev_phys = b;
        split(c, b, size);
        return ptr;
    }
    void *np = tlsf_malloc(tlsf, bytes);
    if (np != nullptr) {
        memcpy(np, ptr, cur);
        tlsf_free(tlsf, ptr);
    }
    return np;
}

size_t tlsf_block_size(void *ptr) {
    return ptr == nullptr ? 0 : bsize(from_payload(ptr));
}

size_t tlsf_largest_free(tlsf_t tlsf) {
    control_t *c = (control_t *)tlsf;
    if (c == nullptr || c->fl_bitmap == 0) {
        return 0;
    }
    // The highest set bits lead to the list of the largest sizes, but blocks within one list can
    // differ in length, so all of them are compared.
    int fl = high_bit(c->fl_bitmap);
    int sl = high_bit(c->sl_bitmap[fl]);
    size_t best = 0;
    for (block_t *b = c->blocks[fl][sl]; b != nullptr; b = b->next_free) {
        if (bsize(b) > best) {
            best = bsize(b);
        }
    }
    return best;
}

// The next block is found from b's header after walker returns, so walker must not free or resize
// blocks.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    for (block_t *b = (block_t *)pool; b != nullptr && bsize(b) != 0; b = next_phys(b)) {
        walker(payload(b), bsize(b), !is_free(b), user);
    }
}

int tlsf_check(tlsf_t tlsf) {
    control_t *c = (control_t *)tlsf;
    int errors = 0;
    block_t *prev = nullptr;
    bool prev_free = false;
    for (block_t *b = c->first;; b = next_phys(b)) {
        if (b->prev_phys != prev) {
            errors++;
        }
        if (prev_free && is_free(b)) {
            errors++;   // two neighbouring free blocks should have merged
        }
        if (bsize(b) == 0) {
            break;
        }
        prev = b;
        prev_free = is_free(b);
    }
    for (int fl = 0; fl < FL_COUNT; fl++) {
        for (int sl = 0; sl < SL_COUNT; sl++) {
            bool bit = (c->sl_bitmap[fl] >> sl) & 1;
            if (bit != (c->blocks[fl][sl] != nullptr)) {
                errors++;
            }
            for (block_t *b = c->blocks[fl][sl]; b != nullptr; b = b->next_free) {
                int f, s;
                mapping_insert(bsize(b), &f, &s);
                // Recomputing the list from the size catches a block whose size was changed while
                // it was listed.
                if (!is_free(b) || f != fl || s != sl) {
                    errors++;
                }
            }
        }
    }
    return errors;
}
