// Our volumes against real peers: fsck.fat (dosfstools) must find nothing wrong with what we
// format and write, mtools must read back exactly what we wrote, and we must read exactly
// what mkfs.fat and mtools wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "fat_util.h"

namespace {

// Exchanges volume images with host tools in both directions. One test formats and fills volumes
// here and has fsck.fat and mtools examine them, another reads and then changes volumes built by
// mkfs.fat and mtools, and a third cuts a write short and checks what fsck.fat can repair. A map
// from path to expected content links the writing steps to the reading steps. Images go through
// host files whose names contain the process id, so parallel runs don't collide, and the fixture
// deletes those it has handed out.
std::string tmp_path(const std::string &name) {
    const char *dir = getenv("FAT_TEST_TMP");
    return std::string(dir && *dir ? dir : "/tmp") + "/fatpeer_" + std::to_string(getpid()) + "_" + name;
}

// Single quotes stop the shell from expanding anything inside. An embedded quote closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that can't be opened gives an empty string, the same as an empty file, so the caller
// checks the exit status of mcopy first.
std::string read_host_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class FatPeers : public testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp() keeps the test body from running.
        for (const char *t : {"fsck.fat", "mkfs.fat", "mdir", "mcopy", "mlabel", "mmd"}) {
            ASSERT_TRUE(have_tool(t)) << t << " is missing: install dosfstools and mtools (apt-get install -y dosfstools mtools)";
        }
    }
    void TearDown() override {
        for (auto &f : files_) unlink(f.c_str());
    }
    std::string scratch(const std::string &name) {
        // The path is recorded before the file exists, so cleanup also covers a test that stops
        // early. Repeated names are harmless, as the result of unlink() is ignored.
        files_.push_back(tmp_path(name));
        return files_.back();
    }
    std::vector<std::string> files_;
};

// Saves sectors [start, start+count) of the disk as a plain volume image.
std::string save_slice(const RamDisk &d, uint32_t start, uint32_t count, const std::string &path) {
    RamDisk part(count);
    // fsck.fat expects the boot sector at the start of the image, so a partition has to be cut out
    // first. Sector numbers are widened before the multiplication to keep byte offsets from
    // wrapping at 32 bits.
    std::copy(d.data.begin() + size_t(start) * 512, d.data.begin() + size_t(start + count) * 512, part.data.begin());
    part.save(path);
    return path;
}

// fsck.fat -n must report nothing but its banner and the summary line.
void expect_fsck_clean(const std::string &img) {
    std::string out;
    int rc = run_cmd("fsck.fat -n " + quote(img), &out);
    EXPECT_EQ(rc, 0) << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Accepts the banner, the line with the file totals and blank lines. Other output fails
        // the test even when the exit status is 0.
        bool ok = line.rfind("fsck.fat ", 0) == 0 || line.find(" files, ") != std::string::npos || line.empty();
        EXPECT_TRUE(ok) << "fsck.fat complains: " << line << "\nfull output:\n" << out;
    }
}

using Tree = std::map<std::string, std::string>;  // path -> content ("/" suffix: directory)

// Writes a mix of files, long names, directories, renames, deletions and a label.
Tree populate(FATFS *fs, int many) {
    Tree t;
    auto put = [&](const std::string &p, const std::string &data) {
        EXPECT_EQ(write_file(fs, p, data), FR_OK) << p;
        t[p] = data;
    };
    EXPECT_EQ(f_setlabel(fs, "TOVRA"), FR_OK);
    put("/code.py", "print(\"Hello World!\")\n");
    put("/Long Name With Spaces.txt", pattern(5000, 1));
    put("/empty.txt", "");
    // The long names share their beginning, so their short names collide and need distinct tails.
    for (int i = 0; i < 9; i++) put("/Long Name With Spaces " + std::to_string(i) + ".txt", std::to_string(i));  // ~1.. and hashed tails
    EXPECT_EQ(f_mkdir(fs, "/lib"), FR_OK);
    EXPECT_EQ(f_mkdir(fs, "/lib/sub dir"), FR_OK);
    t["/lib/"] = t["/lib/sub dir/"] = "";
    put("/lib/sub dir/deep file.bin", pattern(20000, 2));
    put("/lib/ünïcödé naïve.txt", "unicode");
    put("/gone.txt", "x");
    EXPECT_EQ(f_unlink(fs, "/gone.txt"), FR_OK);
    t.erase("/gone.txt");
    put("/Another Long Name.txt", "by short name");  // removed through its short name
    // The short name is made of the first six characters without spaces plus ~1, as no other name
    // in the root begins that way. Deleting through it must remove the long name as well.
    EXPECT_EQ(f_unlink(fs, "/ANOTHE~1.TXT"), FR_OK);
    t.erase("/Another Long Name.txt");
    put("/old name.txt", "moved");
    EXPECT_EQ(f_rename(fs, "/old name.txt", "/lib/New Name.TXT"), FR_OK);
    t.erase("/old name.txt");
    t["/lib/New Name.TXT"] = "moved";
    EXPECT_EQ(f_mkdir(fs, "/many"), FR_OK);
    t["/many/"] = "";
    // Sizes vary from file to file and wrap at 3000: file 0 is empty, file 10 has 970 bytes and
    // file 31 has 3007 % 3000 = 7.
    for (int i = 0; i < many; i++) put("/many/file_" + std::to_string(i) + ".dat", pattern(size_t(i) * 97 % 3000, unsigned(i)));
    FIL f;
    EXPECT_EQ(f_open(fs, &f, "/lib/sub dir/deep file.bin", FA_READ | FA_WRITE), FR_OK);
    EXPECT_EQ(f_lseek(fs ? &f : nullptr, 7777), FR_OK);
    // Truncation cuts at the file pointer, so the seek must come first. The file shrinks from
    // 20000 to 7777 bytes, which leaves a partly used last cluster and frees the ones behind it.
    EXPECT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_close(&f), FR_OK);
    t["/lib/sub dir/deep file.bin"].resize(7777);
    return t;
}

// img_spec goes into the shell command as it is, so the caller quotes it where needed. It may
// carry an "@@" byte offset that tells mtools where the volume begins.
void expect_mtools_reads(const std::string &img_spec, const Tree &tree, const std::string &label) {
    std::string out;
    ASSERT_EQ(run_cmd("LC_ALL=C.UTF-8 mlabel -i " + img_spec + " -s ::", &out), 0) << out;
    EXPECT_NE(out.find("Volume label is " + label), std::string::npos) << out;
    ASSERT_EQ(run_cmd("LC_ALL=C.UTF-8 mdir -i " + img_spec + " -/ -b ::", &out), 0) << out;
    for (const auto &[path, content] : tree) {
        bool dir = path.back() == '/';
        std::string p = dir ? path.substr(0, path.size() - 1) : path;
        // The leading "::" and the trailing newline tie the match to a whole line, so "/lib/"
        // isn't found merely as part of "/lib/sub dir/".
        EXPECT_NE(out.find("::" + p + (dir ? "/" : "") + "\n"), std::string::npos) << "mdir misses " << p << "\n" << out;
        if (dir) continue;
        std::string host = tmp_path("mcopy_out");
        std::string o2;
        ASSERT_EQ(run_cmd("LC_ALL=C.UTF-8 mcopy -n -o -i " + img_spec + " " + quote("::" + p) + " " + quote(host), &o2), 0) << o2;
        EXPECT_EQ(read_host_file(host), content) << p;
        unlink(host.c_str());
    }
}

struct PeerCase {
    const char *name;
    uint32_t sectors;
    BYTE fmt;
    BYTE part;       // 1: inside a fixed partition 1 from block 1, as on the board
    BYTE want_type;
    int many;
};

TEST_F(FatPeers, OurVolumesPassFsckAndReadBackInMtools) {
    const PeerCase cases[] = {
        {"fat12", 2048, FM_ANY | FM_SFD, 0, FS_FAT12, 40},
        {"fat16", 32768, FM_ANY | FM_SFD, 0, FS_FAT16, 120},
        {"fat32", 139264, FM_FAT32 | FM_SFD, 0, FS_FAT32, 120},
        {"board257", 257, FM_ANY, 1, FS_FAT12, 8},
        {"newmbr", 16384, FM_ANY, 0, FS_FAT12, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Volume v(c.sectors);
        // The partition table must be there before formatting, which then works inside partition
        // 1. For 257 sectors the partition starts at sector 1 and has 256 sectors.
        if (c.part) write_mbr(v.disk, 1, c.sectors - 1);
        ASSERT_EQ(v.format(c.fmt, 0, 2, c.part), FR_OK);
        ASSERT_EQ(v.fs.fs_type, c.want_type);
        // Checking the fresh volume first separates formatting errors from those made by the later
        // writes.
        expect_fsck_clean(save_slice(v.disk, v.fs.volbase, v.fs.volend - v.fs.volbase, scratch(std::string(c.name) + "_fresh.img")));
        Tree tree = populate(&v.fs, c.many);
        ASSERT_FALSE(v.disk.out_of_range);
        expect_fsck_clean(save_slice(v.disk, v.fs.volbase, v.fs.volend - v.fs.volbase, scratch(std::string(c.name) + "_vol.img")));
        std::string whole = scratch(std::string(c.name) + "_disk.img");
        v.disk.save(whole);
        // mtools gets the whole disk and a byte offset, where fsck.fat got a slice. A volume that
        // starts at sector 1 is addressed as "@@512".
        expect_mtools_reads(whole + "@@" + std::to_string(v.fs.volbase * 512), tree, "TOVRA");
    }
}

TEST_F(FatPeers, WeReadWhatMkfsFatAndMtoolsWrote) {
    struct MkCase { const char *name; int fat; int kib; };
    // The last number is the size in KiB. FAT32 needs at least 65525 clusters, and 66000 KiB are
    // 132000 sectors of 512 bytes, enough for that with small clusters.
    const MkCase cases[] = {{"m12", 12, 1024}, {"m16", 16, 16384}, {"m32", 32, 66000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string img = scratch(std::string(c.name) + ".img");
        std::string out;
        ASSERT_EQ(run_cmd("mkfs.fat -C -F " + std::to_string(c.fat) + " -n PEERLABEL " + quote(img) + " " + std::to_string(c.kib), &out), 0) << out;
        Tree tree;
        std::string host = scratch("src.bin");
        auto mput = [&](const std::string &p, const std::string &data) {
            // The temporary stream is closed at the end of this statement, so the data is in the
            // host file before mcopy reads it. Opening it again truncates what the previous call
            // left.
            std::ofstream(host, std::ios::binary).write(data.data(), std::streamsize(data.size()));
            std::string o;
            ASSERT_EQ(run_cmd("LC_ALL=C.UTF-8 mcopy -i " + quote(img) + " " + quote(host) + " " + quote("::" + p), &o), 0) << o;
            tree[p] = data;
        };
        ASSERT_EQ(run_cmd("LC_ALL=C.UTF-8 mmd -i " + quote(img) + " ::/Folder ::/Folder/Nested\\ Dir", &out), 0) << out;
        mput("/README.TXT", "readme");
        mput("/Folder/A long file name.data", pattern(70000, 5));
        mput("/Folder/Nested Dir/ÄÖÜ ünicode.txt", "umlauts");
        for (int i = 0; i < 25; i++) mput("/Folder/entry number " + std::to_string(i) + ".txt", pattern(size_t(i) * 311, unsigned(i)));

        // The disk starts with no sectors, and its contents come from the loaded image.
        Volume v(0);
        ASSERT_TRUE(v.disk.load(img));
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        EXPECT_EQ(v.fs.fs_type, c.fat == 12 ? FS_FAT12 : c.fat == 16 ? FS_FAT16 : FS_FAT32);
        char label[34];
        ASSERT_EQ(f_getlabel(&v.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "PEERLABEL");
        for (const auto &[p, data] : tree) {
            std::string back;
            ASSERT_EQ(read_file(&v.fs, p, &back), FR_OK) << p;
            EXPECT_EQ(back, data) << p;
        }
        std::vector<Entry> list;
        ASSERT_EQ(list_dir(&v.fs, "/Folder", &list), FR_OK);
        // 25 numbered files, the long-named data file and the nested directory make 27. The "."
        // and ".." entries are not part of the listing.
        EXPECT_EQ(list.size(), 27u);
        // Now we change the peer's volume and it must stay clean for fsck and mtools.
        ASSERT_EQ(write_file(&v.fs, "/Folder/Nested Dir/written by us.txt", pattern(9000, 8)), FR_OK);
        tree["/Folder/Nested Dir/written by us.txt"] = pattern(9000, 8);
        ASSERT_EQ(f_unlink(&v.fs, "/README.TXT"), FR_OK);
        tree.erase("/README.TXT");
        ASSERT_EQ(f_setlabel(&v.fs, "OURS"), FR_OK);
        DWORD nfree;
        ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        v.disk.save(img);
        expect_fsck_clean(img);
        // Directories join the tree this late because the loop above reads each entry as a file.
        tree["/Folder/"] = tree["/Folder/Nested Dir/"] = "";
        expect_mtools_reads(quote(img), tree, "OURS");
    }
}

TEST_F(FatPeers, InterruptedWriteIsRepairableWithoutLosingOtherFiles) {
    for (long fail_after : {2L, 7L, 40L}) {
        SCOPED_TRACE(fail_after);
        Volume v(2048);
        ASSERT_EQ(v.format(FM_ANY | FM_SFD, 0, 2), FR_OK);
        ASSERT_EQ(f_mkdir(&v.fs, "dir"), FR_OK);
        ASSERT_EQ(write_file(&v.fs, "dir/keep one.txt", pattern(4000, 1)), FR_OK);
        ASSERT_EQ(write_file(&v.fs, "keep two.bin", pattern(30000, 2)), FR_OK);
        // Set after the files that must survive have been written, so the limit falls on the
        // victim file alone.
        v.disk.writes_left = fail_after;
        FIL f;
        FRESULT r = f_open(&v.fs, &f, "dir/victim file.bin", FA_WRITE | FA_CREATE_ALWAYS);
        // With a small limit the open itself may fail. Then nothing is written, and r already
        // holds the error expected below.
        if (r == FR_OK) {
            std::string big = pattern(200000, 3);
            UINT bw;
            for (size_t o = 0; o < big.size() && r == FR_OK; o += 4096) r = f_write(&f, big.data() + o, 4096, &bw);
            f_close(&f);
        }
        EXPECT_NE(r, FR_OK);
        std::string img = scratch("interrupted.img");
        v.disk.save(img);
        std::string out;
        int rc = run_cmd("fsck.fat -a " + quote(img), &out);
        // With -a, fsck.fat repairs the image in place and exits with 1 when it has corrected
        // errors. The run after it must find nothing left to report.
        EXPECT_TRUE(rc == 0 || rc == 1) << out;
        expect_fsck_clean(img);
        // The repaired image is loaded into a second volume, since the first still holds the state
        // from before the repair.
        Volume back(0);
        ASSERT_TRUE(back.disk.load(img));
        ASSERT_EQ(f_mount(&back.fs), FR_OK);
        std::string s;
        ASSERT_EQ(read_file(&back.fs, "dir/keep one.txt", &s), FR_OK);
        EXPECT_EQ(s, pattern(4000, 1));
        ASSERT_EQ(read_file(&back.fs, "keep two.bin", &s), FR_OK);
        EXPECT_EQ(s, pattern(30000, 2));
    }
}

}  // namespace
