# zarnik-stdin: first\nsecond\nthird\n
# The console streams: print to sys.stdout, lines read from sys.stdin until the end.
import sys
print("x", file=sys.stdout)
n = sys.stdout.write("written\n")
print(n)
print(sys.stdin.readline().rstrip())
for line in sys.stdin:
    print("line:", line.rstrip())
print(repr(sys.stdin.read()))
