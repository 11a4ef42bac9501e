// Power cuts in the middle of filesystem operations: at every flash erase and program of
// each operation, the next boot mounts the drive, every file the operation did not touch
// reads back exactly, and fsck.fat finds the volume consistent.
#include "flash_double.h"
#include "volume_env.h"

#include "supervisor/shared/filesystem.h"
#include "ports/analog/supervisor/internal_flash.h"

#include <gtest/gtest.h>
#include <fstream>
#include <stdio.h>
#include <unistd.h>

using namespace drivetest;
using namespace flashdouble;

namespace {

const char *kPut = "def put(p, d):\n    with open(p, 'wb' if isinstance(d, bytes) else 'w') as f:\n        f.write(d)\n";

const char *kSetup = R"(
storage.remount('/', readonly=False)
os.mkdir('/keep')
put('/keep/a.txt', 'alpha' * 30)
put('/keep/c.bin', bytes(range(256)) * 120)
put('/big.bin', b'z' * 10000)
)";

// What must survive any of the operations below.
const char *kCheck = R"(
assert open('/keep/c.bin', 'rb').read() == bytes(range(256)) * 120
assert open('/code.py').read() == 'print("Hello World!")\n'
assert sorted(os.listdir('/lib')) == []
b = open('/big.bin', 'rb').read()
assert b == b'z' * 10000 or b == b'z' * 10000 + b'y' * 20000, len(b)
names = sorted(os.listdir('/keep'))
assert names in (['a.txt', 'c.bin'], ['b.txt', 'c.bin']), names
assert open('/keep/' + names[0]).read() == 'alpha' * 30
)";

struct Op {
    const char *name;
    const char *src;
};

const Op kOps[] = {
    {"new one-block file", "put('/new.txt', 'n' * 100)"},
    {"append across pages (FAT update)", "with open('/big.bin', 'ab') as f:\n    f.write(b'y' * 20000)"},
    {"directory update (rename)", "os.rename('/keep/a.txt', '/keep/b.txt')"},
    {"mkdir", "os.mkdir('/newdir')"},
};

template <typename F>
int boot(F f) {
    return run_boot([](void *a) { (*(F *)a)(); }, &f);
}

void child_run(const std::string &src) {
    if (!start(false)) {
        fprintf(stderr, "the drive does not mount (%u recoveries)\n", internal_flash_stats.recoveries);
        _exit(2);
    }
    std::string err = run(std::string(kPut) + src);
    if (!err.empty()) {
        fprintf(stderr, "%s\n", err.c_str());
        _exit(1);
    }
    stop();
}

// fsck.fat's complaints, leaving out clusters that an interrupted allocation left
// unreferenced or a file's chain longer than its recorded size: a FAT update is several
// block writes, and the format cannot make them one. Neither loses data (the file reads
// its old content; fsck.fat would give the clusters back).
std::string fsck_image() {
    std::string part = tmp_path("cut.img");
    auto d = disk_image();
    std::ofstream(part, std::ios::binary).write((const char *)d.data() + 512, d.size() - 512);
    int st;
    std::string out = shell("fsck.fat -n " + part, &st);
    unlink(part.c_str());
    if (st == 0) {
        return "";
    }
    std::string rest;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t e = out.find('\n', pos);
        std::string line = out.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        pos = e == std::string::npos ? out.size() : e + 1;
        if (line.empty() || line.rfind("fsck.fat ", 0) == 0 || line.rfind("Reclaimed ", 0) == 0
            || line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos
            || (line[0] == '/' && line.find(' ') == std::string::npos)
            || (line.rfind("  File size is ", 0) == 0 && line.find("cluster chain length is >") != std::string::npos)
            || line.rfind("  Truncating file to ", 0) == 0) {
            continue;
        }
        rest += line + "\n";
    }
    return rest.empty() ? "" : out;
}

TEST(PowerCut, AtEveryFlashOperationOfFilesystemWrites) {
    reset();
    filesystem_fattime_override = (44u << 25) | (1u << 21) | (1u << 16);
    ASSERT_EQ(0, boot([] {
        if (!start(true)) _exit(2);
        std::string err = run(std::string(kPut) + kSetup);
        if (!err.empty()) {
            fprintf(stderr, "%s\n", err.c_str());
            _exit(1);
        }
        stop();
    }));
    std::vector<uint8_t> snapshot(state().mem, state().mem + kSize);
    int cases = 0;
    for (const Op &op : kOps) {
        memcpy(state().mem, snapshot.data(), kSize);
        state().ops = 0;
        std::string src = std::string("storage.remount('/', readonly=False)\n") + op.src;
        ASSERT_EQ(0, boot([&] { child_run(src); })) << op.name;
        uint32_t n_ops = state().ops;
        ASSERT_GT(n_ops, 0u) << op.name;
        for (uint32_t k = 0; k < n_ops; k++) {
            for (CutMode mode : {CutMode::Before, CutMode::Partial}) {
                memcpy(state().mem, snapshot.data(), kSize);
                state().ops = 0;
                state().cut_at = (int32_t)k;
                state().cut_mode = (int)mode;
                ASSERT_EQ(100, boot([&] { child_run(src); })) << op.name << " op " << k;
                state().cut_at = -1;
                std::string what = std::string(op.name) + (mode == CutMode::Before ? ", cut before op " : ", cut during op ") + std::to_string(k);
                ASSERT_EQ(0, boot([&] { child_run(kCheck); })) << what;
                std::string complaint = fsck_image();
                EXPECT_EQ("", complaint) << what;
                cases++;
            }
        }
    }
    printf("[ measure  ] %d power cuts, every one mended\n", cases);
}

}  // namespace
