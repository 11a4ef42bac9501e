# TaskQueue: a pairing heap ordered by 29-bit tick keys, and its errors.
from _asyncio import Task, TaskQueue

def keys_popped(q):
    out = []
    while q.peek() is not None:
        out.append(q.pop().ph_key)
    return out

q = TaskQueue()
print(q.peek())
for k in (30, 10, 20):
    q.push(Task(None), k)
print(keys_popped(q))

# Ordering survives the wrap of the tick counter: 2**29 - 5 is 8 ticks before 3.
q.push(Task(None), 3)
q.push(Task(None), 2**29 - 5)
print(keys_popped(q))

# A larger shuffled set pops in order, including equal keys.
import random
random.seed(7)
keys = [random.getrandbits(10) for _ in range(200)] + [5, 5, 5]
tasks = [Task(None) for _ in keys]
for t, k in zip(tasks, keys):
    q.push(t, k)
print(keys_popped(q) == sorted(keys))

# remove: from the middle, the root, and a task that is not queued.
tasks = [Task(i) for i in range(50)]
for i, t in enumerate(tasks):
    q.push(t, (i * 37) % 50)
for i in range(0, 50, 3):
    q.remove(tasks[i])
q.remove(Task(None))
root = q.peek()
q.remove(root)
q.remove(root)
expect = sorted((i * 37) % 50 for i in range(50) if i % 3 and tasks[i] is not root)
print(keys_popped(q) == expect, len(expect))

# remove of the root makes the next-earliest the root.
a, b, c = Task("a"), Task("b"), Task("c")
q.push(a, 1); q.push(b, 2); q.push(c, 3)
q.remove(a)
print(q.peek().coro, q.pop().coro, q.pop().coro, q.peek())

# Interleaved pushes, pops and removes against a simple model.
random.seed(3)
model = {}
live = [Task(i) for i in range(64)]
ok = True
for step in range(2000):
    t = live[random.getrandbits(6)]
    op = random.getrandbits(2)
    if op == 0 and t not in model:
        k = random.getrandbits(12)
        q.push(t, k)
        model[t] = k
    elif op == 1 and t in model:
        q.remove(t)
        del model[t]
    elif op == 2 and model:
        top = q.pop()
        ok = ok and model[top] == min(model.values())
        del model[top]
print(ok, sorted(model.values()) == keys_popped(q))

# Without a key the task gets the current tick.
t = Task(None)
q.push(t)
print(type(t.ph_key) is int, 0 <= t.ph_key < 2**29, q.pop() is t)

# Errors.
try:
    q.pop()
except IndexError as e:
    print("IndexError:", e)
for bad in [lambda: q.push(1), lambda: q.push(Task(None), "k"), lambda: q.remove(3), lambda: TaskQueue(1)]:
    try:
        bad()
    except TypeError:
        print("TypeError")
t = Task(None)
q.push(t, 5)
try:
    q.push(t, 6)
except RuntimeError as e:
    print("RuntimeError:", e)
u = Task(None)
q.push(u, 9)
try:
    q.push(u, 1)
except RuntimeError as e:
    print("RuntimeError:", e)
print(keys_popped(q))
