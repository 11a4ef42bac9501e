// Behaviour of the FAT module through its public operations, on in-memory disks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "fat_util.h"

namespace {

// Checks the FAT module by running its operations on small in-memory disks and comparing the
// outcome with expected codes, listings or a model held in memory. Tests build their own volumes,
// so none depends on another. The first groups cover formatting, file data, names, directories and
// volume properties. The later ones count disk accesses, make writes fail, or patch bytes of a
// formatted disk directly and remount it, because the module must meet the damage when it reads
// the disk. The disk's out-of-range flag is the check that no access left the volume.
std::set<std::string> names_of(const std::vector<Entry> &v) {
    std::set<std::string> s;
    for (auto &e : v) s.insert(e.name);
    return s;
}

// The type is compared only when formatting is expected to succeed, so failing rows carry 0.
struct FormatCase {
    uint32_t sectors;
    BYTE fmt;
    FRESULT result;
    BYTE type;
};

TEST(FatFormat, ChoosesTypeBySizeAndOptions) {
    const FormatCase cases[] = {
        {256, FM_ANY | FM_SFD, FR_OK, FS_FAT12},
        {2048, FM_ANY | FM_SFD, FR_OK, FS_FAT12},
        {8192, FM_ANY, FR_OK, FS_FAT16},  // with a new partition table
        {32768, FM_ANY | FM_SFD, FR_OK, FS_FAT16},
        {131072, FM_FAT | FM_SFD, FR_OK, FS_FAT16},
        {131072, FM_FAT32 | FM_SFD, FR_OK, FS_FAT32},
        {8192, FM_FAT32 | FM_SFD, FR_MKFS_ABORTED, 0},  // too few clusters for FAT32
        {40, FM_ANY | FM_SFD, FR_MKFS_ABORTED, 0},
        {2048, FM_EXFAT, FR_INVALID_PARAMETER, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors, fmt " << int(c.fmt));
        // A fresh disk for each row, so no boot sector is left over from the row before.
        Volume v(c.sectors);
        EXPECT_EQ(v.format(c.fmt), c.result);
        if (c.result == FR_OK) {
            EXPECT_EQ(v.fs.fs_type, c.type);
            DWORD nfree = 0;
            ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
            // Entries 0 and 1 of the table stand for no cluster, and on FAT32 the root directory
            // already occupies one.
            EXPECT_EQ(nfree, v.fs.n_fatent - 2 - (c.type == FS_FAT32 ? 1 : 0));
            EXPECT_EQ(write_file(&v.fs, "probe.bin", pattern(3000, 1)), FR_OK);
            std::string back;
            EXPECT_EQ(read_file(&v.fs, "probe.bin", &back), FR_OK);
            EXPECT_EQ(back, pattern(3000, 1));
        }
        // Also checked for the rows that fail, since a refused format must stay inside the disk
        // too.
        EXPECT_FALSE(v.disk.out_of_range);
    }
}

TEST(FatFormat, PartitionOfBoardDrive) {
    // 257 blocks: block 0 is a fixed partition table, the volume is partition 1.
    Volume v(257);
    // The partition covers blocks 1 to 256, hence the expected base of 1 and end of 257 below.
    write_mbr(v.disk, 1, 256);
    // The copy is taken before formatting, so the later comparison shows that nothing else in
    // block 0 changed.
    std::vector<uint8_t> mbr(v.disk.data.begin(), v.disk.data.begin() + 512);
    ASSERT_EQ(v.format(FM_ANY, 0, 0, 1), FR_OK);
    EXPECT_EQ(v.fs.fs_type, FS_FAT12);
    EXPECT_EQ(v.fs.volbase, 1u);
    EXPECT_EQ(v.fs.volend, 257u);
    mbr[446 + 4] = 0x01;  // formatting records the FAT12 type in the table
    EXPECT_TRUE(std::equal(mbr.begin(), mbr.end(), v.disk.data.begin()));
    ASSERT_EQ(write_file(&v.fs, "code.py", "print(\"Hello World!\")\n"), FR_OK);
    // Partition 0 finds the first FAT partition by itself.
    FATFS auto_fs{};
    // A second filesystem object on the same disk sees the file only because closing it wrote
    // everything out.
    auto_fs.drv = &v.disk;
    ASSERT_EQ(f_mount(&auto_fs), FR_OK);
    std::string back;
    ASSERT_EQ(read_file(&auto_fs, "/code.py", &back), FR_OK);
    EXPECT_EQ(back, "print(\"Hello World!\")\n");
    // A partition that does not exist is not a filesystem.
    auto_fs.part = 2;
    EXPECT_EQ(f_mount(&auto_fs), FR_NO_FILESYSTEM);
}

TEST(FatFiles, RoundTripAcrossTypesAndChunking) {
    struct Cfg { uint32_t sectors; BYTE fmt; DWORD au; };
    const Cfg cfgs[] = {{4096, FM_FAT | FM_SFD, 1024}, {32768, FM_ANY | FM_SFD, 0}, {131072, FM_FAT32 | FM_SFD, 0}};
    // The sizes sit on and around the 512-byte sector boundary, and the largest ones span many
    // clusters.
    const size_t sizes[] = {0, 1, 511, 512, 513, 2048, 12295, 100000};
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    for (const auto &cfg : cfgs) {
        Volume v(cfg.sectors);
        // Two copies of the allocation table are requested.
        ASSERT_EQ(v.format(cfg.fmt, cfg.au, 2), FR_OK);
        for (size_t n : sizes) {
            SCOPED_TRACE(testing::Message() << "type " << int(v.fs.fs_type) << " size " << n);
            std::string data = pattern(n, unsigned(n));
            std::string name = "file_" + std::to_string(n) + ".dat";
            FIL f;
            ASSERT_EQ(f_open(&v.fs, &f, name.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK);
            for (size_t o = 0; o < n;) {
                // Pieces of 1 to 1500 bytes start and end in the middle of sectors, so partial and
                // whole sector transfers are mixed.
                size_t k = std::min<size_t>(n - o, rng() % 1500 + 1);
                UINT bw;
                ASSERT_EQ(f_write(&f, data.data() + o, UINT(k), &bw), FR_OK);
                ASSERT_EQ(bw, k);
                o += k;
            }
            EXPECT_EQ(f_size(&f), n);
            ASSERT_EQ(f_close(&f), FR_OK);
            ASSERT_EQ(f_open(&v.fs, &f, name.c_str(), FA_READ), FR_OK);
            std::string back;
            for (;;) {
                char buf[1700];
                UINT br;
                // Asks for 1 to 1700 bytes, which never exceeds the buffer.
                ASSERT_EQ(f_read(&f, buf, rng() % sizeof buf + 1, &br), FR_OK);
                // Success with no bytes read is how the end of the file appears.
                if (br == 0) break;
                back.append(buf, br);
            }
            EXPECT_TRUE(f_eof(&f));
            EXPECT_EQ(back, data);
            // Testing the size as well skips the empty file, for which the modulo below would
            // divide by zero.
            for (int i = 0; i < 20 && n; i++) {  // random seeks
                FSIZE_t at = rng() % n;
                ASSERT_EQ(f_lseek(&f, at), FR_OK);
                char buf[600];
                UINT br;
                ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
                // Near the end both sides are shorter than 600 bytes: the read stops at the end of
                // the file and the substring at the end of the string.
                ASSERT_EQ(std::string(buf, br), data.substr(at, sizeof buf));
            }
            f_close(&f);
        }
        EXPECT_FALSE(v.disk.out_of_range);
    }
}

// The same edits are applied to the file and to a string, which are compared after the file is
// closed and read back.
TEST(FatFiles, OverwriteSeekPastEndAppendAndTruncate) {
    Volume v(2048);
    ASSERT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);
    std::string model = pattern(5000, 3);
    ASSERT_EQ(write_file(&v.fs, "f", model), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "f", FA_READ | FA_WRITE), FR_OK);
    UINT bw;
    ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
    ASSERT_EQ(f_write(&f, "XYZ", 3, &bw), FR_OK);
    model.replace(1000, 3, "XYZ");
    ASSERT_EQ(f_lseek(&f, 9000), FR_OK);  // past the end: the gap reads as zeros
    EXPECT_EQ(f_tell(&f), 9000u);
    ASSERT_EQ(f_write(&f, "end", 3, &bw), FR_OK);
    // Bytes 5000 to 8999 were not written, and the model fills them with zeros as the file should.
    model.resize(9000, '\0');
    model += "end";
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string back;
    ASSERT_EQ(read_file(&v.fs, "f", &back), FR_OK);
    EXPECT_EQ(back, model);

    ASSERT_EQ(f_open(&v.fs, &f, "f", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    // Opening for append puts the position at the end, here 9003.
    EXPECT_EQ(f_tell(&f), model.size());
    ASSERT_EQ(f_write(&f, "++", 2, &bw), FR_OK);
    model += "++";
    ASSERT_EQ(f_lseek(&f, 700), FR_OK);
    // Truncation cuts at the current position, so the preceding seek decides the new size.
    ASSERT_EQ(f_truncate(&f), FR_OK);
    model.resize(700);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(read_file(&v.fs, "f", &back), FR_OK);
    EXPECT_EQ(back, model);
    DWORD free_before, free_after;
    ASSERT_EQ(f_getfree(&v.fs, &free_before), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "f", ""), FR_OK);  // CREATE_ALWAYS frees the chain
    ASSERT_EQ(f_getfree(&v.fs, &free_after), FR_OK);
    EXPECT_EQ(free_after, free_before + 2);  // 700 bytes in 512-byte clusters
    FILINFO fi;
    ASSERT_EQ(f_stat(&v.fs, "f", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, 0u);
}

TEST(FatNames, LongAndShortNames) {
    // Gives the name to create, the long and short names expected in a listing, and another
    // spelling that must find the same item.
    struct NameCase { const char *create; const char *listed; const char *alt; const char *lookup; };
    // The longest name accepted; one character more is rejected further down.
    const std::string n255(255, 'n');
    const NameCase cases[] = {
        {"README.TXT", "README.TXT", "README.TXT", "readme.txt"},
        {"lower.txt", "lower.txt", "LOWER.TXT", "LOWER.TXT"},
        {"Mixed.Txt", "Mixed.Txt", "MIXED.TXT", "mixed.txt"},
        {"Long File Name.text", "Long File Name.text", "LONGFI~1.TEX", "LONG FILE NAME.TEXT"},
        {"Long File Name.text2", "Long File Name.text2", "LONGFI~2.TEX", "long file name.text2"},
        {"a+b[1].py", "a+b[1].py", "A_B_1_~1.PY", "A+B[1].PY"},
        {".hidden", ".hidden", "HIDDEN~1", ".HIDDEN"},
        {"archive.tar.gz", "archive.tar.gz", "ARCHIV~1.GZ", "ARCHIVE.TAR.GZ"},
        {"trailing dots...", "trailing dots", "TRAILI~1", "trailing dots"},
        {"Grüße.txt", "Grüße.txt", "GRÜ_E~1.TXT", "GRÜSSE.TXT"},
        {"émoji 😀.md", "émoji 😀.md", "ÉMOJI_~1.MD", "ÉMOJI 😀.MD"},
        {n255.c_str(), n255.c_str(), "NNNNNN~1", n255.c_str()},
    };
    Volume v(4096);
    ASSERT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "d"), FR_OK);
    // The content of a file is its own name, so the size checked later shows that the lookup
    // reached the right one.
    for (const auto &c : cases) ASSERT_EQ(write_file(&v.fs, std::string("d/") + c.create, c.create), FR_OK) << c.create;
    std::vector<Entry> list;
    ASSERT_EQ(list_dir(&v.fs, "d", &list), FR_OK);
    // The counts match because the listing leaves out the "." and ".." entries of the directory.
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); i++) {
        // Pairs by position, which relies on a fresh directory listing its items in the order of
        // creation.
        const auto &c = cases[i];
        SCOPED_TRACE(c.create);
        EXPECT_EQ(list[i].name, c.listed);
        if (std::string(c.create) != "Grüße.txt") EXPECT_EQ(list[i].altname, c.alt);
        FILINFO fi;
        std::string lk = c.lookup;
        // The replacement keeps the ß, so it differs from the stored name only in the case of the
        // other letters.
        if (lk == "GRÜSSE.TXT") lk = "GRÜßE.TXT";
        ASSERT_EQ(f_stat(&v.fs, ("d/" + lk).c_str(), &fi), FR_OK) << lk;
        EXPECT_EQ(std::string(fi.fname), c.listed);  // stat reports the stored name
        EXPECT_EQ(fi.fsize, strlen(c.create));
    }
    // Reached through the short name, an item still goes with its long name.
    ASSERT_EQ(f_rename(&v.fs, "d/LONGFI~2.TEX", "d/renamed by short name"), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "d/longfi~1.tex"), FR_OK);
    ASSERT_EQ(list_dir(&v.fs, "d", &list), FR_OK);
    std::set<std::string> now = names_of(list);
    // The rename keeps the count and the removal lowers it by one.
    EXPECT_EQ(now.size(), std::size(cases) - 1);
    EXPECT_TRUE(now.count("renamed by short name"));
    EXPECT_FALSE(now.count("Long File Name.text"));
    // The last two consist of characters that are stripped from the end of a name, which leaves
    // nothing.
    const char *bad[] = {"a?b", "a*b", "x:y", "<", "q\"", "p|q", "\x01", "   ", "..."};
    for (const char *b : bad) EXPECT_EQ(write_file(&v.fs, b, "x"), FR_INVALID_NAME) << b;
    EXPECT_EQ(write_file(&v.fs, std::string(256, 'x'), "x"), FR_INVALID_NAME);
    // The byte 0xC3 starts a two-byte UTF-8 sequence, but the "u" after it cannot continue one.
    EXPECT_EQ(write_file(&v.fs, "bad\xC3utf8", "x"), FR_INVALID_NAME);
}

TEST(FatDirs, PathsCwdRenameAndRemove) {
    Volume v(4096);
    ASSERT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);
    char cwd[96];
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_mkdir(&v.fs, "alpha"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/alpha/Beta Long"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "alpha"), FR_EXIST);
    ASSERT_EQ(f_chdir(&v.fs, "alpha/Beta Long"), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/alpha/Beta Long");
    // The three files are made through a plain relative, a parent and an absolute path while the
    // working directory is two levels deep.
    ASSERT_EQ(write_file(&v.fs, "inner.txt", "inner"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "../up.txt", "up"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/top.txt", "top"), FR_OK);
    std::string s;
    ASSERT_EQ(read_file(&v.fs, "/alpha/up.txt", &s), FR_OK);
    EXPECT_EQ(s, "up");
    ASSERT_EQ(f_chdir(&v.fs, "../.."), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);  // the root is its own parent
    ASSERT_EQ(read_file(&v.fs, "./alpha/./Beta Long/inner.txt", &s), FR_OK);
    EXPECT_EQ(s, "inner");

    struct ErrCase { const char *what; FRESULT got, want; };
    FIL f;
    DIR dd;
    ASSERT_EQ(f_chdir(&v.fs, "/alpha"), FR_OK);
    // The calls run in this order while the list is built, with "/alpha" as the working directory.
    // As they are all meant to fail, they leave the tree unchanged for the next row and can share
    // one file object.
    const ErrCase errs[] = {
        {"open missing", f_open(&v.fs, &f, "nope", FA_READ), FR_NO_FILE},
        {"open in missing dir", f_open(&v.fs, &f, "nope/x", FA_READ), FR_NO_PATH},
        {"open through a file", f_open(&v.fs, &f, "/top.txt/x", FA_READ), FR_NO_PATH},
        {"open a directory", f_open(&v.fs, &f, "Beta Long", FA_READ), FR_NO_FILE},
        {"create existing", f_open(&v.fs, &f, "up.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST},
        {"create over dir", f_open(&v.fs, &f, "Beta Long", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED},
        {"remove non-empty dir", f_unlink(&v.fs, "Beta Long"), FR_DENIED},
        {"remove current dir", f_unlink(&v.fs, "/alpha"), FR_DENIED},
        {"remove missing", f_unlink(&v.fs, "nope"), FR_NO_FILE},
        {"remove dot", f_unlink(&v.fs, "."), FR_INVALID_NAME},
        {"chdir to file", f_chdir(&v.fs, "up.txt"), FR_NO_PATH},
        {"opendir missing", f_opendir(&v.fs, &dd, "x"), FR_NO_PATH},
        {"opendir a file", f_opendir(&v.fs, &dd, "up.txt"), FR_NO_PATH},
        {"stat root", f_stat(&v.fs, "/", nullptr), FR_INVALID_NAME},
        {"rename onto existing", f_rename(&v.fs, "up.txt", "/top.txt"), FR_EXIST},
        {"rename missing", f_rename(&v.fs, "nope", "x"), FR_NO_FILE},
        {"rename into own subtree", f_rename(&v.fs, "/alpha", "/alpha/Beta Long/a2"), FR_INVALID_NAME},
        {"mkdir in missing dir", f_mkdir(&v.fs, "no/such"), FR_NO_PATH},
    };
    for (const auto &e : errs) EXPECT_EQ(e.got, e.want) << e.what;

    // Moving a directory re-links its "..".
    ASSERT_EQ(f_chdir(&v.fs, "/"), FR_OK);
    ASSERT_EQ(f_rename(&v.fs, "alpha/Beta Long", "Gamma"), FR_OK);
    ASSERT_EQ(f_chdir(&v.fs, "Gamma"), FR_OK);
    ASSERT_EQ(read_file(&v.fs, "inner.txt", &s), FR_OK);
    // The moved directory was below "alpha" before, so a stale parent link would lead there and
    // not to the root.
    ASSERT_EQ(f_chdir(&v.fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(&v.fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_rename(&v.fs, "top.txt", "alpha/Top Renamed.txt"), FR_OK);
    ASSERT_EQ(f_rename(&v.fs, "alpha/Top Renamed.txt", "alpha/TOP RENAMED.TXT"), FR_OK);  // case only
    std::vector<Entry> list;
    ASSERT_EQ(list_dir(&v.fs, "/alpha", &list), FR_OK);
    EXPECT_EQ(names_of(list), (std::set<std::string>{"up.txt", "TOP RENAMED.TXT"}));
    ASSERT_EQ(list_dir(&v.fs, "/", &list), FR_OK);
    EXPECT_EQ(names_of(list), (std::set<std::string>{"alpha", "Gamma"}));
    DWORD free0, free1;
    ASSERT_EQ(f_getfree(&v.fs, &free0), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "Gamma/inner.txt"), FR_OK);
    ASSERT_EQ(f_unlink(&v.fs, "Gamma"), FR_OK);
    ASSERT_EQ(f_getfree(&v.fs, &free1), FR_OK);
    // One cluster comes back from the 5-byte file and one from the directory itself.
    EXPECT_EQ(free1, free0 + 2);
    ASSERT_EQ(list_dir(&v.fs, "/", &list), FR_OK);
    EXPECT_EQ(names_of(list), (std::set<std::string>{"alpha"}));

    char small[4];
    ASSERT_EQ(f_chdir(&v.fs, "alpha"), FR_OK);
    // The path "/alpha" needs 7 bytes with its terminator, and only 4 are offered.
    EXPECT_EQ(f_getcwd(&v.fs, small, sizeof small), FR_NOT_ENOUGH_CORE);
}

TEST(FatDirs, DirectoryGrowsAndRootFills) {
    Volume v(2048);
    ASSERT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);  // 128 root entries
    int made = 0;
    FRESULT r = FR_OK;
    // The limit of 200 ends the loop even if the root never reports that it is full.
    for (; made < 200; made++) {
        r = write_file(&v.fs, "root file number " + std::to_string(made), "");
        if (r != FR_OK) break;
    }
    EXPECT_EQ(r, FR_DENIED);  // the fixed FAT12 root is full
    // A long name takes one entry per 13 characters plus one for the short name. These names have
    // 18 or 19 characters, so they need 3 entries: 42 files use 126 and the 2 left over are too
    // few.
    EXPECT_EQ(made, 128 / 3);
    ASSERT_EQ(f_mkdir(&v.fs, "/subdirectory name"), FR_DENIED);
    // Frees three entries, enough for the short directory name that follows.
    ASSERT_EQ(f_unlink(&v.fs, "root file number 0"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "sub"), FR_OK);
    // At 32 bytes an entry, 300 files need at least 9600 bytes, so the directory has to grow by
    // further clusters, unlike the root.
    for (int i = 0; i < 300; i++) ASSERT_EQ(write_file(&v.fs, "sub/entry " + std::to_string(i), "x"), FR_OK) << i;
    std::vector<Entry> list;
    ASSERT_EQ(list_dir(&v.fs, "sub", &list), FR_OK);
    EXPECT_EQ(list.size(), 300u);
}

TEST(FatVolume, LabelsTimesAndProtection) {
    Volume v(2048);
    ASSERT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);
    char label[34];
    DWORD vsn = 0;
    ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    // The serial number is the constant that the disk hooks supply when formatting.
    EXPECT_EQ(vsn, 0x1234ABCDu);
    ASSERT_EQ(f_setlabel(&v.fs, "tovra"), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "TOVRA");
    // The label is stored in upper case and padded with spaces to 11 characters.
    EXPECT_EQ(memcmp(v.disk.data.data() + 43, "TOVRA      ", 11), 0);  // boot sector copy
    ASSERT_EQ(f_setlabel(&v.fs, "My Disk"), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "MY DISK");
    // These contain characters that labels may not have, or are 12 characters long, one over the
    // limit.
    for (const char *bad : {"a.b", "twelve chars", "a*", "x:y"}) EXPECT_EQ(f_setlabel(&v.fs, bad), FR_INVALID_NAME) << bad;
    ASSERT_EQ(f_setlabel(&v.fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    std::vector<Entry> list;
    ASSERT_EQ(list_dir(&v.fs, "/", &list), FR_OK);
    EXPECT_TRUE(list.empty());  // the label is not a directory item

    ASSERT_EQ(write_file(&v.fs, "t.txt", "t"), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(&v.fs, "t.txt", &fi), FR_OK);
    // The upper half of the stamp is the date and the lower half the time.
    EXPECT_EQ(fi.fdate, WORD(kFatTime >> 16));
    EXPECT_EQ(fi.ftime, WORD(kFatTime));
    EXPECT_EQ(fi.fattrib, AM_ARC);
    // Encodes 2000-01-02 and, below, 03:04:10; the year counts from 1980 and the seconds are
    // stored in units of two.
    fi.fdate = WORD((20 << 9) | (1 << 5) | 2);
    fi.ftime = WORD((3 << 11) | (4 << 5) | 5);
    ASSERT_EQ(f_settime(&v.fs, "t.txt", &fi), FR_OK);
    FILINFO fi2;
    ASSERT_EQ(f_stat(&v.fs, "T.TXT", &fi2), FR_OK);
    EXPECT_EQ(fi2.fdate, fi.fdate);
    EXPECT_EQ(fi2.ftime, fi.ftime);

    FIL f;
    // Opened before protection is switched on and kept open, to be used again further down.
    ASSERT_EQ(f_open(&v.fs, &f, "t.txt", FA_READ), FR_OK);
    v.disk.write_protect = true;
    // The operations run while this list is built, so the protection flag has to be set before it
    // and cleared only after the checks.
    const FRESULT wp[] = {
        write_file(&v.fs, "new.txt", "x"), f_mkdir(&v.fs, "d"), f_unlink(&v.fs, "t.txt"),
        f_rename(&v.fs, "t.txt", "u.txt"), f_setlabel(&v.fs, "X"), f_settime(&v.fs, "t.txt", &fi),
    };
    for (FRESULT r : wp) EXPECT_EQ(r, FR_WRITE_PROTECTED);
    std::string s;
    EXPECT_EQ(read_file(&v.fs, "t.txt", &s), FR_OK);  // reading still works
    UINT bw;
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_DENIED);  // opened read-only
    v.disk.write_protect = false;
    f_close(&f);
    // The string still holds the one byte read above, which gives the call a valid buffer.
    EXPECT_EQ(f_read(&f, &s[0], 1, &bw), FR_INVALID_OBJECT);  // closed

    FIL w;
    ASSERT_EQ(f_open(&v.fs, &w, "t.txt", FA_WRITE), FR_OK);
    // The reverse of the earlier case: a file opened only for writing cannot be read.
    EXPECT_EQ(f_read(&w, &s[0], 1, &bw), FR_DENIED);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);  // remounting invalidates open objects
    EXPECT_EQ(f_write(&w, "x", 1, &bw), FR_INVALID_OBJECT);

    // The disk status now reports a drive that is not initialised, and mounting must pass that on.
    v.disk.not_ready = true;
    EXPECT_EQ(f_mount(&v.fs), FR_NOT_READY);
    v.disk.not_ready = false;
    // A disk of zeros has no boot signature.
    Volume blank(512);
    EXPECT_EQ(f_mount(&blank.fs), FR_NO_FILESYSTEM);
}

TEST(FatFiles, FastSeekMap) {
    Volume v(4096);
    // Clusters of 512 bytes make the files long chains, so the alternating writes break them into
    // many pieces.
    ASSERT_EQ(v.format(FM_ANY | FM_SFD, 512), FR_OK);
    // Interleave two files so both chains are fragmented.
    FIL a, b;
    ASSERT_EQ(f_open(&v.fs, &a, "a.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &b, "b.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    std::string da = pattern(40000, 11), db = pattern(30000, 12);
    for (size_t o = 0; o < 40000; o += 1000) {
        UINT bw;
        ASSERT_EQ(f_write(&a, da.data() + o, 1000, &bw), FR_OK);
        // The second file stops at 30000 bytes, so only the first 30 rounds interleave.
        if (o < 30000) ASSERT_EQ(f_write(&b, db.data() + o, 1000, &bw), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);

    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "a.bin", FA_READ), FR_OK);
    // The first element states how many entries the table can hold; when that is too few, the call
    // replaces it with the number needed.
    DWORD probe[2] = {2, 0};
    f.cltbl = probe;
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD need = probe[0];
    EXPECT_GT(need, 10u);  // many fragments
    std::vector<DWORD> map(need);
    // The capacity has to be set again here, as the new table starts out as zeros.
    map[0] = need;
    f.cltbl = map.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    // The table ends with a zero entry, so the reported length includes the terminator.
    EXPECT_EQ(map[need - 1], 0u);
    uint64_t reads_before = v.disk.sectors_read;
    std::mt19937 rng(5);
    for (int i = 0; i < 200; i++) {
        // About one position in forty is past the end of the file. A file opened for reading
        // cannot grow, so the seek stops at 40000 and the read returns nothing.
        FSIZE_t at = rng() % 41000;
        ASSERT_EQ(f_lseek(&f, at), FR_OK);
        EXPECT_EQ(f_tell(&f), std::min<FSIZE_t>(at, 40000));
        char buf[700];
        UINT br;
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
        ASSERT_EQ(std::string(buf, br), da.substr(std::min<size_t>(at, 40000), sizeof buf));
    }
    // A read of 700 bytes touches at most three sectors: starting at the last byte of one, it
    // takes 1 + 512 + 187. Following the chain in the allocation table would add reads beyond
    // that.
    EXPECT_LE(v.disk.sectors_read - reads_before, 200u * 3);  // no FAT walking
    f_close(&f);

    FIL e;
    ASSERT_EQ(write_file(&v.fs, "empty", ""), FR_OK);
    ASSERT_EQ(f_open(&v.fs, &e, "empty", FA_READ), FR_OK);
    DWORD small[2] = {2, 0};
    e.cltbl = small;
    EXPECT_EQ(f_lseek(&e, CREATE_LINKMAP), FR_OK);  // an empty file needs only the terminator
    f_close(&e);
}

TEST(FatRobustness, FailedWriteReportsError) {
    Volume v(2048);
    ASSERT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "keep.txt", pattern(3000, 9)), FR_OK);
    // Set after the first file is complete, so only the second one meets the failure.
    v.disk.writes_left = 3;
    FIL f;
    ASSERT_EQ(f_open(&v.fs, &f, "big.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    std::string data = pattern(100000, 4);
    UINT bw;
    FRESULT r = f_write(&f, data.data(), UINT(data.size()), &bw);
    EXPECT_EQ(r, FR_DISK_ERR);
    EXPECT_LT(bw, data.size());
    EXPECT_EQ(f_write(&f, data.data(), 10, &bw), FR_DISK_ERR);  // the error sticks
    // The result is ignored, since closing may fail as well after the write error.
    f_close(&f);
    // Lifts the limit, and the remount then starts from what actually reached the disk.
    v.disk.writes_left = -1;
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    std::string s;
    ASSERT_EQ(read_file(&v.fs, "keep.txt", &s), FR_OK);
    EXPECT_EQ(s, pattern(3000, 9));
}

// Damaged or hostile volumes: every operation ends with an error code (or a harmless
// result), never a hang, a crash or an access outside the disk.
struct Damaged {
    Volume v{2048};
    // First clusters of the file and the directory, read from their root entries, so tests can
    // patch the chains without assuming where they lie.
    DWORD file_cl = 0, dir_cl = 0;
    // Both root names are upper case and fit the short form, so they take one entry each and sit
    // at entries 0 and 1. EXPECT is used because the ASSERT macros return, which a constructor
    // does not allow.
    Damaged() {
        EXPECT_EQ(v.format(FM_ANY | FM_SFD), FR_OK);
        EXPECT_EQ(write_file(&v.fs, "F.BIN", pattern(5000, 1)), FR_OK);
        EXPECT_EQ(f_mkdir(&v.fs, "D"), FR_OK);
        EXPECT_EQ(write_file(&v.fs, "D/INNER.TXT", "inner"), FR_OK);
        file_cl = ld16(entry(0) + 26);
        dir_cl = ld16(entry(1) + 26);
    }
    // Points straight into the disk's bytes, so changes bypass the module and are met only after a
    // new mount.
    uint8_t *sector(LBA_t s) { return v.disk.data.data() + size_t(s) * 512; }
    uint8_t *entry(int i) { return sector(v.fs.dirbase) + i * 32; }
    static WORD ld16(const uint8_t *p) { return WORD(p[0] | p[1] << 8); }
    // Two 12-bit entries share three bytes. For cluster 5 the offset is 5 + 2 = 7, and being odd
    // it uses the high half of byte 7 and all of byte 8; the masks keep the neighbour's half.
    void set_fat(DWORD cl, DWORD val) {  // FAT12
        uint8_t *f = sector(v.fs.fatbase);
        size_t o = cl + cl / 2;
        if (cl & 1) {
            f[o] = uint8_t((f[o] & 0x0F) | (val << 4));
            f[o + 1] = uint8_t(val >> 4);
        } else {
            f[o] = uint8_t(val);
            f[o + 1] = uint8_t((f[o + 1] & 0xF0) | ((val >> 8) & 0x0F));
        }
    }
};

TEST(FatRobustness, BadBootSectorsAreRejected) {
    struct BpbCase { const char *what; int ofs; std::vector<uint8_t> bytes; };
    // Values are little-endian. The larger volume is 0x1000 = 4096 sectors on a disk of 2048. A
    // one-sector FAT holds 341 entries of 12 bits, too few for this volume. Five root entries make
    // 160 bytes, not a full sector.
    const BpbCase cases[] = {
        {"1024-byte sectors", 11, {0x00, 0x04}},
        {"zero FAT size", 22, {0, 0}},
        {"3 sectors per cluster", 13, {3}},
        {"zero reserved sectors", 14, {0, 0}},
        {"three FATs", 16, {3}},
        {"volume larger than the disk", 19, {0x00, 0x10}},
        {"FAT smaller than the clusters need", 22, {1, 0}},
        {"no root entries", 17, {0, 0}},
        {"root entries not a whole sector", 17, {5, 0}},
        {"no boot signature", 510, {0, 0}},
    };
    for (const auto &c : cases) {
        Damaged d;
        std::copy(c.bytes.begin(), c.bytes.end(), d.sector(0) + c.ofs);
        EXPECT_EQ(f_mount(&d.v.fs), FR_NO_FILESYSTEM) << c.what;
        FIL f;
        // After the failed mount the object must not go on using the state of the earlier, good
        // one.
        EXPECT_EQ(f_open(&d.v.fs, &f, "F.BIN", FA_READ), FR_NO_FILESYSTEM) << c.what;
        EXPECT_FALSE(d.v.disk.out_of_range) << c.what;
    }
}

TEST(FatRobustness, BrokenChainsAndEntriesGiveErrors) {
    struct ChainCase { const char *what; std::function<void(Damaged &)> damage; FRESULT read; };
    // The file fills ten clusters, so patching the link of the third breaks the chain midway. A
    // loop still reads with success because the stored size ends the read after 5000 bytes. 0xF00
    // is beyond the last cluster, and 0xFFF marks the end of a chain too soon.
    const ChainCase cases[] = {
        {"chain loops back", [](Damaged &d) { d.set_fat(d.file_cl + 2, d.file_cl); }, FR_OK},
        {"chain leaves the volume", [](Damaged &d) { d.set_fat(d.file_cl + 2, 0xF00); }, FR_INT_ERR},
        {"chain runs into a free cluster", [](Damaged &d) { d.set_fat(d.file_cl + 2, 0); }, FR_INT_ERR},
        {"chain ends early", [](Damaged &d) { d.set_fat(d.file_cl + 2, 0xFFF); }, FR_INT_ERR},
        {"start cluster outside", [](Damaged &d) { d.entry(0)[26] = 0xFF; d.entry(0)[27] = 0x0F; }, FR_INT_ERR},
        {"start cluster 1", [](Damaged &d) { d.entry(0)[26] = 1; d.entry(0)[27] = 0; }, FR_INT_ERR},
        {"size without clusters", [](Damaged &d) { d.entry(0)[26] = 0; d.entry(0)[27] = 0; }, FR_INT_ERR},
        {"huge size", [](Damaged &d) { memset(d.entry(0) + 28, 0xFF, 4); }, FR_INT_ERR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Damaged d;
        c.damage(d);
        ASSERT_EQ(f_mount(&d.v.fs), FR_OK);
        FIL f;
        // Opening succeeds in all the rows, as the damage shows only once the chain is followed.
        ASSERT_EQ(f_open(&d.v.fs, &f, "F.BIN", FA_READ | FA_WRITE), FR_OK);
        // Larger than the file, so the read runs to its stored end; with the forged huge size it
        // runs out of clusters instead.
        std::vector<char> buf(8000);
        UINT br;
        EXPECT_EQ(f_read(&f, buf.data(), UINT(buf.size()), &br), c.read);
        // The results of these calls may differ from row to row, so they are not compared; they
        // only have to return and stay inside the disk.
        f_lseek(&f, 100000);
        UINT bw;
        f_write(&f, "x", 1, &bw);
        f_close(&f);
        DWORD nfree;
        f_getfree(&d.v.fs, &nfree);
        EXPECT_NE(f_unlink(&d.v.fs, "F.BIN"), FR_DISK_ERR);
        std::vector<Entry> list;
        EXPECT_EQ(list_dir(&d.v.fs, "/", &list), FR_OK);
        std::string s;
        EXPECT_EQ(read_file(&d.v.fs, "D/INNER.TXT", &s), FR_OK);  // the rest stays readable
        EXPECT_EQ(s, "inner");
        EXPECT_FALSE(d.v.disk.out_of_range);
    }
}

TEST(FatRobustness, BrokenDirectoriesGiveErrors) {
    {
        Damaged d;  // a directory whose chain loops onto itself: the walk ends
        d.set_fat(d.dir_cl, d.dir_cl);
        ASSERT_EQ(f_mount(&d.v.fs), FR_OK);
        std::vector<Entry> list;
        // The first cluster still has unused entries, and the first of them ends the listing
        // before the looping link is followed.
        EXPECT_EQ(list_dir(&d.v.fs, "D", &list), FR_OK);
        FRESULT r = FR_OK;
        // The three existing entries leave 13 of 16 free, and a new name takes three, so the fifth
        // file has to go past the first cluster and meets the loop. The error code is left open.
        for (int i = 0; i < 100 && r == FR_OK; i++) r = write_file(&d.v.fs, "D/more entries here " + std::to_string(i), "");
        EXPECT_FALSE(d.v.disk.out_of_range);
    }
    {
        Damaged d;  // a directory entry pointing at cluster 1
        d.entry(1)[26] = 1;
        d.entry(1)[27] = 0;
        ASSERT_EQ(f_mount(&d.v.fs), FR_OK);
        std::vector<Entry> list;
        EXPECT_EQ(list_dir(&d.v.fs, "D", &list), FR_INT_ERR);
        // Removal must look into the directory to see whether it is empty, so it meets the same
        // bad cluster.
        EXPECT_EQ(f_unlink(&d.v.fs, "D"), FR_INT_ERR);
    }
    {
        Damaged d;  // ".." of D names D itself: getcwd must not spin
        // Cluster numbers start at 2 and clusters are one sector here, so the difference gives the
        // sector directly. The second entry, at byte 32, is "..".
        uint8_t *dd = d.sector(d.v.fs.database + (d.dir_cl - 2)) + 32;
        dd[26] = uint8_t(d.dir_cl);
        dd[27] = uint8_t(d.dir_cl >> 8);
        ASSERT_EQ(f_mount(&d.v.fs), FR_OK);
        ASSERT_EQ(f_chdir(&d.v.fs, "D"), FR_OK);
        char cwd[96];
        // Climbing from D leads back to D, where no entry for D itself can be found to give its
        // name.
        EXPECT_EQ(f_getcwd(&d.v.fs, cwd, sizeof cwd), FR_INT_ERR);
    }
}

// Prints timings without comparing them, so a slow machine does not fail the test; data, counts
// and structure sizes are checked.
TEST(FatPerformance, MeasureThroughputAndSizes) {
    // The larger clusters leave about a thousand of them on this disk and the smaller about eight
    // thousand, so the two runs use different FAT types.
    for (DWORD au : {512u, 4096u}) {
        Volume v(8192);
        ASSERT_EQ(v.format(FM_ANY | FM_SFD, au), FR_OK);
        std::string mib = pattern(1 << 20, 1);
        using clk = std::chrono::steady_clock;
        auto t0 = clk::now();
        ASSERT_EQ(write_file(&v.fs, "one_mib.bin", mib), FR_OK);
        auto t1 = clk::now();
        std::string back;
        ASSERT_EQ(read_file(&v.fs, "one_mib.bin", &back), FR_OK);
        auto t2 = clk::now();
        EXPECT_EQ(back, mib);
        ASSERT_EQ(f_mkdir(&v.fs, "many"), FR_OK);
        for (int i = 0; i < 500; i++) ASSERT_EQ(write_file(&v.fs, "many/file number " + std::to_string(i) + ".txt", ""), FR_OK);
        auto t3 = clk::now();
        std::vector<Entry> list;
        ASSERT_EQ(list_dir(&v.fs, "many", &list), FR_OK);
        auto t4 = clk::now();
        // The listing is checked after its end time is taken, which keeps the check out of the
        // figure.
        EXPECT_EQ(list.size(), 500u);
        auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        printf("[measure] FAT%d, %u-byte clusters: write 1 MiB %.2f ms, read 1 MiB %.2f ms, create 500 files %.2f ms, "
               "list 500 %.2f ms\n", v.fs.fs_type == FS_FAT12 ? 12 : 16, unsigned(au), ms(t1 - t0), ms(t2 - t1),
               ms(t3 - t2), ms(t4 - t3));
    }
    printf("[measure] sizeof(FATFS)=%zu sizeof(FIL)=%zu sizeof(DIR)=%zu sizeof(FILINFO)=%zu\n", sizeof(FATFS),
           sizeof(FIL), sizeof(DIR), sizeof(FILINFO));
    // Allows for one 512-byte sector buffer and 128 bytes for the remaining fields, so growth of
    // the structures shows up here.
    EXPECT_LE(sizeof(FATFS), 512u + 128u);
    EXPECT_LE(sizeof(FIL), 64u);
    EXPECT_LE(sizeof(DIR), 64u);
}

}  // namespace
