# File operations of the os module on the host's files.
import os
base = "_os_test_dir"
try:
    for name in os.listdir(base):
        os.remove(base + "/" + name)
    os.rmdir(base)
except OSError:
    pass
os.mkdir(base)
with open(base + "/a.txt", "w") as f:
    f.write("hello")
print(os.listdir(base), os.stat(base + "/a.txt")[6], os.stat(base)[0] == 0x4000, os.stat(base + "/a.txt")[0] == 0x8000)
os.rename(base + "/a.txt", base + "/b.txt")
print(sorted(os.listdir(base)), os.sep, len(os.urandom(8)), os.getenv("NOPE", "dflt"))
for call in [lambda: os.remove(base + "/missing"), lambda: os.mkdir(base), lambda: os.remove(base)]:
    try:
        call()
    except OSError as e:
        print("OSError", e.args[0])
cwd = os.getcwd()
os.chdir(base)
print(os.listdir(), os.getcwd() != cwd)
os.chdir(cwd)
os.unlink(base + "/b.txt")
os.rmdir(base)
print(base in os.listdir(), os.uname()[0])
