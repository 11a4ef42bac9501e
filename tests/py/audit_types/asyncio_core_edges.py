# Task queue and Task edge cases: pop order, tick wrap-around ordering, remove of absent
# and root tasks, done() by state, awaiting finished tasks with and without an exception,
# cancel of finished tasks and the read-only attributes.
import _asyncio as A
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)
async def co():
    return 1

q = A.TaskQueue()
ts = [A.Task(co()) for i in range(3)]
for tk, k in zip(ts, [30, 10, 20]):
    q.push(tk, k)
print([q.pop().ph_key for i in range(3)])
t(lambda: q.pop()); t(lambda: q.peek())
a = A.Task(co()); b = A.Task(co())
q.push(a, 2**29 - 5); q.push(b, 3)
print(q.pop() is a, q.pop() is b)
c = A.Task(co()); d = A.Task(co()); e = A.Task(co())
q.push(c, 5)
q.remove(d)
print(q.peek() is c)
q.push(d, 7); q.push(e, 6)
q.remove(c)
print(q.peek() is e)
q.remove(e)
print(q.peek() is d)
q.remove(d)
print(q.peek())
n = A.Task(co())
print(n.done(), n.state is True, n.data, n.ph_key)
n.state = None
print(n.done())
n.state = False
print(n.done())
t(lambda: setattr(n, "coro", 1)); t(lambda: setattr(n, "ph_key", 1))
f = A.Task(co()); f.state = None; f.data = ValueError("boom")
async def waiter():
    try:
        await f
    except ValueError as ex:
        print("caught", ex)
try:
    waiter().send(None)
except StopIteration:
    print("waiter done")
g = A.Task(co()); g.state = None
async def w2():
    r = await g
    print("got", r)
try:
    w2().send(None)
except StopIteration:
    print("w2 done")
h = A.Task(co()); h.state = 5
t(lambda: h.__await__())
h.state = None
t(lambda: h.cancel())
h.state = False
t(lambda: h.cancel())
