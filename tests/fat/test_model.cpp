// Randomized operations against a small volume, compared after every step with an in-memory
// model of the tree; the final image must pass fsck.fat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

#include "fat_util.h"

namespace {

// Applies random operations to a FAT volume and to a tree of nodes held in memory, predicting each
// result code from the tree before the volume call and changing the tree after that call has
// succeeded. After a step without failures, a walk over the tree compares it with the directory
// listings, and file contents are compared less often. The two sides share one random generator,
// so the seed steers both the choice of operation and its arguments. When the steps are done, the
// disk is saved as an image and checked by fsck.fat.
struct Node {
    bool dir = false;
    std::string name;  // as stored (the case it was created or renamed with)
    std::string data;
    std::map<std::string, std::unique_ptr<Node>> kids;  // by case-folded name
};

// Name pool: display form and case-folded key (FAT names compare without case).
struct PoolName { const char *name, *key; };
// Some entries share a key on purpose: creating "A.TXT" where "a.txt" exists must reach the same
// file. Keys are compared byte for byte by the model, so a new entry needs its fully folded form
// written out by hand, including letters such as Ü.
const PoolName kPool[] = {
    {"a.txt", "A.TXT"}, {"A.TXT", "A.TXT"}, {"readme", "README"}, {"Long File Name.text", "LONG FILE NAME.TEXT"},
    {"long file name.TEXT", "LONG FILE NAME.TEXT"}, {"x y z", "X Y Z"}, {"ünï.txt", "ÜNÏ.TXT"}, {"ÜNÏ.TXT", "ÜNÏ.TXT"},
    {"name.with.dots.bin", "NAME.WITH.DOTS.BIN"}, {"UPPER.BIN", "UPPER.BIN"}, {"MiXeD.cAsE", "MIXED.CASE"}, {"f", "F"},
    {"Long File Number Two.text", "LONG FILE NUMBER TWO.TEXT"}, {"name.with.dots2.bin", "NAME.WITH.DOTS2.BIN"},
    {"Long File Name 3.text", "LONG FILE NAME 3.TEXT"}, {"x y z w", "X Y Z W"},
    {"Sub Dir", "SUB DIR"}, {"data", "DATA"}, {"a very long directory name indeed", "A VERY LONG DIRECTORY NAME INDEED"},
};

class Model {
  public:
    // The root must be a directory, because callers use the result of pick(true, false) without
    // checking for an empty chain.
    Model(Volume &v, unsigned seed) : v_(v), rng_(seed) { root_.dir = true; }

    void run(int steps) {
        for (int i = 0; i < steps; i++) {
            step_ = i;
            one_op();
            // A failed ASSERT in one_op() returns from that function alone, so the loop has to
            // look for failures itself. Going on would compare the volume with a model that no
            // longer matches it.
            if (testing::Test::HasFatalFailure() || testing::Test::HasNonfatalFailure()) {
                ADD_FAILURE() << "stopped at step " << i << " (" << last_ << ")";
                return;
            }
            // Names, attributes and sizes are compared after each successful step, file contents
            // at steps 0, 25, 50 and so on.
            verify(i % 25 == 0);
        }
        verify(true);
    }

  private:
    // Index 0 is the root, which has no name, so joining starts at 1 and upto is inclusive. A
    // chain of root, "data", "f" gives "/data/f" for upto 2 and an empty string for upto 0, to
    // which callers append "/" and a name.
    std::string path_of(const std::vector<Node *> &chain, size_t upto) {
        std::string p;
        for (size_t i = 1; i <= upto; i++) p += "/" + chain[i]->name;
        return p;
    }

    // Picks a random existing node; returns its chain from the root.
    std::vector<Node *> pick(bool want_dir, bool any) {
        std::vector<std::vector<Node *>> all;
        std::function<void(std::vector<Node *>)> walk = [&](std::vector<Node *> ch) {
            Node *n = ch.back();
            // With any set, want_dir is ignored and the root is a candidate too. Callers that must
            // not touch the root therefore reject chains shorter than two.
            if (any || n->dir == want_dir) all.push_back(ch);
            for (auto &[k, c] : n->kids) {
                auto c2 = ch;
                c2.push_back(c.get());
                walk(c2);
            }
        };
        walk({&root_});
        if (all.empty()) return {};
        return all[rng_() % all.size()];
    }

    size_t clusters_used() {
        size_t c = 0, csz = size_t(v_.fs.csize) * 512;
        std::function<void(Node *)> walk = [&](Node *n) {
            // An estimate, not a count read from the FAT: a directory gets one cluster plus three
            // 32-byte entries per child. With 512-byte clusters, ten children give 1 + 960 / 512 =
            // 2 clusters. File sizes are rounded up, and an empty file takes none.
            if (n->dir) c += 1 + n->kids.size() * 3 * 32 / csz;
            else c += (n->data.size() + csz - 1) / csz;
            for (auto &[k, k2] : n->kids) walk(k2.get());
        };
        walk(&root_);
        return c;
    }

    // Keeps a quarter of the clusters free, so that one_op() never has to predict a full volume.
    // The first two FAT entries stand for no cluster, hence the subtraction. With 1000 clusters of
    // 512 bytes and 700 in use, 10000 more bytes give 700 + 19 + 2 = 721, which is below 750 and
    // accepted.
    bool room_for(size_t bytes) {
        size_t total = v_.fs.n_fatent - 2, csz = size_t(v_.fs.csize) * 512;
        return clusters_used() + bytes / csz + 2 < total * 3 / 4;
    }

    // A node counts as part of its own subtree, so moving a directory directly into itself is
    // caught as well.
    bool in_subtree(Node *top, Node *n) {
        if (top == n) return true;
        for (auto &[k, c] : top->kids) if (in_subtree(c.get(), n)) return true;
        return false;
    }

    // An operation that doesn't fit the current tree returns early and counts as a step. Adding or
    // removing a random draw changes what all later steps do for the same seed.
    void one_op() {
        FATFS *fs = &v_.fs;
        int op = rng_() % 100;
        const PoolName &nm = kPool[rng_() % std::size(kPool)];
        if (op < 25) {  // create or overwrite a file
            auto d = pick(true, false);
            Node *dir = d.back();
            std::string p = path_of(d, d.size() - 1) + "/" + nm.name;
            std::string data = pattern(rng_() % 4000, rng_());
            if (!room_for(data.size())) return;
            last_ = "create " + p;
            auto it = dir->kids.find(nm.key);
            FRESULT want = (it != dir->kids.end() && it->second->dir) ? FR_DENIED : FR_OK;
            ASSERT_EQ(write_file(fs, p, data), want) << last_;
            if (want == FR_OK) {
                // Overwriting keeps the node and its stored name. Writing "A.TXT" over "a.txt"
                // changes the data, but the listing must still show "a.txt".
                if (it == dir->kids.end()) {
                    auto n = std::make_unique<Node>();
                    n->name = nm.name;
                    it = dir->kids.emplace(nm.key, std::move(n)).first;
                }
                it->second->data = data;
            }
        } else if (op < 45) {  // reopen for writing, at an offset, maybe truncate
            auto f = pick(false, false);
            if (f.empty()) return;
            Node *n = f.back();
            std::string p = path_of(f, f.size() - 1);
            // The offset can lie up to 1499 bytes past the end of the file, so writes that leave a
            // gap are covered too.
            size_t ofs = rng_() % (n->data.size() + 1500);
            std::string data = pattern(rng_() % 3000, rng_());
            if (!room_for(ofs + data.size())) return;
            bool append = rng_() % 4 == 0, trunc = rng_() % 5 == 0;
            last_ = "write " + p + " at " + std::to_string(ofs) + (append ? " append" : "") + (trunc ? " truncate" : "");
            FIL fp;
            ASSERT_EQ(f_open(fs, &fp, p.c_str(), append ? (FA_WRITE | FA_OPEN_APPEND) : (FA_READ | FA_WRITE)), FR_OK) << last_;
            if (append) ofs = n->data.size();
            ASSERT_EQ(f_lseek(&fp, FSIZE_t(ofs)), FR_OK);
            UINT bw;
            ASSERT_EQ(f_write(&fp, data.data(), UINT(data.size()), &bw), FR_OK);
            ASSERT_EQ(bw, data.size());
            // The gap is expected to read as zeros. For a 100-byte file, 50 bytes written at 300
            // first grow the model to 300, then to 350, and then replace bytes 300 to 349. With no
            // data to write, the seek alone still extends the file to the offset.
            if (n->data.size() < ofs) n->data.resize(ofs, '\0');
            if (n->data.size() < ofs + data.size()) n->data.resize(ofs + data.size());
            n->data.replace(ofs, data.size(), data);
            if (trunc) {
                size_t at = rng_() % (n->data.size() + 1);
                ASSERT_EQ(f_lseek(&fp, FSIZE_t(at)), FR_OK);
                ASSERT_EQ(f_truncate(&fp), FR_OK);
                n->data.resize(at);
            }
            ASSERT_EQ(f_close(&fp), FR_OK);
            // Compared at once, since the next full content check may be many steps away.
            check_file(p, n);
        } else if (op < 60) {  // rename / move
            auto src = pick(false, true);
            if (src.size() < 2) return;
            auto dst = pick(true, false);
            Node *moving = src.back(), *from = src[src.size() - 2], *to = dst.back();
            std::string ps = path_of(src, src.size() - 1), pd = path_of(dst, dst.size() - 1) + "/" + nm.name;
            last_ = "rename " + ps + " -> " + pd;
            std::string skey;
            // Nodes don't hold their folded key, so it is looked up by pointer.
            for (auto &[k, c] : from->kids) if (c.get() == moving) skey = k;
            auto it = to->kids.find(nm.key);
            FRESULT want = FR_OK;
            // Finding the moving node itself under the new key is no conflict: it is a rename that
            // changes at most the case. An occupied target is tested first, so it wins over a move
            // into the directory's own subtree.
            if (it != to->kids.end() && it->second.get() != moving) want = FR_EXIST;
            else if (moving->dir && in_subtree(moving, to)) want = FR_INVALID_NAME;
            ASSERT_EQ(f_rename(fs, ps.c_str(), pd.c_str()), want) << last_;
            if (want == FR_OK) {
                // The node is taken out and its old key erased before it is inserted again. When
                // only the case changes, both keys are equal, and erasing last would delete the
                // renamed node. Children move along with their owner.
                auto owned = std::move(from->kids[skey]);
                from->kids.erase(skey);
                owned->name = nm.name;
                to->kids[nm.key] = std::move(owned);
            }
        } else if (op < 72) {  // delete a file or remove a directory
            auto t = pick(false, true);
            if (t.size() < 2) return;
            Node *n = t.back(), *parent = t[t.size() - 2];
            std::string p = path_of(t, t.size() - 1);
            last_ = "unlink " + p;
            FRESULT want = (n->dir && !n->kids.empty()) ? FR_DENIED : FR_OK;
            ASSERT_EQ(f_unlink(fs, p.c_str()), want) << last_;
            if (want == FR_OK) {
                for (auto it = parent->kids.begin(); it != parent->kids.end(); ++it) {
                    if (it->second.get() == n) {
                        parent->kids.erase(it);
                        break;
                    }
                }
            }
        } else if (op < 85) {  // mkdir
            auto d = pick(true, false);
            // The chain includes the root, so a new directory is created at most three levels
            // deep. Renames can still nest directories deeper.
            if (d.size() > 3 || !room_for(4096)) return;
            Node *dir = d.back();
            std::string p = path_of(d, d.size() - 1) + "/" + nm.name;
            last_ = "mkdir " + p;
            bool exists = dir->kids.count(nm.key);
            ASSERT_EQ(f_mkdir(fs, p.c_str()), exists ? FR_EXIST : FR_OK) << last_;
            if (!exists) {
                auto n = std::make_unique<Node>();
                n->dir = true;
                n->name = nm.name;
                dir->kids.emplace(nm.key, std::move(n));
            }
        } else if (op < 95) {  // read a file back
            auto f = pick(false, false);
            if (f.empty()) return;
            last_ = "read " + path_of(f, f.size() - 1);
            check_file(path_of(f, f.size() - 1), f.back());
        } else {  // remount
            last_ = "remount";
            ASSERT_EQ(f_mount(fs), FR_OK);
        }
    }

    void check_file(const std::string &p, Node *n) {
        std::string back;
        ASSERT_EQ(read_file(&v_.fs, p, &back), FR_OK) << p;
        ASSERT_EQ(back.size(), n->data.size()) << p;
        ASSERT_TRUE(back == n->data) << p;
    }

    void verify(bool contents) {
        std::function<void(Node *, const std::string &)> walk = [&](Node *d, const std::string &p) {
            std::vector<Entry> list;
            ASSERT_EQ(list_dir(&v_.fs, p.empty() ? "/" : p, &list), FR_OK) << p;
            // Equal counts, together with finding each model name below, rule out extra entries on
            // the volume.
            ASSERT_EQ(list.size(), d->kids.size()) << "directory " << p << " after " << last_;
            std::map<std::string, const Entry *> by_name;
            for (auto &e : list) by_name[e.name] = &e;
            for (auto &[k, c] : d->kids) {
                // The lookup uses the stored name with its exact case, so a rename that changes
                // only the case is verified too.
                auto it = by_name.find(c->name);
                ASSERT_NE(it, by_name.end()) << "missing " << p << "/" << c->name << " after " << last_;
                ASSERT_EQ(bool(it->second->attr & AM_DIR), c->dir) << c->name;
                if (c->dir) {
                    walk(c.get(), p + "/" + c->name);
                } else {
                    ASSERT_EQ(it->second->size, c->data.size()) << p << "/" << c->name << " after " << last_;
                    if (contents) check_file(p + "/" + c->name, c.get());
                }
            }
        };
        walk(&root_, "");
    }

    Volume &v_;
    std::mt19937 rng_;
    Node root_;
    int step_ = 0;
    std::string last_;
};

struct ModelCase { uint32_t sectors; BYTE fmt; int steps; unsigned seed; BYTE want; };

class FatModel : public testing::TestWithParam<ModelCase> {};

TEST_P(FatModel, RandomOperationsMatchModelAndPassFsck) {
    const ModelCase &c = GetParam();
    Volume v(c.sectors);
    ASSERT_EQ(v.format(c.fmt, 0, 2), FR_OK);
    ASSERT_EQ(v.fs.fs_type, c.want);
    Model m(v, c.seed);
    m.run(c.steps);
    ASSERT_FALSE(v.disk.out_of_range);
    ASSERT_TRUE(have_tool("fsck.fat")) << "fsck.fat is missing: install dosfstools (apt-get install -y dosfstools)";
    std::string img = "/tmp/fatmodel_" + std::to_string(getpid()) + ".img";
    // FM_SFD formats without a partition table, so the volume starts at sector 0 and fsck.fat can
    // take the whole disk image.
    v.disk.save(img);
    std::string out;
    int rc = run_cmd("fsck.fat -n " + img, &out);
    unlink(img.c_str());
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("\n  "), std::string::npos) << out;  // fsck.fat indents each complaint
}

// The larger volumes run fewer steps, and the two small ones differ only in their seed.
INSTANTIATE_TEST_SUITE_P(Volumes, FatModel,
                         testing::Values(ModelCase{2048, FM_ANY | FM_SFD, 3000, 1, FS_FAT12},
                                         ModelCase{2048, FM_ANY | FM_SFD, 3000, 2, FS_FAT12},
                                         ModelCase{32768, FM_ANY | FM_SFD, 1500, 3, FS_FAT16},
                                         ModelCase{139264, FM_FAT32 | FM_SFD, 1000, 4, FS_FAT32}));

}  // namespace
