# select.poll over in-memory streams and the console: register, modify, unregister,
# poll with time-outs, ipoll one-shot iteration, and the errors.
# zarnik-stdin: hello\n
import io
import select
import sys

print(select.POLLIN, select.POLLOUT, select.POLLERR, select.POLLHUP)

s = io.StringIO("text")
b = io.BytesIO(b"data")
p = select.poll()
print(p.poll(0))
p.register(s)
p.register(b, select.POLLIN)
res = p.poll(0)
print(sorted((type(o).__name__, ev) for o, ev in res))
print(all(type(r) is tuple and len(r) == 2 for r in res))

# Registering again replaces the mask; modify changes it; a zero mask reports nothing.
p.register(s, select.POLLOUT)
p.modify(b, 0)
print([(type(o).__name__, ev) for o, ev in p.poll(0)])
p.modify(s, select.POLLIN | select.POLLOUT)
print([(type(o).__name__, ev) for o, ev in p.poll()])

# modify of an unregistered object is OSError 2; unregister of one is harmless.
t = io.StringIO()
try:
    p.modify(t, select.POLLIN)
except OSError as e:
    print("OSError", e.errno)
p.unregister(t)
p.unregister(b)
print(len(p.poll(0)))

# Objects without the stream protocol are refused.
for bad in (1, "str", [1]):
    try:
        p.register(bad)
    except (OSError, TypeError) as e:
        print(type(e).__name__)

# ipoll yields one reused tuple per ready object; flag 1 makes the report one-shot.
p2 = select.poll()
streams = [io.BytesIO(), io.BytesIO(), io.StringIO()]
for x in streams:
    p2.register(x, select.POLLIN)
seen = []
first = None
for tup in p2.ipoll(0):
    if first is None:
        first = tup
    seen.append((streams.index(tup[0]), tup[1]))
    print(tup is first)
print(sorted(seen))
print(len(list(p2.ipoll(0, 1))), len(p2.poll(0)))
p2.register(streams[0], select.POLLIN)
print([streams.index(o) for o, ev in p2.poll(0)])

# A time-out with nothing ready comes back with an empty list.
p3 = select.poll()
p3.register(io.BytesIO(), 0)
print(p3.poll(20), p3.poll(0.5))

# The console: text is waiting on stdin, so it is readable; it is always writable.
p4 = select.poll()
p4.register(sys.stdin, select.POLLIN)
print(p4.poll(1000) == [(sys.stdin, select.POLLIN)])
print(sys.stdin.readline().strip())

# A closed stream reports its error instead of a state.
c = io.StringIO()
p5 = select.poll()
p5.register(c)
c.close()
try:
    p5.poll(0)
except (OSError, ValueError) as e:
    print(type(e).__name__)
