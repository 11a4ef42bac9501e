// The collected heap: a conservative mark-and-sweep collector over one or more areas.
// The first area comes from the run cycle; further areas are borrowed from the port heap
// when a request cannot be met even after a collection, and given back once empty.
#include <string.h>
#include "py/gc.h"
#include "py/runtime.h"

#define AT_FREE (0)
#define AT_HEAD (1)
#define AT_TAIL (2)
#define AT_MARK (3)

typedef zk_state_mem_area_t area_t;

#define BLOCK_SHIFT(block) (2 * ((block) & 3))
#define ATB_GET_KIND(area, block) (((area)->gc_alloc_table_start[(block) / 4] >> BLOCK_SHIFT(block)) & 3)
#define ATB_ANY_TO_FREE(area, block) \
    ((area)->gc_alloc_table_start[(block) / 4] &= (byte)~(AT_MARK << BLOCK_SHIFT(block)))
#define ATB_FREE_TO_HEAD(area, block) ((area)->gc_alloc_table_start[(block) / 4] |= (byte)(AT_HEAD << BLOCK_SHIFT(block)))
#define ATB_FREE_TO_TAIL(area, block) ((area)->gc_alloc_table_start[(block) / 4] |= (byte)(AT_TAIL << BLOCK_SHIFT(block)))
#define ATB_HEAD_TO_MARK(area, block) ((area)->gc_alloc_table_start[(block) / 4] |= (byte)(AT_MARK << BLOCK_SHIFT(block)))
#define ATB_MARK_TO_HEAD(area, block) ((area)->gc_alloc_table_start[(block) / 4] &= (byte)~(AT_TAIL << BLOCK_SHIFT(block)))

#define BIT_GET(tab, block) (((tab)[(block) / 8] >> ((block) & 7)) & 1)
#define BIT_SET(tab, block) ((tab)[(block) / 8] |= (byte)(1 << ((block) & 7)))
#define BIT_CLEAR(tab, block) ((tab)[(block) / 8] &= (byte)~(1 << ((block) & 7)))

#define AREA_BLOCKS(area) ((area)->gc_alloc_table_byte_len * 4)
#define BLOCK_FROM_PTR(area, ptr) (((const byte *)(ptr) - (area)->gc_pool_start) / BYTES_PER_BLOCK)
#define PTR_FROM_BLOCK(area, block) ((void *)((area)->gc_pool_start + (block) * BYTES_PER_BLOCK))

static void gc_update_bounds(void);

#define GC_LOCK_DEPTH (ZK_STATE_THREAD(gc_lock_depth))
#define GC_LOCK_COUNT (GC_LOCK_DEPTH >> GC_LOCK_DEPTH_SHIFT)

// Called when something allocates before any heap exists; the board port resets into
// safe mode (SAFE_MODE_GC_ALLOC_OUTSIDE_VM). The default treats it as an internal error.
__attribute__((weak)) void gc_alloc_outside_vm(void) {
    zk_assert_fail("gc_alloc outside the interpreter", __FILE__, __LINE__);
}

// Lays out the tables and the block pool of an area over [start, end).
static void gc_setup_area(area_t *area, byte *start, byte *end) {
    end = (byte *)((uintptr_t)end & ~(uintptr_t)(BYTES_PER_BLOCK - 1));
    size_t total = end > start ? (size_t)(end - start) : 0;
    size_t atb_len = total > 0 ? ((total - 1) * 8) / (8 + 4 + 4 + 4 * BYTES_PER_BLOCK * 8) : 0;
    size_t ft_len;
    for (;;) {
        // The rounding of the bit tables can cost one byte too many; give up one ATB byte then.
        ft_len = (atb_len * 4 + 7) / 8;
        if (atb_len == 0 || start + atb_len + 1 + 2 * ft_len <= end - atb_len * 4 * BYTES_PER_BLOCK) {
            break;
        }
        atb_len--;
    }
    area->next = nullptr;
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = start + atb_len + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + ft_len;
    area->gc_pool_end = end;
    area->gc_pool_start = end - atb_len * 4 * BYTES_PER_BLOCK;
    zk_assert(area->gc_pool_start >= area->gc_collect_table_start + ft_len);
    memset(start, 0, atb_len + 1 + 2 * ft_len);
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
}

void gc_init(void *start, void *end) {
    area_t *area = &ZK_STATE_MEM(area);
    gc_setup_area(area, (byte *)start, (byte *)end);
    gc_update_bounds();
    ZK_STATE_MEM(gc_last_free_area) = area;
    ZK_STATE_MEM(gc_stack_overflow) = 0;
    GC_LOCK_DEPTH = 0;
    ZK_STATE_MEM(gc_auto_collect_enabled) = 1;
}

void gc_lock(void) {
    GC_LOCK_DEPTH += 1 << GC_LOCK_DEPTH_SHIFT;
}

void gc_unlock(void) {
    GC_LOCK_DEPTH -= 1 << GC_LOCK_DEPTH_SHIFT;
}

bool gc_is_locked(void) {
    return GC_LOCK_DEPTH != 0;
}

bool gc_alloc_possible(void) {
    return ZK_STATE_MEM(area).gc_pool_start != nullptr;
}

// Lookup accelerators (derived from the area list, rebuilt whenever it changes): the
// lowest and highest pool addresses over all areas, so most non-pointers are rejected
// with two compares, and the area of the last hit, which is where most pointers of a
// scan lie (the first area is small; the grown ones hold nearly everything).
static const byte *gc_bounds_lo;
static const byte *gc_bounds_hi;
static area_t *gc_area_hit;

// Search hint for requests of two or more blocks: no two adjacent free blocks lie in
// the areas before gc_pair_area (from where searches start), nor in gc_pair_area before
// block gc_pair_block (as a pair's second block). Any run of two or more free blocks
// therefore ends at or after it, and a search may begin one block before it with the
// same result. Null means nothing is known. Frees lower it; sweeps clear it.
static area_t *gc_pair_area;
static size_t gc_pair_block;

// Where the last request of several blocks ended; null after a collection or a change
// of the area list.
static area_t *gc_next_fit_area;
static size_t gc_next_fit_block;

static inline void gc_pair_hint_freed(area_t *area, size_t block) {
    if (gc_pair_area != area) {
        gc_pair_area = nullptr;
    } else if (block < gc_pair_block) {
        gc_pair_block = block;
    }
}

static void gc_update_bounds(void) {
    gc_pair_area = nullptr;
    gc_next_fit_area = nullptr;
    const byte *lo = nullptr;
    const byte *hi = nullptr;
    for (area_t *area = &ZK_STATE_MEM(area); area != nullptr; area = area->next) {
        if (area->gc_pool_start == area->gc_pool_end) {
            continue;
        }
        if (lo == nullptr || area->gc_pool_start < lo) {
            lo = area->gc_pool_start;
        }
        if (hi == nullptr || area->gc_pool_end > hi) {
            hi = area->gc_pool_end;
        }
    }
    gc_bounds_lo = lo;
    gc_bounds_hi = hi;
    gc_area_hit = &ZK_STATE_MEM(area);
}

// The area whose pool holds ptr, or null.
static inline area_t *gc_find_area(const void *ptr) {
    const byte *p = (const byte *)ptr;
    if (p < gc_bounds_lo || p >= gc_bounds_hi) {
        return nullptr;
    }
    area_t *hit = gc_area_hit;
    if (p >= hit->gc_pool_start && p < hit->gc_pool_end) {
        return hit;
    }
    for (area_t *area = &ZK_STATE_MEM(area); area != nullptr; area = area->next) {
        if (p >= area->gc_pool_start && p < area->gc_pool_end) {
            gc_area_hit = area;
            return area;
        }
    }
    return nullptr;
}

// Number of blocks of the allocation whose head is at block: the head and the TAIL
// entries after it, taken a table byte at a time where the byte is all tails.
static size_t gc_count_blocks(const area_t *area, size_t block) {
    size_t limit = AREA_BLOCKS(area);
    size_t b = block + 1;
    while (b < limit && (b & 3) != 0) {
        if (ATB_GET_KIND(area, b) != AT_TAIL) {
            return b - block;
        }
        b++;
    }
    const byte *atb = area->gc_alloc_table_start;
    while (b + 4 <= limit && atb[b / 4] == 0xaa) {
        b += 4;
    }
    while (b < limit && ATB_GET_KIND(area, b) == AT_TAIL) {
        b++;
    }
    return b - block;
}

bool gc_ptr_on_heap(const void *ptr) {
    return gc_find_area(ptr) != nullptr;
}

// ---------------------------------------------------------------------------
// Marking
// ---------------------------------------------------------------------------
// A candidate pointer is 16-byte aligned and inside some pool.
static inline area_t *gc_candidate_area(const void *ptr) {
    if (((uintptr_t)ptr & (BYTES_PER_BLOCK - 1)) != 0) {
        return nullptr;
    }
    return gc_find_area(ptr);
}

// Notes a marked head left unscanned because the mark stack was full; the end phase
// rescans from the lowest such head (in area-list order) onward, since every head before
// it that is marked has been scanned.
static void gc_note_overflow(area_t *pa, size_t b) {
    if (ZK_STATE_MEM(gc_stack_overflow)) {
        area_t *ra = ZK_STATE_MEM(gc_overflow_area);
        if (pa == ra) {
            if (b >= ZK_STATE_MEM(gc_overflow_block)) {
                return;
            }
        } else {
            for (area_t *a = ra->next; a != nullptr; a = a->next) {
                if (a == pa) {
                    return;   // later in the list than the one noted
                }
            }
        }
    }
    ZK_STATE_MEM(gc_stack_overflow) = 1;
    ZK_STATE_MEM(gc_overflow_area) = pa;
    ZK_STATE_MEM(gc_overflow_block) = b;
}

// Scans the allocation at block (already marked) and everything reachable from it,
// depth first. On entering a child the rest of the allocation being scanned waits on the
// mark stack, so the stack's depth follows the nesting of the data, not the number of
// children: a list of many lists needs two entries. Only data nested deeper than the
// stack leaves heads for the end phase's rescan.
static void gc_mark_subtree(area_t *area, size_t block) {
    void **cur = (void **)PTR_FROM_BLOCK(area, block);
    void **end = cur + gc_count_blocks(area, block) * (BYTES_PER_BLOCK / sizeof(void *));
    size_t sp = 0;
    for (;;) {
        while (cur < end) {
            void *p = *cur++;
            area_t *pa = gc_candidate_area(p);
            if (pa == nullptr) {
                continue;
            }
            size_t b = BLOCK_FROM_PTR(pa, p);
            if (ATB_GET_KIND(pa, b) != AT_HEAD) {
                continue;
            }
            ATB_HEAD_TO_MARK(pa, b);
            if (!BIT_GET(pa->gc_collect_table_start, b)) {
                continue;   // string, buffer: nothing inside to follow
            }
            if (cur < end) {
                if (sp == ZK_GC_STACK_SIZE) {
                    gc_note_overflow(pa, b);
                    continue;
                }
                ZK_STATE_MEM(gc_scan_from)[sp] = cur;
                ZK_STATE_MEM(gc_scan_to)[sp] = end;
                sp++;
            }
            cur = (void **)PTR_FROM_BLOCK(pa, b);
            end = cur + gc_count_blocks(pa, b) * (BYTES_PER_BLOCK / sizeof(void *));
        }
        if (sp == 0) {
            break;
        }
        sp--;
        cur = ZK_STATE_MEM(gc_scan_from)[sp];
        end = ZK_STATE_MEM(gc_scan_to)[sp];
    }
}

static inline void gc_mark(void *ptr) {
    area_t *area = gc_candidate_area(ptr);
    if (area != nullptr) {
        size_t b = BLOCK_FROM_PTR(area, ptr);
        if (ATB_GET_KIND(area, b) == AT_HEAD) {
            ATB_HEAD_TO_MARK(area, b);
            if (BIT_GET(area->gc_collect_table_start, b)) {
                gc_mark_subtree(area, b);
            }
        }
    }
}

static void gc_deal_with_stack_overflow(void) {
    while (ZK_STATE_MEM(gc_stack_overflow)) {
        ZK_STATE_MEM(gc_stack_overflow) = 0;
        size_t first = ZK_STATE_MEM(gc_overflow_block);
        for (area_t *area = ZK_STATE_MEM(gc_overflow_area); area != nullptr; area = area->next, first = 0) {
            const byte *atb = area->gc_alloc_table_start;
            for (size_t b = first; b <= area->gc_last_used_block && b < AREA_BLOCKS(area); b++) {
                byte a = atb[b / 4];
                if ((a & (a >> 1) & 0x55) == 0) {
                    b |= 3;   // no marked head among these 4 blocks
                    continue;
                }
                if (ATB_GET_KIND(area, b) == AT_MARK && BIT_GET(area->gc_collect_table_start, b)) {
                    gc_mark_subtree(area, b);
                }
            }
        }
    }
}

void gc_collect_start(void) {
    zk_assert((GC_LOCK_DEPTH & GC_COLLECT_FLAG) == 0);
    GC_LOCK_DEPTH |= GC_COLLECT_FLAG;
    ZK_STATE_MEM(gc_stack_overflow) = 0;
    // Roots in the state record: dict_locals up to (not including) qstr_last_chunk.
    void **begin = (void **)&ZK_STATE_THREAD(dict_locals);
    void **end = (void **)&ZK_STATE_VM(qstr_last_chunk);
    // The thread and vm sections are contiguous in zk_state_ctx.
    gc_collect_root(begin, (size_t)(end - begin));
    if (ZK_STATE_THREAD(pystack_start) != nullptr) {
        gc_collect_root((void **)ZK_STATE_THREAD(pystack_start),
            (size_t)(ZK_STATE_THREAD(pystack_cur) - ZK_STATE_THREAD(pystack_start)) / sizeof(void *));
    }
}

void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        gc_mark(ptrs[i]);
    }
}

void gc_collect_ptr(void *ptr) {
    gc_mark(ptr);
}

// ---------------------------------------------------------------------------
// Finalisers and sweep
// ---------------------------------------------------------------------------
static void gc_run_finaliser(zk_obj_base_t *obj) {
    // The lookup itself may fail (the heap is locked during a collection); nothing
    // raised here may leave the collector half-way.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t dest[2];
        zk_load_method_maybe(ZK_OBJ_FROM_PTR(obj), ZK_QSTR___del__, dest);
        if (dest[0] != ZK_OBJ_NULL) {
            zk_call_function_1_protected(dest[0], dest[1] != ZK_OBJ_NULL ? dest[1] : ZK_OBJ_FROM_PTR(obj));
        }
        nlr_pop();
    }
}

static void gc_run_finalisers(void) {
    for (area_t *area = &ZK_STATE_MEM(area); area != nullptr; area = area->next) {
        zk_assert(area->gc_alloc_table_byte_len == 0 || area->gc_last_used_block < AREA_BLOCKS(area));
        byte *ftb = area->gc_finaliser_table_start;
        for (size_t b = 0; b <= area->gc_last_used_block && b < AREA_BLOCKS(area); b++) {
            if (ftb[b / 8] == 0) {
                b |= 7;   // no finaliser among these 8 blocks
                continue;
            }
            if (BIT_GET(ftb, b) && ATB_GET_KIND(area, b) == AT_HEAD) {
                zk_obj_base_t *obj = (zk_obj_base_t *)PTR_FROM_BLOCK(area, b);
                if (obj->type != nullptr) {
                    gc_run_finaliser(obj);
                }
                BIT_CLEAR(ftb, b);
            }
        }
    }
}

// The sweep of one table byte (four blocks), given whether the allocation running into
// it is being freed: the new byte, whether an allocation being freed runs out of it,
// the position + 1 of its last surviving block (0 if none) and whether it holds a mark.
#define SWEEP_FREE_TAIL (0x100)
#define SWEEP_ALIVE_SHIFT (9)
#define SWEEP_ALIVE_MASK (0x7 << SWEEP_ALIVE_SHIFT)
#define SWEEP_ANY_MARK (0x1000)

static constexpr uint16_t gc_sweep_entry(unsigned a, bool free_tail) {
    unsigned out = a;
    unsigned alive = 0;
    bool any_mark = false;
    for (unsigned j = 0; j < 4; j++) {
        unsigned kind = (a >> (2 * j)) & 3;
        if (kind == AT_HEAD) {
            out &= ~(3u << (2 * j));
            free_tail = true;
        } else if (kind == AT_TAIL) {
            if (free_tail) {
                out &= ~(3u << (2 * j));
            } else {
                alive = j + 1;
            }
        } else if (kind == AT_MARK) {
            out &= ~(2u << (2 * j));   // back to HEAD
            free_tail = false;
            any_mark = true;
            alive = j + 1;
        }
    }
    return (uint16_t)(out | (free_tail ? SWEEP_FREE_TAIL : 0) | (alive << SWEEP_ALIVE_SHIFT) | (any_mark ? SWEEP_ANY_MARK : 0));
}

struct gc_sweep_table_t {
    uint16_t entry[512];
    constexpr gc_sweep_table_t() : entry() {
        for (unsigned i = 0; i < 512; i++) {
            entry[i] = gc_sweep_entry(i & 0xff, i >= 256);
        }
    }
    constexpr uint16_t operator[](size_t i) const {
        return entry[i];
    }
};
static constexpr gc_sweep_table_t gc_sweep_table;

// Blocks in use and blocks in all areas, as the last sweep left them, and the blocks
// allocated since.
static size_t gc_swept_used;
static size_t gc_swept_total;
static size_t gc_blocks_since_sweep;

static void gc_sweep(void) {
    gc_pair_area = nullptr;
    gc_next_fit_area = nullptr;
    size_t used_blocks = 0;
    size_t total_blocks = 0;
    area_t *prev = nullptr;
    area_t *area = &ZK_STATE_MEM(area);
    while (area != nullptr) {
        area_t *next = area->next;
        bool free_tail = false;
        bool any_alive = false;
        size_t last_alive = 0;
        size_t top = area->gc_last_used_block;
        if (AREA_BLOCKS(area) == 0) {
            top = 0;
        }
        size_t end = top < AREA_BLOCKS(area) ? top + 1 : AREA_BLOCKS(area);
        byte *atb = area->gc_alloc_table_start;
        size_t b = 0;
        // Whole table bytes through the transition table.
        for (; b + 4 <= end; b += 4) {
            uint16_t t = gc_sweep_table[(free_tail ? 256 : 0) + atb[b / 4]];
            atb[b / 4] = (byte)t;
            unsigned u = (t | (t >> 1)) & 0x55;   // one bit per block in use
            u = (u & 0x33) + ((u >> 2) & 0x33);
            used_blocks += (u & 0x0f) + (u >> 4);
            free_tail = (t & SWEEP_FREE_TAIL) != 0;
            if (t & SWEEP_ALIVE_MASK) {
                last_alive = b + ((t & SWEEP_ALIVE_MASK) >> SWEEP_ALIVE_SHIFT) - 1;
            }
            any_alive |= (t & SWEEP_ANY_MARK) != 0;
        }
        for (; b < end; b++) {
            switch (ATB_GET_KIND(area, b)) {
                case AT_HEAD:
                    ATB_ANY_TO_FREE(area, b);
                    free_tail = true;
                    break;
                case AT_TAIL:
                    if (free_tail) {
                        ATB_ANY_TO_FREE(area, b);
                    } else {
                        last_alive = b;
                    }
                    break;
                case AT_MARK:
                    ATB_MARK_TO_HEAD(area, b);
                    free_tail = false;
                    any_alive = true;
                    last_alive = b;
                    break;
                default:
                    break;
            }
            if (ATB_GET_KIND(area, b) != AT_FREE) {
                used_blocks++;
            }
        }
        area->gc_last_used_block = last_alive;
        if (!any_alive && prev != nullptr) {
            // An emptied secondary area goes back to the port heap; its record is at the
            // start of the region that was borrowed.
            prev->next = next;
            port_free(area);
            gc_update_bounds();
        } else {
            prev = area;
            total_blocks += AREA_BLOCKS(area);
        }
        area = next;
    }
    gc_swept_used = used_blocks;
    gc_swept_total = total_blocks;
    gc_blocks_since_sweep = 0;
}

void gc_sweep_all(void) {
    gc_run_finalisers();
    gc_sweep();
}

void gc_collect_end(void) {
    gc_deal_with_stack_overflow();
    gc_run_finalisers();
    gc_sweep();
    ZK_STATE_MEM(gc_last_free_area) = &ZK_STATE_MEM(area);
    for (area_t *area = &ZK_STATE_MEM(area); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
    }
    GC_LOCK_DEPTH &= (uint16_t)~GC_COLLECT_FLAG;
}

void gc_collect(void) {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    // The mount table and the current string chunk (with its size words).
    gc_collect_root((void **)&ZK_STATE_VM(vfs_mount_table), 4);
    gc_collect_port_roots();
    gc_collect_end();
}

void gc_deinit(void) {
    zk_assert((GC_LOCK_DEPTH & GC_COLLECT_FLAG) == 0);
    if (ZK_STATE_MEM(gc_last_free_area) == nullptr) {
        return;
    }
    GC_LOCK_DEPTH |= GC_COLLECT_FLAG;
    ZK_STATE_MEM(gc_stack_overflow) = 0;
    gc_collect_end();
    memset(&ZK_STATE_MEM(area), 0, sizeof(area_t));
    ZK_STATE_MEM(gc_last_free_area) = nullptr;
    gc_update_bounds();
}

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------
// Bytes of port heap an area of t blocks needs: pool, ATB, FTB and CTB, and 68 bytes for
// the area record, the spare byte and alignment slack.
static size_t gc_area_size_for_blocks(size_t t) {
    size_t t4 = (t + 3) & ~(size_t)3;
    return (BYTES_PER_BLOCK * t4 + t4 / 4 + 2 * ((t4 + 7) / 8) + 68) & ~(size_t)(BYTES_PER_BLOCK - 1);
}

// Adds an area of about the heap's present size (or at least n_blocks). With
// whole_only the port heap must be able to give the full doubling: a heap grown only
// because a collection freed little leaves a smaller last region to the port.
static bool gc_try_add_heap(size_t n_blocks, bool whole_only) {
    size_t needed = gc_area_size_for_blocks(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (avail < needed) {
        return false;
    }
    size_t blocks = 0;
    area_t *last = nullptr;
    for (area_t *area = &ZK_STATE_MEM(area); area != nullptr; area = area->next) {
        blocks += AREA_BLOCKS(area);
        last = area;
    }
    size_t total = gc_area_size_for_blocks(blocks);
    size_t to_alloc = total > needed ? total : needed;
    if (to_alloc > avail) {
        if (whole_only) {
            return false;
        }
        to_alloc = avail;
    }
    byte *region = (byte *)port_malloc(to_alloc, false);
    if (region == nullptr) {
        return false;
    }
    area_t *area = (area_t *)region;
    gc_setup_area(area, region + sizeof(area_t), region + to_alloc);
    if (AREA_BLOCKS(area) < n_blocks) {
        port_free(region);
        return false;
    }
    last->next = area;
    gc_update_bounds();
    return true;
}

// Finds n_blocks free blocks in a row (the first run, in area order and then block
// order, whose count reaches n_blocks); returns the area and sets *end_block.
// The table is read sixteen blocks (one 32-bit word) at a time: a 2-bit field is free
// exactly when both its bits are clear, so ~(w | w >> 1) & 0x55555555 has bit 2j set
// for each free block j of the word.
// With from_area set, the search starts there at block from_block (and is not used to
// update the pair hint, since free runs may lie before it).
static area_t *gc_find_free(size_t n_blocks, size_t *end_block, area_t *from_area = nullptr, size_t from_block = 0) {
    // Areas before the pair hint's area cannot hold a run of two; skip them when the
    // hint's area is among those this search visits.
    area_t *skip_to = nullptr;
    if (n_blocks >= 2 && gc_pair_area != nullptr && from_area == nullptr) {
        for (area_t *a = ZK_STATE_MEM(gc_last_free_area); a != nullptr; a = a->next) {
            if (a == gc_pair_area) {
                skip_to = a;
                break;
            }
        }
    }
    // The first adjacent free pair this search meets becomes the new hint.
    bool pair_seen = n_blocks < 2 || from_area != nullptr;
    area_t *last = nullptr;
    for (area_t *area = from_area != nullptr ? from_area : ZK_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
        last = area;
        const byte *atb = area->gc_alloc_table_start;
        size_t limit = AREA_BLOCKS(area);
        size_t b = area->gc_last_free_atb_index * 4;
        if (area == from_area && from_block > b) {
            b = from_block;
        }
        if (skip_to != nullptr) {
            if (area != skip_to) {
                continue;
            }
            skip_to = nullptr;
            if (gc_pair_block > b + 1) {
                b = gc_pair_block - 1;
            }
        }
        if (n_blocks == 1) {
            // One block: the first free field from b, a table word (16 blocks) at a
            // time; the fields of the first word before b are masked off.
            size_t w0 = b & ~(size_t)15;
            uint32_t skip = ((uint32_t)1 << (2 * (b - w0))) - 1;
            for (; w0 + 16 <= limit; w0 += 16) {
                uint32_t w;
                memcpy(&w, atb + w0 / 4, 4);
                uint32_t f = ~(w | (w >> 1)) & 0x55555555u & ~skip;
                skip = 0;
                if (f != 0) {
                    *end_block = w0 + (size_t)__builtin_ctz(f) / 2;
                    return area;
                }
            }
            for (b = w0 > b ? w0 : b; b < limit; b++) {
                if (ATB_GET_KIND(area, b) == AT_FREE) {
                    *end_block = b;
                    return area;
                }
            }
            if (from_area == nullptr) {
                area->gc_last_free_atb_index = area->gc_alloc_table_byte_len;
            }
            continue;
        }
        size_t n_free = 0;
        #define GC_FIND_ONE_BLOCK() \
    if (ATB_GET_KIND(area, b) == AT_FREE) { \
        if (++n_free == 2 && !pair_seen) { \
            pair_seen = true; \
            gc_pair_area = area; \
            gc_pair_block = b; \
        } \
        if (n_free >= n_blocks) { \
            *end_block = b; \
            return area; \
        } \
    } else { \
        n_free = 0; \
    }
        // Single blocks up to a word boundary of the table.
        for (; b < limit && (b & 15) != 0; b++) {
            GC_FIND_ONE_BLOCK()
        }
        for (; b + 16 <= limit; b += 16) {
            uint32_t w;
            memcpy(&w, atb + b / 4, 4);
            uint32_t f = ~(w | (w >> 1)) & 0x55555555u;
            if (f == 0) {
                n_free = 0;
                continue;
            }
            if (!pair_seen) {
                uint32_t pm = f & (f >> 2);
                if (n_free >= 1 && (f & 1)) {
                    pair_seen = true;
                    gc_pair_area = area;
                    gc_pair_block = b;
                } else if (pm != 0) {
                    pair_seen = true;
                    gc_pair_area = area;
                    gc_pair_block = b + (size_t)__builtin_ctz(pm) / 2 + 1;
                }
            }
            if (f == 0x55555555u) {
                if (n_free + 16 >= n_blocks) {
                    *end_block = b + (n_blocks - n_free - 1);
                    return area;
                }
                n_free += 16;
                continue;
            }
            uint32_t used = ~f & 0x55555555u;
            // The run carried in from the previous words, continued by the free blocks
            // at the start of this one.
            size_t lead = (size_t)__builtin_ctz(used) / 2;
            if (n_free + lead >= n_blocks) {
                *end_block = b + (n_blocks - n_free - 1);
                return area;
            }
            // A run that starts and ends inside this word: m keeps the fields that
            // begin n_blocks free fields in a row.
            if (n_blocks < 16) {
                uint32_t m = f;
                for (size_t k = 1; k < n_blocks && m != 0; k++) {
                    m &= f >> (2 * k);
                }
                if (m != 0) {
                    *end_block = b + (size_t)__builtin_ctz(m) / 2 + n_blocks - 1;
                    return area;
                }
            }
            // The free blocks at the end of the word start the next run.
            n_free = 15 - (size_t)(31 - __builtin_clz(used)) / 2;
        }
        for (; b < limit; b++) {
            GC_FIND_ONE_BLOCK()
        }
        #undef GC_FIND_ONE_BLOCK
        if (n_blocks == 1 && from_area == nullptr) {
            area->gc_last_free_atb_index = area->gc_alloc_table_byte_len;
        }
    }
    if (!pair_seen && last != nullptr && from_area == nullptr) {
        gc_pair_area = last;
        gc_pair_block = AREA_BLOCKS(last);
    }
    return nullptr;
}

// Turns the free blocks from..to-1 into TAIL entries, whole table bytes at once.
static inline void gc_free_to_tail(area_t *area, size_t from, size_t to) {
    size_t b = from;
    for (; b < to && (b & 3) != 0; b++) {
        ATB_FREE_TO_TAIL(area, b);
    }
    if (b + 4 <= to) {
        size_t n = (to - b) / 4;
        memset(area->gc_alloc_table_start + b / 4, 0xaa, n);
        b += 4 * n;
    }
    for (; b < to; b++) {
        ATB_FREE_TO_TAIL(area, b);
    }
}

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    size_t n_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n_blocks == 0 || n_bytes > SIZE_MAX - BYTES_PER_BLOCK) {
        return nullptr;
    }
    if (GC_LOCK_DEPTH != 0) {
        return nullptr;
    }
    if (ZK_UNLIKELY(ZK_STATE_MEM(gc_last_free_area) == nullptr)) {
        gc_alloc_outside_vm();
        return nullptr;
    }
    bool collected = !ZK_STATE_MEM(gc_auto_collect_enabled);
    bool grown = false;
    size_t e;
    area_t *area;
    for (;;) {
        // Requests of several blocks first look on from where the last one ended (next
        // fit): a first fit would walk every too-short gap at the start of a fragmented
        // heap each time. Only if that finds nothing is the whole heap searched.
        area = nullptr;
        if (n_blocks >= 2 && gc_next_fit_area != nullptr) {
            area = gc_find_free(n_blocks, &e, gc_next_fit_area, gc_next_fit_block);
        }
        if (area == nullptr) {
            area = gc_find_free(n_blocks, &e);
        }
        if (area != nullptr) {
            if (n_blocks >= 2) {
                gc_next_fit_area = area;
                gc_next_fit_block = e + 1;
            }
            break;
        }
        if (!collected) {
            // Less than half of the heap handed out since the last collection: what
            // that one freed was too little (or too scattered) to be of use.
            bool starved = gc_blocks_since_sweep < gc_swept_total / 2;
            gc_collect();
            collected = true;
            // A collection that leaves less than half of the heap free would be
            // followed by another one soon, each marking all the live data: grow now.
            if ((starved || gc_swept_total - gc_swept_used < gc_swept_total / 2 + n_blocks)
                && gc_try_add_heap(n_blocks, true)) {
                grown = true;
            }
        } else if (!grown && gc_try_add_heap(n_blocks, false)) {
            grown = true;
        } else {
            return nullptr;
        }
    }
    gc_blocks_since_sweep += n_blocks;
    size_t s = e - n_blocks + 1;
    if (n_blocks == 1) {
        ZK_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (e + 1) / 4;
    }
    if (area->gc_last_used_block < e) {
        area->gc_last_used_block = e;
    }
    ATB_FREE_TO_HEAD(area, s);
    gc_free_to_tail(area, s + 1, e + 1);
    void *ret = PTR_FROM_BLOCK(area, s);
    if (n_blocks <= 2) {
        // Most requests are one or two blocks: clear them with a few word stores
        // rather than a call.
        static_assert(BYTES_PER_BLOCK == 4 * sizeof(uint32_t), "a block is four words");
        uint32_t *w = (uint32_t *)ret;
        w[0] = w[1] = w[2] = w[3] = 0;
        if (n_blocks == 2) {
            w[4] = w[5] = w[6] = w[7] = 0;
        }
    } else {
        memset(ret, 0, n_blocks * BYTES_PER_BLOCK);
    }
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        BIT_SET(area->gc_finaliser_table_start, s);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        BIT_CLEAR(area->gc_collect_table_start, s);
    } else {
        BIT_SET(area->gc_collect_table_start, s);
    }
    return ret;
}

// Frees blocks from..to-1 of an allocation body (tails) or a whole allocation.
static inline void gc_free_blocks(area_t *area, size_t from, size_t limit) {
    if (from >= limit) {
        return;
    }
    ATB_ANY_TO_FREE(area, from);
    size_t b = from + 1;
    for (; b < limit && (b & 3) != 0; b++) {
        if (ATB_GET_KIND(area, b) != AT_TAIL) {
            return;
        }
        ATB_ANY_TO_FREE(area, b);
    }
    // whole table bytes of tails at once
    byte *atb = area->gc_alloc_table_start;
    for (; b + 4 <= limit && atb[b / 4] == 0xaa; b += 4) {
        atb[b / 4] = 0;
    }
    for (; b < limit; b++) {
        if (ATB_GET_KIND(area, b) != AT_TAIL) {
            return;
        }
        ATB_ANY_TO_FREE(area, b);
    }
}

void gc_free(void *ptr) {
    if (GC_LOCK_COUNT != 0 || ptr == nullptr) {
        return;
    }
    area_t *area = gc_find_area(ptr);
    if (area == nullptr) {
        zk_assert_fail("gc_free of a pointer outside the heap", __FILE__, __LINE__);
    }
    size_t block = BLOCK_FROM_PTR(area, ptr);
    size_t kind = ATB_GET_KIND(area, block);
    zk_assert(((uintptr_t)ptr & (BYTES_PER_BLOCK - 1)) == 0);
    zk_assert(kind == AT_HEAD || (kind == AT_MARK && (GC_LOCK_DEPTH & GC_COLLECT_FLAG)));
    (void)kind;
    BIT_CLEAR(area->gc_finaliser_table_start, block);
    if (area != ZK_STATE_MEM(gc_last_free_area)) {
        ZK_STATE_MEM(gc_last_free_area) = &ZK_STATE_MEM(area);
    }
    if (block / 4 < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = block / 4;
    }
    gc_pair_hint_freed(area, block);
    gc_free_blocks(area, block, AREA_BLOCKS(area));
}

size_t gc_nbytes(const void *ptr) {
    area_t *area = gc_candidate_area(ptr);
    if (area == nullptr) {
        return 0;
    }
    size_t block = BLOCK_FROM_PTR(area, ptr);
    size_t kind = ATB_GET_KIND(area, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return 0;
    }
    size_t n = 1;
    while (block + n < AREA_BLOCKS(area) && ATB_GET_KIND(area, block + n) == AT_TAIL) {
        n++;
    }
    return n * BYTES_PER_BLOCK;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (GC_LOCK_DEPTH != 0) {
        return nullptr;
    }
    if (n_bytes > SIZE_MAX - BYTES_PER_BLOCK) {
        return nullptr;
    }
    area_t *area = gc_find_area(ptr);
    zk_assert(area != nullptr);
    size_t block = BLOCK_FROM_PTR(area, ptr);
    zk_assert(ATB_GET_KIND(area, block) == AT_HEAD);
    size_t new_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t limit = AREA_BLOCKS(area);

    size_t n_blocks = 1;
    while (block + n_blocks < limit && ATB_GET_KIND(area, block + n_blocks) == AT_TAIL) {
        n_blocks++;
    }
    size_t n_free = 0;
    if (new_blocks > n_blocks) {
        for (size_t b = block + n_blocks; b < limit && n_blocks + n_free < new_blocks; b++) {
            if (ATB_GET_KIND(area, b) != AT_FREE) {
                break;
            }
            n_free++;
        }
    }
    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        gc_free_blocks(area, block + new_blocks, block + n_blocks);
        if (ZK_STATE_MEM(gc_last_free_area) != area) {
            ZK_STATE_MEM(gc_last_free_area) = &ZK_STATE_MEM(area);
        }
        if ((block + new_blocks) / 4 < area->gc_last_free_atb_index) {
            area->gc_last_free_atb_index = (block + new_blocks) / 4;
        }
        gc_pair_hint_freed(area, block + new_blocks);
        return ptr;
    }
    if (n_blocks + n_free >= new_blocks) {
        gc_free_to_tail(area, block + n_blocks, block + new_blocks);
        if (area->gc_last_used_block < block + new_blocks - 1) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        memset((byte *)ptr + n_blocks * BYTES_PER_BLOCK, 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (BIT_GET(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!BIT_GET(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *np = gc_alloc(n_bytes, flags);
    if (np == nullptr) {
        return nullptr;
    }
    memcpy(np, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    return np;
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (area_t *area = &ZK_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t limit = AREA_BLOCKS(area);
        info->total += (size_t)(area->gc_pool_end - area->gc_pool_start);
        size_t run_free = 0;
        size_t run_len = 0;
        bool in_alloc = false;
        for (size_t b = 0; b <= limit; b++) {
            size_t kind = b < limit ? ATB_GET_KIND(area, b) : AT_FREE;
            if (in_alloc && (kind != AT_TAIL || b == limit)) {
                if (run_len == 1) {
                    info->num_1block++;
                } else if (run_len == 2) {
                    info->num_2block++;
                }
                if (run_len > info->max_block) {
                    info->max_block = run_len;
                }
                in_alloc = false;
            }
            if (b == limit) {
                break;
            }
            if (kind == AT_FREE) {
                info->free += BYTES_PER_BLOCK;
                if (++run_free > info->max_free) {
                    info->max_free = run_free;
                }
                continue;
            }
            run_free = 0;
            info->used += BYTES_PER_BLOCK;
            if (kind == AT_HEAD || kind == AT_MARK) {
                in_alloc = true;
                run_len = 1;
            } else if (in_alloc) {
                run_len++;
            }
        }
    }
    info->max_new_split = gc_get_max_new_split();
}

void gc_dump_info(const zk_print_t *print) {
    gc_info_t info;
    gc_info(&info);
    zk_printf(print, "GC: total: %u, used: %u, free: %u, max new split: %u\n",
        (unsigned)info.total, (unsigned)info.used, (unsigned)info.free, (unsigned)info.max_new_split);
    zk_printf(print, " No. of 1-blocks: %u, 2-blocks: %u, max blk sz: %u, max free sz: %u\n",
        (unsigned)info.num_1block, (unsigned)info.num_2block, (unsigned)info.max_block, (unsigned)info.max_free);
}

// ---------------------------------------------------------------------------
// Allocation wrappers
// ---------------------------------------------------------------------------
void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        zk_raise_msg(&zk_type_MemoryError, ZK_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    zk_raise_msg_varg(&zk_type_MemoryError, ZK_ERROR_TEXT("memory allocation failed, allocating %u bytes"), (unsigned)num_bytes);
}

void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *p = gc_alloc(num_bytes, gc_flags);
    if (ZK_UNLIKELY(p == nullptr) && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT | M_MALLOC_RAISE_ERROR);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT | M_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT | M_MALLOC_RAISE_ERROR | M_MALLOC_WITH_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *p = gc_realloc(ptr, new_num_bytes, true);
    if (p == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return p;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

// Object allocation (weak so that the object model may provide its own).
__attribute__((weak)) void *zk_obj_malloc_helper(size_t num_bytes, const zk_obj_type_t *type) {
    zk_obj_base_t *base = (zk_obj_base_t *)m_malloc(num_bytes);
    base->type = type;
    return base;
}

__attribute__((weak)) void *zk_obj_malloc_with_finaliser_helper(size_t num_bytes, const zk_obj_type_t *type) {
    zk_obj_base_t *base = (zk_obj_base_t *)m_malloc_with_finaliser(num_bytes);
    base->type = type;
    return base;
}
