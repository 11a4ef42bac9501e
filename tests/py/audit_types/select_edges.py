# select/poll edge cases: a zero time-out with empty lists, in-memory streams refusing the
# poll request (errno 22), modify of an unregistered object (errno 2), unregister twice,
# one-shot ipoll.
import select, io, sys
def t(f):
    try:
        print(repr(f()))
    except OSError as e:
        print("OSError", e.errno)
    except Exception as e:
        print(type(e).__name__, e)

t(lambda: select.select([], [], [], 0))
p = select.poll()
b = io.BytesIO(b'x')
t(lambda: p.modify(b, select.POLLIN))
p.register(b)
t(lambda: [(o is b, ev) for o, ev in p.poll(0)])
p.modify(b, select.POLLIN)
t(lambda: [(o is b, ev) for o, ev in p.poll(0)])
s = io.StringIO()
t(lambda: select.select([s, b], [s], [], 0))
o = sys.stdout
r, w, x = select.select([], [o], [], 0)
print(len(r), len(w), len(x), w[0] is o)
p.unregister(b)
p.unregister(b)
t(lambda: p.poll(0))
t(lambda: p.register(5))
p.register(o, select.POLLOUT)
for obj, ev in p.ipoll(0, 1):
    print(obj is o, ev)
t(lambda: p.poll(0))
print(select.POLLIN, select.POLLOUT, select.POLLERR, select.POLLHUP)
