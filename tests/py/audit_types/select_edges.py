# select/poll edge cases: a zero time-out with empty lists, readiness of in-memory streams,
# modify of an unregistered object (errno 2), unregister twice, one-shot ipoll.
import select, io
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
r, w, x = select.select([s, b], [s], [], 0)
print(len(r), len(w), len(x), w[0] is s)
p.unregister(b)
p.unregister(b)
t(lambda: p.poll(0))
t(lambda: p.register(5))
p.register(b, select.POLLIN)
for o, ev in p.ipoll(0, 1):
    print(o is b, ev)
t(lambda: p.poll(0))
print(select.POLLIN, select.POLLOUT, select.POLLERR, select.POLLHUP)
