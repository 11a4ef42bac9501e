// The internal drive seen from Python (VfsFat, storage, os) and from real FAT tools.
#include "flash_double.h"
#include "volume_env.h"

#include "ports/analog/supervisor/internal_flash.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"

#include <gtest/gtest.h>
#include <fstream>
#include <random>

using namespace drivetest;

namespace {

// Gives each test a freshly reset flash double, a fixed clock and a started drive, and stops the
// drive afterwards. Tests drive it by handing Python source to run(), which returns the error
// text, so an empty string means success; PY_OK wraps that check. Tests that look at the raw
// volume call stop() first, then take a disk image for the host's FAT tools or load one that those
// tools made. They start the drive again before they end, because TearDown stops it once more.
class Volume : public ::testing::Test {
  protected:
    void SetUp() override {
        flashdouble::reset();
        // Set before start(), because the default files are stamped while the volume is being
        // created: OsOperations expects 1710406800 on /code.py. Minutes and seconds stay zero in
        // the low bits.
        filesystem_fattime_override = (44u << 25) | (3u << 21) | (14u << 16) | (9u << 11);   // 2024-03-14 09:00
        // A fatal failure here makes gtest skip the test body, so no test runs against a drive
        // that did not mount. TearDown still runs.
        ASSERT_TRUE(start());
    }
    void TearDown() override { stop(); }
};

// put() writes a whole file and closes it (files are closed by the collector otherwise).
#define PY_OK(src) EXPECT_EQ("", run(std::string("def put(p, d):\n    with open(p, 'wb' if isinstance(d, bytes) else 'w') as f:\n        f.write(d)\n") + src))

TEST_F(Volume, FirstBootCreatesTheDefaultVolumeOnce) {
    PY_OK(R"(
names = sorted(os.listdir('/'))
assert names == ['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'code.py', 'lib', 'settings.toml'], names
assert os.listdir('/.fseventsd') == ['no_log']
assert os.listdir('/lib') == []
for f in ['/.fseventsd/no_log', '/.metadata_never_index', '/.Trashes', '/.Trash-1000', '/settings.toml']:
    assert os.stat(f)[0] == 0x8000 and os.stat(f)[6] == 0, f
assert open('/code.py', 'rb').read() == b'print("Hello World!")\n'
assert storage.getmount('/').label == 'TOVRA'
)");
    // Both the image and the operation count are taken before stop(), so the comparisons below
    // also catch a write made while stopping, not just one made by the second start.
    auto img = disk_image();
    uint32_t ops = flashdouble::state().ops;
    stop();
    // Creation is allowed here on purpose: the existing volume has to be recognised, not made
    // again.
    ASSERT_TRUE(start(true));
    // The count catches what the image comparison cannot: rewriting a page with the same bytes
    // leaves the image equal but still costs flash operations.
    EXPECT_EQ(ops, flashdouble::state().ops) << "a second boot wrote the drive";
    EXPECT_EQ(img, disk_image());
    // In safe mode (no creation) a blank drive stays blank and the start fails.
    stop();
    flashdouble::reset();
    // The argument false forbids creating a volume. The erased flash holds none, so the start must
    // fail, and the zero count below shows that it gave up without touching the flash.
    EXPECT_FALSE(start(false));
    EXPECT_EQ(0u, flashdouble::state().ops);
}

// Follows one drive through its states of ownership. The two filesystem_is_writable_by_ calls are
// checked after each change, since normally one side may write at a time and a remount must move
// both answers together.
TEST_F(Volume, WriteProtectionBetweenPythonAndTheHost) {
    fs_user_mount_t *vfs = filesystem_tovra();
    ASSERT_NE(nullptr, vfs);
    EXPECT_TRUE(filesystem_is_writable_by_usb(vfs));
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
    // Error 30 is EROFS. Every kind of change is tried (create, append, mkdir, remove, rename),
    // because each takes its own way into the filesystem. After the remount the same kind of write
    // has to succeed.
    PY_OK(R"(
def errno_of(f):
    try:
        f()
    except OSError as e:
        return e.args[0]
    return None
assert errno_of(lambda: open('/x.txt', 'w')) == 30
assert errno_of(lambda: open('/code.py', 'a')) == 30
assert errno_of(lambda: os.mkdir('/d')) == 30
assert errno_of(lambda: os.remove('/code.py')) == 30
assert errno_of(lambda: os.rename('/code.py', '/c.py')) == 30
assert storage.getmount('/').readonly
open('/code.py').read()   # reading is fine
storage.remount('/', readonly=False)
assert not storage.getmount('/').readonly
with open('/x.txt', 'w') as f:
    f.write('hi')
assert open('/x.txt').read() == 'hi'
)");
    EXPECT_FALSE(filesystem_is_writable_by_usb(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    // While the host holds the drive, remount is refused and nothing changes.
    ASSERT_TRUE(blockdev_lock(vfs));
    // Uses run() and not PY_OK because the error is the expected result and its text is examined.
    // The host's hold on the drive is played by blockdev_lock().
    EXPECT_NE(std::string::npos, run("storage.remount('/', readonly=True)").find("Cannot remount path when visible via USB."));
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    // The lock has to go before the next remount, which would otherwise be refused in the same
    // way.
    blockdev_unlock(vfs);
    // Both sides at the user's risk.
    PY_OK("storage.remount('/', readonly=True, disable_concurrent_write_protection=True)");
    // This is the one state in the test where both answers are true: readonly=True gives the host
    // the right to write, and the extra argument keeps Python's.
    EXPECT_TRUE(filesystem_is_writable_by_usb(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    // The supervisor's own writes pass in any case.
    PY_OK("storage.remount('/', readonly=True)");
    // Python is read-only again at this point, so the put() below can pass only because of this
    // flag.
    filesystem_set_ignore_write_protection(vfs, true);
    PY_OK("put('/boot_out.txt', 'x')");
    // Hiding the drive from the host makes it Python's.
    filesystem_set_ignore_write_protection(vfs, false);
    // The ignore flag is cleared first, so that opening /y for writing depends on the hidden drive
    // alone. Once the drive is shown again, the earlier readonly=True counts again, as the two
    // checks below confirm.
    PY_OK("storage.disable_usb_drive()\nopen('/y', 'w').close()\nstorage.enable_usb_drive()");
    EXPECT_TRUE(filesystem_is_writable_by_usb(vfs));
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
}

TEST_F(Volume, FilesAndModes) {
    // raises() hands back the exception so that its arguments can be checked. The bad modes cover
    // doubled, conflicting and unknown letters and the empty string. In /t.txt the two lines make
    // 12 bytes and the appended '3' makes 13, so seeking to the end gives 13, and one step back
    // reads the '3'. Errors 17 and 2 are EEXIST and ENOENT, the latter with the path as second
    // argument. Closing twice is allowed, reading after closing is not.
    PY_OK(R"(
storage.remount('/', readonly=False)
def raises(f, exc):
    try:
        f()
    except exc as e:
        return e
    raise AssertionError('no ' + exc.__name__)
for m in ['rw', 'wa', 'rb+t', 'bt', 'r++', 'q', '', 'rbb']:
    e = raises(lambda: open('/code.py', m), ValueError)
    assert 'mode' in str(e), (m, str(e))
with open('/t.txt', 'w') as f:
    assert type(f).__name__ == 'TextIOWrapper'
    assert repr(f).startswith('<io.TextIOWrapper ')
    f.write('line1\nline2\n')
with open('/t.txt', 'rb') as f:
    assert type(f).__name__ == 'FileIO'
    assert f.read() == b'line1\nline2\n'
assert open('/t.txt').readlines() == ['line1\n', 'line2\n']
with open('/t.txt', 'a') as f:
    f.write('3')
with open('/t.txt', 'r+') as f:
    f.seek(2)
    f.write('N')
    assert f.seek(0, 2) == 13 and f.tell() == 13
    f.seek(-1, 1)
    assert f.read() == '3'
assert open('/t.txt').read() == 'liNe1\nline2\n3'
e = raises(lambda: open('/t.txt', 'x'), OSError)
assert e.args[0] == 17
e = raises(lambda: open('/missing/t.txt'), OSError)
assert e.args == (2, '/missing/t.txt'), e.args
f = open('/t.txt')
f.close()
f.close()
raises(lambda: f.read(), OSError)
# A long file, read back with seeks through the cluster map.
data = bytes(range(256)) * 200
with open('/big.bin', 'wb') as f:
    assert f.write(data) == len(data)
with open('/big.bin', 'rb') as f:
    f.seek(40000)
    assert f.read(10) == data[40000:40010]
    f.seek(100)
    assert f.read(3) == data[100:103]
# Dropped without closing: the finaliser closes it.
g = open('/drop.txt', 'w')
g.write('kept')
g = None
import gc
gc.collect()
assert open('/drop.txt').read() == 'kept'
)");
}

TEST_F(Volume, FullVolumeReportsNoSpace) {
    // Block size times free blocks gives the free bytes, and asking for 4096 more must overrun
    // them whatever the cluster size. Error 28 is ENOSPC; it may come from the write or from the
    // close, as both are inside the try. The last check shows that the write used up every free
    // block before it failed.
    PY_OK(R"(
storage.remount('/', readonly=False)
free = os.statvfs('/')[0] * os.statvfs('/')[3]
try:
    with open('/fill.bin', 'wb') as f:
        f.write(b'\xaa' * (free + 4096))
    raise AssertionError('no error')
except OSError as e:
    assert e.args[0] == 28, e.args
assert os.statvfs('/')[3] == 0
)");
}

TEST_F(Volume, OsOperations) {
    // The expected numbers are errno values: 2 ENOENT, 13 EACCES, 17 EEXIST, 20 ENOTDIR, 21
    // EISDIR. From /lib, 'sub/../..' goes down to /lib/sub and up twice, so it ends at the root.
    // The size 22 is the default code.py with its newline. The root has no directory entry to take
    // a time from: os.stat gives zeros, while the volume's own stat gives 946684800, the start of
    // 2000.
    PY_OK(R"(
storage.remount('/', readonly=False)
def errno_of(f):
    try:
        f()
    except OSError as e:
        return e.args[0]
    return None
assert list(os.__dict__) == ['__name__', 'uname', 'chdir', 'getcwd', 'getenv', 'listdir', 'mkdir', 'remove', 'rename', 'rmdir', 'stat', 'statvfs', 'unlink', 'utime', 'sync', 'urandom', 'sep'], list(os.__dict__)
assert list(storage.__dict__) == ['__name__', 'mount', 'umount', 'remount', 'getmount', 'erase_filesystem', 'disable_usb_drive', 'enable_usb_drive', 'unsafe_disable_usb_drive', 'VfsFat'], list(storage.__dict__)
assert os.sep == '/'
assert os.getcwd() == '/'
os.chdir('lib')
assert os.getcwd() == '/lib'
put('inlib.py', 'x = 1')
assert os.listdir() == ['inlib.py']
assert os.listdir('/lib') == ['inlib.py']
os.mkdir('sub')
os.chdir('sub/../..')
assert os.getcwd() == '/'
assert 'inlib.py' in os.listdir('/lib/')
os.chdir('/')
assert errno_of(lambda: os.mkdir('/')) == 17
assert errno_of(lambda: os.mkdir('/lib')) == 17
assert errno_of(lambda: os.remove('/lib')) == 21
assert errno_of(lambda: os.rmdir('/code.py')) == 20
assert errno_of(lambda: os.rmdir('/lib')) == 13    # not empty
assert errno_of(lambda: os.stat('/nope')) == 2
st = os.stat('/')
assert st == (0x4000, 0, 0, 0, 0, 0, 0, 0, 0, 0), st
assert storage.getmount('/').stat('')[0] == 0x4000
assert storage.getmount('/').stat('')[7] == 946684800
st = os.stat('/code.py')
assert st[0] == 0x8000 and st[6] == 22
assert st[7] == st[8] == st[9] == 1710406800, st   # 2024-03-14 09:00:00
# rename over an existing file replaces it; over a directory it fails
put('/a.txt', 'A')
put('/b.txt', 'B')
os.rename('/a.txt', '/b.txt')
assert open('/b.txt').read() == 'A' and errno_of(lambda: os.stat('/a.txt')) == 2
assert errno_of(lambda: os.rename('/b.txt', '/lib')) == 21
os.utime('/b.txt', (1000000000, 1000000000))
assert os.stat('/b.txt')[7] == 1000000000
try:
    os.utime('/b.txt', 5)
    raise AssertionError
except TypeError:
    pass
os.unlink('/b.txt')
os.rmdir('/lib/sub')
sv = os.statvfs('/')
assert sv[0] == sv[1] and sv[0] % 512 == 0 and sv[2] * sv[0] <= 128 * 1024 and sv[3] == sv[4] and sv[9] == 255, sv
assert len(os.urandom(8)) == 8
assert os.getenv('NOPE', 7) == 7
u = os.uname()
assert u[0] == 'max32690' and u[4] == 'MAX32690 EvKit with max32690'
os.sync()
fs = storage.getmount('/')
fs.label = 'NEWLABEL'
assert fs.label == 'NEWLABEL'
assert [n for n, t, i, s in fs.ilistdir('/lib')] == ['inlib.py']
assert list(fs.ilistdir(b'/lib'))[0][:2] == (b'inlib.py', 0x8000)
# a long name
put('/A rather long file name.text', 'long')
assert 'A rather long file name.text' in os.listdir('/')
)");
}

// A RAM block device in Python, mounted beside the internal drive.
const char *kRamDisk = R"(
class RamDisk:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512
)";

TEST_F(Volume, SecondVolumeAndTheMountTable) {
    // The 256 blocks make a 128 KiB disk of zeros, so mounting it before mkfs fails with 19,
    // ENODEV. The mount point must exist as a directory on the internal drive, and mounting over
    // the root, inside another volume, or renaming across volumes gives 1, EPERM. While /sd is
    // mounted its paths lead to the RAM disk; after umount the empty internal directory shows
    // again. umount takes either the path or the volume object.
    PY_OK(std::string(kRamDisk) + R"(
storage.remount('/', readonly=False)
def errno_of(f):
    try:
        f()
    except OSError as e:
        return e.args[0]
    return None
bd = RamDisk(256)
try:
    storage.VfsFat(bd).mount(False, False)
    raise AssertionError
except OSError as e:
    assert e.args[0] == 19
storage.VfsFat.mkfs(bd)
vfs = storage.VfsFat(bd)
try:
    storage.mount(vfs, '/sd')
    raise AssertionError
except RuntimeError as e:
    assert str(e) == 'Mount point directory missing'
try:
    storage.mount(bd, '/sd')
    raise AssertionError
except TypeError as e:
    assert 'filesystem' in str(e)
assert errno_of(lambda: storage.mount(vfs, '/')) == 1
os.mkdir('/sd')
storage.mount(vfs, '/sd')
assert storage.getmount('/sd') is vfs
os.mkdir('/sd/x')
assert errno_of(lambda: storage.mount(storage.VfsFat(bd), '/sd/x')) == 1
os.rmdir('/sd/x')
put('/sd/on_sd.txt', 'sd')
assert os.listdir('/sd') == ['on_sd.txt']
assert errno_of(lambda: os.mkdir('/sd')) == 17
assert errno_of(lambda: os.rename('/sd/on_sd.txt', '/moved.txt')) == 1
os.chdir('/sd')
assert os.listdir() == ['on_sd.txt'] and open('on_sd.txt').read() == 'sd'
os.chdir('/')
storage.umount('/sd')
assert errno_of(lambda: storage.umount('/sd')) == 22
assert errno_of(lambda: storage.getmount('/sd')) == 22
assert os.listdir('/sd') == []
# read-only for Python: the volume refuses writes through its disk status too
storage.mount(vfs, '/sd', readonly=True)
assert errno_of(lambda: open('/sd/n.txt', 'w')) == 30
storage.umount(vfs)
)");
}

// Dumps the disk as the host sees it and checks it with fsck.fat and mtools.
struct Peers {
    // img is the whole disk, for mtools, which is told to skip the first 512 bytes; part leaves
    // them out, because fsck.fat expects the volume to begin at the start of its file.
    std::string img, part;
    // The files are a snapshot taken here, so stop the drive before constructing this; later
    // writes do not show. Each stream is a temporary that closes at the end of its statement, so
    // the data is complete before a tool opens it.
    Peers() : img(tmp_path("disk.img")), part(tmp_path("part.img")) {
        auto d = disk_image();
        std::ofstream(img, std::ios::binary).write((const char *)d.data(), d.size());
        std::ofstream(part, std::ios::binary).write((const char *)d.data() + 512, d.size() - 512);
    }
    // Runs also when an ASSERT returns early from the test, so the images do not stay behind.
    ~Peers() {
        unlink(img.c_str());
        unlink(part.c_str());
    }
    // args goes into a shell command unchanged, so callers must put quotes around paths with
    // spaces. The exit status is not passed on: a failing tool shows only through its output. The
    // prefix :: in a path means the image given with -i.
    std::string m(const std::string &tool, const std::string &args) {
        return shell("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + tool + " -i " + img + "@@512 " + args);
    }
};

TEST_F(Volume, RealPeersReadWhatPythonWrote) {
    PY_OK(R"(
storage.remount('/', readonly=False)
storage.getmount('/').label = 'MYDRIVE'
os.mkdir('/data')
os.mkdir('/data/deep')
put('/data/deep/A long name with spaces.txt', 'spaces' * 100)
put('/data/n.bin', bytes(range(256)) * 37)
put('/lib/mod.py', 'VALUE = 42\n')
os.remove('/.Trashes')
result = repr(sorted((n, os.stat('/data/' + n)[6]) for n in os.listdir('/data')))
)");
    // The image must be taken from a drive at rest, after everything Python wrote has reached the
    // flash.
    stop();
    Peers p;
    int st;
    std::string out = shell("fsck.fat -n " + p.part, &st);
    EXPECT_EQ(0, st) << out;
    EXPECT_EQ(std::string::npos, out.find("differences")) << out;
    EXPECT_NE(std::string::npos, p.m("mlabel", "-s ::").find("MYDRIVE"));
    // Expects 37 * 256 = 9472 bytes. Counting with wc keeps the binary content out of the
    // comparison, and stoi ignores the blanks and newline around the number.
    EXPECT_EQ(std::string(37 * 256, '\0').size(), (size_t)std::stoi(shell("MTOOLS_SKIP_CHECK=1 mdir -i " + p.img + "@@512 -b ::/data/n.bin >/dev/null; MTOOLS_SKIP_CHECK=1 mtype -i " + p.img + "@@512 ::/data/n.bin | wc -c")));
    std::string spaces = p.m("mtype", "'::/data/deep/A long name with spaces.txt'");
    std::string want;
    for (int i = 0; i < 100; i++) want += "spaces";
    EXPECT_EQ(want, spaces);
    EXPECT_EQ("VALUE = 42\n", p.m("mtype", "::/lib/mod.py"));
    std::string listing = p.m("mdir", "-b -/ ::");
    // Checks that the removal is visible to others. The remaining .Trash-1000 does not match this
    // text, and finding code.py below proves that the listing is not simply empty.
    EXPECT_EQ(std::string::npos, listing.find(".Trashes")) << listing;
    EXPECT_NE(std::string::npos, listing.find("::/code.py")) << listing;
    start();
}

TEST_F(Volume, ImagesMadeByPeersReadOnTheBoard) {
    // The flash contents are about to be replaced, which must not happen beneath a mounted volume.
    stop();
    std::string part = tmp_path("mk.img"), src = tmp_path("src");
    shell("rm -rf " + src + " && mkdir -p " + src + "/pkg");
    std::ofstream(src + "/Ein sehr langer Dateiname.py") << "print('long')\n";
    std::ofstream(src + "/pkg/__init__.py") << "X = 'pkg'\n";
    {
        // The inner block closes the file before mcopy reads it. The cast keeps the low 8 bits,
        // the same as (i * 7) & 255 in the Python check: for i = 997, 6979 becomes 67.
        std::ofstream f(src + "/pkg/blob.bin", std::ios::binary);
        for (int i = 0; i < 20000; i++) f.put((char)(i * 7));
    }
    int st;
    // mkfs.fat -C creates the image itself and refuses an existing file, hence the rm. The size
    // 128 is in KiB. The commands are joined with &&, so st reports a failure of any of them.
    std::string out = shell("rm -f " + part + " && mkfs.fat -C -F 12 -n PEERDISK " + part + " 128 && MTOOLS_SKIP_CHECK=1 mcopy -s -i " + part + " " + src + "/* ::", &st);
    ASSERT_EQ(0, st) << out;
    std::ifstream in(part, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(128u * 1024, data.size());
    // Takes the bare volume as mkfs.fat made it, without the 512 bytes that precede it in
    // disk_image().
    load_partition(data);
    // With creation forbidden, a volume the drive cannot read makes the start fail instead of
    // being replaced by a default one.
    ASSERT_TRUE(start(false));
    PY_OK(R"(
names = sorted(os.listdir('/'))
assert names == ['Ein sehr langer Dateiname.py', 'pkg'], names
assert open('/Ein sehr langer Dateiname.py').read() == "print('long')\n"
assert sorted(os.listdir('/pkg')) == ['__init__.py', 'blob.bin']
b = open('/pkg/blob.bin', 'rb').read()
assert len(b) == 20000 and all(b[i] == (i * 7) & 255 for i in range(0, 20000, 997))
assert storage.getmount('/').label == 'PEERDISK'
)");
    shell("rm -rf " + src + " " + part);
}

// Random operations against an in-memory model, with remounts, then the peers.
TEST_F(Volume, RandomizedAgainstAModel) {
    // The fixed seed makes a failure repeatable. Numbers 0 to 2 write, 3 removes, 4 renames, 5
    // makes a directory, 6 removes one, 7 remounts. A write starts at most at the old end, so it
    // never leaves a gap, and the model splices the data in the same way. Number 6 takes the
    // newest directory: a subdirectory would be newer still, so it holds only files and os.remove
    // is enough. check() asks for a subset of names because the default files are not in the
    // model.
    PY_OK(R"(
import random
random.seed(1234)
storage.remount('/', readonly=False)
model = {}          # path -> bytes, or None for a directory
dirs = ['/']
def check():
    for path, v in model.items():
        if v is None:
            assert os.stat(path)[0] == 0x4000, path
        else:
            assert open(path, 'rb').read() == v, path
    for d in dirs:
        names = set(os.listdir(d))
        want = set(p[len(d.rstrip('/')) + 1:] for p in model if p.rsplit('/', 1)[0] == d.rstrip('/') and p != d)
        assert want <= names, (d, want, names)
for step in range(300):
    op = random.randrange(8)
    d = random.choice(dirs)
    name = d.rstrip('/') + '/' + random.choice(['f', 'g', 'a long name ', 'x.py']) + str(random.randrange(6))
    if op <= 2:
        if model.get(name, b'') is None:
            continue
        old = model.get(name, b'')
        off = random.randrange(len(old) + 1)
        data = bytes(random.randrange(256) for _ in range(random.choice([1, 100, 600, 3000])))
        with open(name, 'r+b' if name in model else 'wb') as f:
            f.seek(off)
            f.write(data)
        model[name] = old[:off] + data + old[off + len(data):]
    elif op == 3 and name in model and model[name] is not None:
        os.remove(name)
        del model[name]
    elif op == 4 and name in model and model[name] is not None:
        new = d.rstrip('/') + '/r' + str(random.randrange(4))
        if model.get(new, b'') is None:
            continue
        os.rename(name, new)
        model[new] = model.pop(name)
    elif op == 5 and name not in model and len(dirs) < 6:
        os.mkdir(name)
        model[name] = None
        dirs.append(name)
    elif op == 6 and len(dirs) > 1:
        e = dirs[-1]
        for p in [p for p in model if p.startswith(e + '/')]:
            os.remove(p)
            del model[p]
        os.rmdir(e)
        del model[e]
        dirs.pop()
    elif op == 7:
        storage.remount('/', readonly=True)
        storage.remount('/', readonly=False)
    if step % 50 == 0:
        check()
check()
result = '\n'.join('%s\t%d' % (k, len(v) if v is not None else -1) for k, v in sorted(model.items()))
)");
    // "pass" assigns nothing, so this fetches the text that the script above left in result. It
    // has one line per path: a tab, then the size, or -1 for a directory.
    std::string model = result_of("pass");
    stop();
    Peers p;
    int st;
    std::string out = shell("fsck.fat -n " + p.part, &st);
    EXPECT_EQ(0, st) << out;
    // mtools sees every file of the model with its size, every directory as one.
    std::string listing = p.m("mdir", "-/ -b -a ::");
    size_t pos = 0;
    int entries = 0;
    while (pos < model.size()) {
        size_t e = model.find('\n', pos);
        // The lines were joined with newlines, so the last one has none; there find() gives npos
        // and the rest of the string is taken.
        std::string line = model.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        pos = e == std::string::npos ? model.size() : e + 1;
        size_t tab = line.find('\t');
        ASSERT_NE(std::string::npos, tab) << model;
        std::string path = line.substr(0, tab);
        long size = std::stol(line.substr(tab + 1));
        if (size < 0) {
            // mdir -b ends a directory with a slash. Matching from :: to the newline makes sure
            // that the whole path is compared, not the beginning of a longer one.
            EXPECT_NE(std::string::npos, listing.find("::" + path + "/\n")) << path;
        } else {
            // Only the size is compared here, since check() already compared the contents through
            // Python. The quotes are needed for names such as 'a long name 3'.
            EXPECT_EQ((size_t)size, p.m("mtype", "'::" + path + "'").size()) << path;
        }
        entries++;
    }
    // With an empty model the loop would check nothing and the test would pass, so a minimum
    // number of entries is required.
    EXPECT_GT(entries, 10);
    start(false);
}

// Quality figures: page erases per file size, host time to write and read back 64 KiB,
// RAM of the drive.
TEST_F(Volume, Measurements) {
    run("storage.remount('/', readonly=False)");
    for (int kib : {1, 16, 64}) {
        // Cleared for each size, so the printed counts belong to one file and leave out the
        // remount and the earlier files.
        internal_flash_stats = {};
        // The doubled backslash leaves the escape for Python to decode. The with statement closes
        // the file inside the timed part, so the write time includes what closing has to write.
        std::string src = "with open('/m" + std::to_string(kib) + ".bin', 'wb') as f:\n    f.write(b'\\x5a' * " + std::to_string(kib * 1024) + ")\n";
        auto t0 = std::chrono::steady_clock::now();
        PY_OK(src);
        auto t1 = std::chrono::steady_clock::now();
        std::string rd = "assert len(open('/m" + std::to_string(kib) + ".bin', 'rb').read()) == " + std::to_string(kib * 1024);
        PY_OK(rd);
        auto t2 = std::chrono::steady_clock::now();
        // The figures are printed and not compared with limits; this test fails only if a script
        // fails. The times include compiling and running the Python source.
        printf("[ measure  ] %2d KiB file: %u drive page erases, %u journal erases, %u unchanged pages skipped; host write %.1f ms, read %.1f ms\n",
            kib, internal_flash_stats.drive_erases, internal_flash_stats.journal_erases, internal_flash_stats.skipped_rewrites,
            std::chrono::duration<double, std::milli>(t1 - t0).count(), std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    // The sizeof values are those of the build that runs the test, so pointers count with its
    // width.
    printf("[ measure  ] drive RAM: page buffer %u bytes, volume object %zu bytes (FAT state %zu), file object %zu bytes\n",
        TOVRA_INTERNAL_FLASH_PAGE_SIZE, sizeof(fs_user_mount_t), sizeof(FATFS), sizeof(FIL) + 8);
}

}  // namespace

namespace {

// import and open() on the board resolve through the mount table.
TEST_F(Volume, ImportAndOpenThroughTheVolumes) {
    // sys.path is cleared so that modules can come only from the directories listed here. One
    // module, one package and one module on the mounted RAM disk are imported, and a missing name
    // must end in ImportError after the whole path was searched. The with block closes the file on
    // /sd before the volume is unmounted.
    PY_OK(std::string(kRamDisk) + R"(
storage.remount('/', readonly=False)
put('/lib/drivemod.py', 'VALUE = 42\n')
os.mkdir('/lib/pkg')
put('/lib/pkg/__init__.py', 'NAME = "pkg"\n')
import sys
sys.path.clear()
sys.path.extend(['', '/', '/lib'])
import drivemod
assert drivemod.VALUE == 42
import pkg
assert pkg.NAME == 'pkg'
bd = RamDisk(200)
storage.VfsFat.mkfs(bd)
os.mkdir('/sd')
storage.mount(storage.VfsFat(bd), '/sd')
put('/sd/onsd.py', 'WHERE = "sd"\n')
sys.path.append('/sd')
import onsd
assert onsd.WHERE == 'sd'
try:
    import nowhere
    raise AssertionError
except ImportError:
    pass
import builtins
with builtins.open('/sd/onsd.py') as f:
    assert f.read() == 'WHERE = "sd"\n'
storage.umount('/sd')
)");
}

}  // namespace

namespace {

TEST_F(Volume, SettingsAndErase) {
    // getenv reads the settings.toml just written: quotes are removed, a bare value loses its
    // trailing blanks, and keys below a [table] line are not found, so HIDDEN gives the default
    // 'd'. Without a default a missing key gives None. For erase_filesystem only the refusal of
    // extended=True is checked, so the volume stays as it is.
    PY_OK(R"(
storage.remount('/', readonly=False)
put('/settings.toml', 'TOVRA_X = "quoted value"\nPLAIN = two words   \n[table]\nHIDDEN = 1\n')
assert os.getenv('TOVRA_X') == 'quoted value'
assert os.getenv('PLAIN') == 'two words'
assert os.getenv('HIDDEN', 'd') == 'd'
assert os.getenv('MISSING') is None
try:
    os.getenv(5)
    raise AssertionError
except TypeError:
    pass
try:
    storage.erase_filesystem(extended=True)
    raise AssertionError
except NotImplementedError as e:
    assert str(e) == 'extended=True', str(e)
)");
}

}  // namespace
