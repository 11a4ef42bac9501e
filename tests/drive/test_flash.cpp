// The drive's block device over a flash double: the 257-block disk, page rewrites, the
// tick reference, the failure path, and power cuts at every flash operation of a write.
#include "flash_double.h"
#include "ports/analog/supervisor/internal_flash.h"
#include "supervisor/shared/flash.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <random>
#include <vector>

using namespace flashdouble;

namespace {

constexpr uint32_t kDrive = TOVRA_INTERNAL_FLASH_FILESYSTEM_START_ADDR;
constexpr uint32_t kJournal = TOVRA_INTERNAL_FLASH_JOURNAL_START_ADDR;

// Checks inside a forked boot: report and end the child with status 1.
#define CHILD_CHECK(cond)                                                   \
    do {                                                                    \
        if (!(cond)) {                                                      \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            _exit(1);                                                       \
        }                                                                   \
    } while (0)

template <typename F>
int boot(F f) {
    // The lambda without captures converts to the plain function pointer run_boot takes, and f
    // travels as its argument; f outlives the child because run_boot waits. Ordinary variables
    // that f changes stay in the child, so the parent learns results through State and the exit
    // status.
    return run_boot([](void *a) { (*(F *)a)(); }, &f);
}

std::vector<uint8_t> drive_image() {
    // A copy, so it still holds the old content after a later boot changes the flash.
    return std::vector<uint8_t>(at(kDrive), at(kDrive) + TOVRA_INTERNAL_FLASH_FILESYSTEM_SIZE);
}

// Writes straight into the double's memory, past the NOR rules and the counters, so a test starts
// with random content and ops unchanged. The same seed gives the same bytes.
void fill_drive(uint32_t seed) {
    std::mt19937 rng(seed);
    uint8_t *p = at(kDrive);
    for (uint32_t i = 0; i < TOVRA_INTERNAL_FLASH_FILESYSTEM_SIZE; i++) {
        p[i] = (uint8_t)rng();
    }
}

std::vector<uint8_t> pattern(uint32_t blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(blocks * 512);
    for (auto &b : v) {
        b = (uint8_t)rng();
    }
    return v;
}

class Flash : public ::testing::Test {
  protected:
    // Besides clearing the flash and the injections, this maps the shared State in the parent
    // before the first fork.
    void SetUp() override { reset(); }
};

// Disk block 0 is a partition table that is not stored in the drive's flash, so disk block n is
// flash block n - 1: the disk has 257 blocks, the port layer below it 256.
TEST_F(Flash, DiskGeometryAndPartitionTable) {
    fill_drive(1);
    auto img = drive_image();
    EXPECT_EQ(0, boot([&] {
        fs_user_mount_t vfs = {};
        supervisor_flash_init_vfs(&vfs);
        uint8_t buf[3 * 512];
        uint8_t mbr[512] = {};
        static const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 1, 0, 0};
        memcpy(mbr + 446, entry, 16);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        CHILD_CHECK(flash_read_blocks(&vfs, buf, 0, 1) == 0);
        CHILD_CHECK(memcmp(buf, mbr, 512) == 0);
        // As the first block of a longer read, followed by the flash from its start.
        memset(buf, 0, sizeof(buf));
        CHILD_CHECK(flash_read_blocks(&vfs, buf, 0, 3) == 0);
        CHILD_CHECK(memcmp(buf, mbr, 512) == 0);
        // Disk blocks 1 and 2 must be flash blocks 0 and 1, the first 1024 bytes of the image.
        CHILD_CHECK(memcmp(buf + 512, img.data(), 1024) == 0);
        CHILD_CHECK(flash_read_blocks(&vfs, buf, 256, 1) == 0);
        // Disk block 256 is flash block 255, the last one.
        CHILD_CHECK(memcmp(buf, img.data() + 255 * 512, 512) == 0);
        // Past the end.
        CHILD_CHECK(flash_read_blocks(&vfs, buf, 257, 1) != 0);
        // This run starts on a valid block and ends past the disk, so checking the first block
        // alone would not do.
        CHILD_CHECK(flash_read_blocks(&vfs, buf, 256, 2) != 0);
        CHILD_CHECK(flash_write_blocks(&vfs, buf, 257, 1) != 0);
        zk_uint_t out = 99;
        CHILD_CHECK(flash_ioctl(&vfs, ZK_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &out) && out == 257);
        CHILD_CHECK(flash_ioctl(&vfs, ZK_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &out) && out == 512);
        CHILD_CHECK(flash_ioctl(&vfs, ZK_BLOCKDEV_IOCTL_INIT, 0, &out) && out == 0);
        // The return value tells whether the request is supported; results come back through out.
        CHILD_CHECK(!flash_ioctl(&vfs, ZK_BLOCKDEV_IOCTL_BLOCK_ERASE, 0, &out));
        CHILD_CHECK(supervisor_flash_get_block_count() == 256 && supervisor_flash_get_block_size() == 512);
        // The port layer's own limits.
        CHILD_CHECK(supervisor_flash_read_blocks(buf, 256, 1) == 1);
        uint32_t start = 0, size = 0;
        // 0x102E0200 is 0x2E0200 bytes into the flash; divided by the page size 0x4000 that is
        // page 184, which starts at 0x102E0000.
        CHILD_CHECK(flash_get_sector_info(0x102E0200, &start, &size) == 184 && start == 0x102E0000 && size == 0x4000);
        CHILD_CHECK(flash_get_sector_info(0x10000000, &start, &size) == 0);
        CHILD_CHECK(flash_get_sector_info(0x0FFFFFFF, &start, &size) == -1);
        // The flash is 0x300000 bytes long, so this is the first address past it.
        CHILD_CHECK(flash_get_sector_info(0x10300000, &start, &size) == -1);
        CHILD_CHECK(flash_get_sector_info(0x10000000, nullptr, &size) == -1);
    }));
    EXPECT_EQ(img, drive_image());
}

TEST_F(Flash, PartitionTableWritesChangeNothing) {
    fill_drive(2);
    auto img = drive_image();
    EXPECT_EQ(0, boot([&] {
        fs_user_mount_t vfs = {};
        supervisor_flash_init_vfs(&vfs);
        uint8_t junk[2 * 512];
        memset(junk, 0x5A, sizeof(junk));
        CHILD_CHECK(flash_write_blocks(&vfs, junk, 0, 1) == 0);
        // A run that begins at the table is refused whole: block 1, which could be written by
        // itself, must stay as it was, as the image compare below shows.
        CHILD_CHECK(flash_write_blocks(&vfs, junk, 0, 2) == 1);
        uint8_t buf[512];
        CHILD_CHECK(flash_read_blocks(&vfs, buf, 0, 1) == 0);
        // Byte 450 is byte 4 of the entry placed at 446, so the read still gives the table and not
        // the 0x5A junk.
        CHILD_CHECK(buf[450] == 0x06 && buf[510] == 0x55);
    }));
    EXPECT_EQ(img, drive_image());
    // The image compare would miss an erase followed by a program of the same bytes; the operation
    // count does not.
    EXPECT_EQ(0u, state().ops);
}

TEST_F(Flash, StraddlingWriteRewritesBothPagesOnly) {
    fill_drive(3);
    auto img = drive_image();
    auto data = pattern(3, 33);
    EXPECT_EQ(0, boot([&] {
        fs_user_mount_t vfs = {};
        supervisor_flash_init_vfs(&vfs);
        // Disk blocks 32..34 are flash blocks 31..33: the last of page 0, two of page 1.
        CHILD_CHECK(flash_write_blocks(&vfs, data.data(), 32, 3) == 0);
        // A page is 0x4000 / 512 = 32 blocks, so flash block 31 ends page 0 and blocks 32 and 33
        // open page 1. Each page costs one erase and one program, however many of its blocks
        // change.
        CHILD_CHECK(internal_flash_stats.drive_erases == 2 && internal_flash_stats.drive_programs == 2);
    }));
    // The image is indexed by flash block, hence 31 and not the disk block 32.
    memcpy(img.data() + 31 * 512, data.data(), data.size());
    EXPECT_EQ(img, drive_image());
    EXPECT_FALSE(state().op_unmasked) << "an erase or program ran with interrupts enabled";
    EXPECT_FALSE(state().nor_violation);
    EXPECT_FALSE(state().icc_disabled) << "the instruction cache stayed off";
    // Zero means that each disable was paired with an enable by the end of the boot.
    EXPECT_EQ(0, state().interrupts_masked);
}

TEST_F(Flash, EraseCountsAndUnchangedWrites) {
    fill_drive(4);
    auto data = pattern(64, 44);
    EXPECT_EQ(0, boot([&] {
        fs_user_mount_t vfs = {};
        supervisor_flash_init_vfs(&vfs);
        CHILD_CHECK(flash_write_blocks(&vfs, data.data(), 1, 1) == 0);
        CHILD_CHECK(internal_flash_stats.drive_erases == 1 && internal_flash_stats.journal_erases == 1);
        // The same content again: no flash operation at all.
        uint32_t ops = state().ops;
        // A rewrite with equal content is found by comparing, which spares both the drive page and
        // the journal an erase.
        CHILD_CHECK(flash_write_blocks(&vfs, data.data(), 1, 1) == 0);
        CHILD_CHECK(state().ops == ops && internal_flash_stats.skipped_rewrites == 1);
        // 64 aligned blocks: two whole pages, one erase each.
        CHILD_CHECK(flash_write_blocks(&vfs, data.data(), 65, 64) == 0);
        // Disk blocks 65 to 128 are flash blocks 64 to 127, exactly pages 2 and 3, so the count
        // goes from 1 to 3.
        CHILD_CHECK(internal_flash_stats.drive_erases == 3);
        // A run that ends beyond block 255 writes what fits and reports 1.
        CHILD_CHECK(supervisor_flash_write_blocks(data.data(), 254, 4) == 1);
        uint8_t buf[1024];
        // Blocks 254 and 255 fit, and they hold the first 1024 bytes of the four-block run.
        CHILD_CHECK(supervisor_flash_read_blocks(buf, 254, 2) == 0 && memcmp(buf, data.data(), 1024) == 0);
    }));
}

// A write takes one tick reference and keeps it while the flash layer is dirty; a flush gives it
// back. Taking or returning it twice would leave the count off balance.
TEST_F(Flash, TickReferenceHeldUntilFlush) {
    EXPECT_EQ(0, boot([&] {
        fs_user_mount_t vfs = {};
        supervisor_flash_init_vfs(&vfs);
        uint8_t buf[512];
        memset(buf, 1, sizeof(buf));
        // With nothing written there is no reference to give back, so the count must not drop to
        // -1.
        supervisor_flash_flush();
        CHILD_CHECK(state().tick_refs == 0);
        CHILD_CHECK(flash_write_blocks(&vfs, buf, 3, 1) == 0);
        CHILD_CHECK(state().tick_refs == 1 && supervisor_flash_dirty());
        buf[0] = 2;
        CHILD_CHECK(flash_write_blocks(&vfs, buf, 4, 1) == 0);
        // The second write comes while the first reference is still held and must not add another.
        CHILD_CHECK(state().tick_refs == 1);
        zk_uint_t out;
        CHILD_CHECK(flash_ioctl(&vfs, ZK_BLOCKDEV_IOCTL_SYNC, 0, &out));
        CHILD_CHECK(state().tick_refs == 0 && !supervisor_flash_dirty());
        supervisor_flash_release_cache();
        // The sync has already returned the reference, so releasing the cache must not return it
        // again.
        CHILD_CHECK(state().tick_refs == 0);
    }));
}

TEST_F(Flash, FailedEraseOrProgramResetsIntoSafeMode) {
    for (int op = 0; op < 6; op++) {
        // Puts the drive back to 0xFF and ops to 0, so the zero block differs from the flash, the
        // write is not skipped, and fail_at counts from the start of this write.
        reset();
        state().fail_at = op;
        uint8_t buf[512];
        memset(buf, 0, sizeof(buf));
        // A write with fewer than six operations would outrun the injected failure and end with 0,
        // so the loop also pins that number as a minimum.
        EXPECT_EQ(101, boot([&] { supervisor_flash_write_blocks(buf, 7, 1); })) << "op " << op;
        // The counter lives in shared memory, so the parent can read it after the child has
        // exited.
        EXPECT_EQ(1, state().safe_mode_resets);
    }
}

// ---- power cuts --------------------------------------------------------------------

struct Write {
    const char *name;
    uint32_t block;   // flash block
    uint32_t count;
};

// With 32 blocks to a page these cover a single page (5), two pages (30 to 33), pages 0 to 2 with
// the middle one replaced whole (16 to 85), and the end of the drive (255).
const Write kWrites[] = {
    {"one block", 5, 1},
    {"page-straddling run", 30, 4},
    {"three pages", 16, 70},
    {"last block", 255, 1},
};

// Every block the write did not touch reads its old content, every touched one its old
// or its new content.
void check_rule(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after, const Write &w,
    const char *what) {
    auto now = drive_image();
    for (uint32_t b = 0; b < 256; b++) {
        const uint8_t *n = now.data() + b * 512;
        bool old_ok = memcmp(n, before.data() + b * 512, 512) == 0;
        bool new_ok = memcmp(n, after.data() + b * 512, 512) == 0;
        // Blocks are judged one by one, so a run may end up part old and part new; a block that
        // mixes the two matches neither image and fails.
        if (b >= w.block && b < w.block + w.count) {
            EXPECT_TRUE(old_ok || new_ok) << what << ": touched block " << b << " is neither old nor new";
        } else {
            EXPECT_TRUE(old_ok) << what << ": untouched block " << b << " changed";
        }
    }
}

// A few earlier writes, so the journal holds records.
void warm_up() {
    auto d = pattern(1, 77);
    ASSERT_EQ(0, boot([&] {
        // Blocks 100 to 103 are in page 3, which none of the writes in kWrites touches, so the
        // rule for those writes is not blurred.
        for (uint32_t b = 100; b < 104; b++) {
            supervisor_flash_write_blocks(d.data(), b, 1);
        }
    }));
}

// Runs the write once uncut to count its operations, then repeats it from the same starting flash
// with a cut before and during each one. After each cut a boot must mend the drive, a further boot
// must find nothing to do, and the same write must then succeed.
void cut_every_operation(const Write &w, void (*prepare)()) {
    reset();
    fill_drive(5);
    prepare();
    // The whole flash is saved, not just the drive, because the journal pages must go back to
    // their starting content too. It is taken after prepare(), so the records made there are part
    // of it.
    auto base_flash = std::vector<uint8_t>(state().mem, state().mem + kSize);
    auto before = drive_image();
    auto data = pattern(w.count, 55);
    auto after = before;
    memcpy(after.data() + w.block * 512, data.data(), data.size());

    // Count the operations of the write.
    uint32_t ops0 = state().ops;
    ASSERT_EQ(0, boot([&] { supervisor_flash_write_blocks(data.data(), w.block, w.count); }));
    uint32_t n_ops = state().ops - ops0;
    // With no operations the loops below would test nothing and still pass.
    ASSERT_GT(n_ops, 0u);
    EXPECT_EQ(after, drive_image());

    for (uint32_t k = 0; k < n_ops; k++) {
        for (CutMode mode : {CutMode::Before, CutMode::Partial}) {
            memcpy(state().mem, base_flash.data(), kSize);
            // Restarting the count makes index k mean operation k of this write, whatever ran
            // before.
            state().ops = 0;
            state().cut_at = (int32_t)k;
            state().cut_mode = (int)mode;
            // 100 proves that the cut was reached; 0 would mean the write finished before
            // operation k.
            ASSERT_EQ(100, boot([&] { supervisor_flash_write_blocks(data.data(), w.block, w.count); }))
                << w.name << " op " << k;
            state().cut_at = -1;
            char what[96];
            snprintf(what, sizeof(what), "%s, cut %s op %u", w.name, mode == CutMode::Before ? "before" : "during", k);
            // The next boot mends the drive before its first read.
            std::vector<uint8_t> seen;
            ASSERT_EQ(0, boot([&] {
                std::vector<uint8_t> buf(256 * 512);
                // The read is there to trigger the recovery; check_rule then looks at the flash
                // itself.
                CHILD_CHECK(supervisor_flash_read_blocks(buf.data(), 0, 256) == 0);
            })) << what;
            check_rule(before, after, w, what);
            auto mended = drive_image();
            // A later boot finds nothing left to do, and the drive still takes writes.
            uint32_t ops_before = state().ops;
            ASSERT_EQ(0, boot([&] {
                supervisor_flash_init();
                // Mending has to be complete after one boot, so another start must not erase or
                // program anything.
                CHILD_CHECK(state().ops == ops_before);
            })) << what;
            EXPECT_EQ(mended, drive_image()) << what;
            ASSERT_EQ(0, boot([&] { supervisor_flash_write_blocks(data.data(), w.block, w.count); })) << what;
            // Whether the cut left old or new content, repeating the write must end in the full
            // new image.
            EXPECT_EQ(after, drive_image()) << what;
            // The flag stays set until reset(), so once a case has broken the rule the later cases
            // of this write fail here as well; look at the first one named.
            EXPECT_FALSE(state().nor_violation) << what;
        }
    }
}

TEST_F(Flash, PowerCutAtEveryOperationOfAWrite) {
    for (const Write &w : kWrites) {
        // With an empty prepare step the journal is still erased when the write starts; the second
        // run starts with records in it.
        cut_every_operation(w, [] {});
        cut_every_operation(w, warm_up);
    }
}

// Filling a record page switches to the other one (erasing it); a cut there too.
TEST_F(Flash, PowerCutWhileSwitchingRecordPages) {
    auto fill_records = [] {
        auto d = pattern(1, 88);
        ASSERT_EQ(0, boot([&] {
            for (uint32_t i = 0; i < 256; i++) {
                // The counter in the first two bytes makes every write differ from the one before;
                // an equal block would be skipped and leave no record.
                d[0] = (uint8_t)i;
                d[1] = (uint8_t)(i >> 8);
                supervisor_flash_write_blocks(d.data(), 200, 1);
            }
            // Confirms that none of the 256 writes was skipped, which the position in the record
            // page depends on.
            CHILD_CHECK(internal_flash_stats.journal_erases == 256);
        }));
    };
    // Block 200 was used for filling, well away from block 5, so the cut write starts with 256
    // writes behind it.
    cut_every_operation(kWrites[0], fill_records);
    // And around the second switch, back onto the first page with its old records.
    cut_every_operation(kWrites[1], [] {
        auto d = pattern(1, 89);
        ASSERT_EQ(0, boot([&] {
            for (uint32_t i = 0; i < 512; i++) {
                d[0] = (uint8_t)i;
                // Past 255 the low byte repeats, and this byte keeps the contents apart: write 256
                // stores 0, 1 where write 0 stored 0, 0.
                d[1] = (uint8_t)(i >> 8);
                supervisor_flash_write_blocks(d.data(), 201, 1);
            }
        }));
    });
}

// Journal pages holding leftovers of some other program are never taken for a record.
TEST_F(Flash, GarbageInJournalPagesIsIgnored) {
    fill_drive(6);
    std::mt19937 rng(9);
    // Covers three 16 KiB journal pages, again written directly, so the noise does not count as
    // flash operations.
    for (uint32_t i = 0; i < 3 * 0x4000; i++) {
        *at(kJournal + i) = (uint8_t)rng();
    }
    auto img = drive_image();
    auto d = pattern(2, 66);
    EXPECT_EQ(0, boot([&] {
        supervisor_flash_init();
        // Noise must neither start a recovery, which could overwrite good drive pages, nor cause
        // an erase at start-up.
        CHILD_CHECK(internal_flash_stats.recoveries == 0 && state().ops == 0);
        CHILD_CHECK(supervisor_flash_write_blocks(d.data(), 40, 2) == 0);
    }));
    memcpy(img.data() + 40 * 512, d.data(), d.size());
    EXPECT_EQ(img, drive_image());
    // The noise has cleared bits all over the journal, so a page must be erased before the first
    // record goes into it.
    EXPECT_FALSE(state().nor_violation) << "a record was programmed over non-erased flash";
}

}  // namespace
