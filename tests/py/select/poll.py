# select.poll over the console streams: register, modify, unregister, poll with
# time-outs, ipoll one-shot iteration, and the errors. In-memory files have no readiness:
# they register, but their control operation refuses the poll request (OSError 22).
# zarnik-stdin: hello\n
import io
import select
import sys

print(select.POLLIN, select.POLLOUT, select.POLLERR, select.POLLHUP)
out, inp = sys.stdout, sys.stdin
p = select.poll()
print(p.poll(0))
p.register(out)
res = p.poll(0)
print([(o is out, ev) for o, ev in res])
print(all(type(r) is tuple and len(r) == 2 for r in res))

# Registering again replaces the mask; modify changes it; a zero mask reports nothing.
p.register(out, select.POLLERR)
print(p.poll(0))
p.modify(out, 0)
print(p.poll(0))
p.modify(out, select.POLLOUT)
print([(o is out, ev) for o, ev in p.poll()])

# modify of an unregistered object is OSError 2; unregister of one is harmless.
t = io.StringIO()
try:
    p.modify(t, select.POLLIN)
except OSError as e:
    print("OSError", e.errno)
p.unregister(t)
p.unregister(out)
print(len(p.poll(0)))

# Objects without the stream protocol are refused with the stream error.
for bad in (1, "str", [1]):
    try:
        p.register(bad)
    except OSError as e:
        print(type(e).__name__, e)

# In-memory files register but cannot be polled.
for mem in (io.StringIO("text"), io.BytesIO(b"data")):
    pm = select.poll()
    pm.register(mem, select.POLLIN)
    try:
        pm.poll(0)
    except OSError as e:
        print(type(mem).__name__, "OSError", e.errno)

# ipoll yields one reused tuple per ready object; flag 1 makes the report one-shot.
p2 = select.poll()
p2.register(out, select.POLLOUT)
seen = []
first = None
for tup in p2.ipoll(0):
    if first is None:
        first = tup
    seen.append((tup[0] is out, tup[1]))
    print(tup is first)
print(seen)
print(len(list(p2.ipoll(0, 1))), len(p2.poll(0)))
p2.register(out, select.POLLOUT)
print([o is out for o, ev in p2.poll(0)])

# A time-out with nothing ready comes back with an empty list.
p3 = select.poll()
p3.register(out, 0)
print(p3.poll(20), p3.poll(0.5))

# The console: text is waiting on stdin, so it is readable; it is always writable.
p4 = select.poll()
p4.register(inp, select.POLLIN)
print(p4.poll(1000) == [(inp, select.POLLIN)])
print(inp.readline().strip())
