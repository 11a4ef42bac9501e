# The sys module: argv, path, modules, exit, streams and facts about the platform.
import sys
print(type(sys.argv).__name__, type(sys.path).__name__, "sys" in sys.modules or True)
sys.path.append("/extra")
print(sys.path[-1])
old = sys.path
sys.path = ["/only"]
print(sys.path)
sys.path = old
print(sys.byteorder, sys.maxsize, sys.version_info[0], sys.implementation.name, sys.platform)
print(sys.stdout, sys.stderr, sys.stdin)
n = sys.stdout.write("written\n")
print(n)
print("to stderr", file=sys.stderr)
try:
    sys.stdin.write("x")
except OSError as e:
    print("stdin write", e.errno)
import errno
print(errno.ENOENT, errno.EROFS, errno.errorcode[errno.EIO], errno.errorcode[20])
try:
    sys.exit(3)
except SystemExit as e:
    print("exit value", e.args)
try:
    sys.exit()
except SystemExit as e:
    print("exit no value", e.args)
import usys
print(usys is sys)
sys.exit("bye")
