# Task: attributes, done(), awaiting and cancelling, driven by a small event loop of the
# kind an asyncio library builds on the core.
import _asyncio
from _asyncio import Task, TaskQueue

class CancelledError(BaseException):
    pass

cur_task = None
_task_queue = TaskQueue()
log = []

def create_task(coro):
    t = Task(coro, globals())
    _task_queue.push(t, 0)
    return t

def step(n):
    # Runs up to n tasks; a finished task wakes every task waiting on it.
    global cur_task
    for _ in range(n):
        if _task_queue.peek() is None:
            return False
        t = _task_queue.pop()
        cur_task = t
        try:
            exc = t.data
            if exc is None:
                t.coro.send(None)
            else:
                t.data = None
                t.coro.throw(exc)
        except BaseException as e:
            if isinstance(t.state, TaskQueue):
                while t.state.peek() is not None:
                    w = t.state.pop()
                    w.data = None
                    _task_queue.push(w, 0)
                t.state = False
            else:
                t.state = None
            t.data = e
        cur_task = None
    return True

def run_until_empty():
    while step(100):
        pass

class Yield:
    # One trip through the loop: reschedule the current task and yield.
    def __iter__(self):
        _task_queue.push(cur_task, 0)
        yield None
    __await__ = __iter__

async def worker(name, n, result):
    for i in range(n):
        log.append(name + str(i))
        await Yield()
    return result

async def failing():
    await Yield()
    raise ValueError("boom")

async def waiter(t, name):
    try:
        r = await t
        log.append(name + " got " + repr(r))
    except ValueError as e:
        log.append(name + " caught " + type(e).__name__ + " " + str(e))
    except CancelledError:
        log.append(name + " cancelled")
        raise

# Attributes and a fresh task's state.
t = Task(worker("x", 0, 1), globals())
print(t.done(), t.state, t.data, t.ph_key, t.coro is not None)
t.data = 5
print(t.data)
t.state = None
print(t.done())
t.state = False
print(t.done())
for name in ("coro", "ph_key", "nothing"):
    try:
        setattr(t, name, 1)
        print("stored", name)
    except AttributeError:
        print("AttributeError", name)

# Awaiting a task: the waiter resumes with the task's return value.
a = create_task(worker("a", 3, "A!"))
wa = create_task(waiter(a, "wa"))
b = create_task(worker("b", 2, "B!"))
run_until_empty()
print(log)
print(a.done(), wa.done(), a.state, wa.state)

# Awaiting a finished task whose data holds an exception re-raises it in the waiter.
log.clear()
f = create_task(failing())
run_until_empty()
print(f.done(), type(f.data).__name__, f.data)
wf = create_task(waiter(f, "wf"))
run_until_empty()
print(log, f.state)

# Cancelling: a task waiting on another task forwards the cancel to it.
log.clear()
c = create_task(worker("c", 100, "C"))
wc = create_task(waiter(c, "wc"))
step(3)
print(wc.cancel(), c.data is CancelledError)
run_until_empty()
print(log[-2:], c.done(), wc.done(), type(c.data).__name__, type(wc.data).__name__)
print(c.cancel(), wc.cancel())

# A sleeping task is brought forward to run now when cancelled.
s = Task(worker("s", 1, None), globals())
_task_queue.push(s)
later = (s.ph_key + 100000) % 2**29
_task_queue.remove(s)
_task_queue.push(s, later)
print(s.cancel(), _task_queue.peek() is s, s.ph_key != later)
run_until_empty()
print(type(s.data).__name__)

# A task cannot cancel itself.
async def self_cancel():
    try:
        cur_task.cancel()
    except RuntimeError as e:
        log.append("RuntimeError: " + str(e))
log.clear()
create_task(self_cancel())
run_until_empty()
print(log)

# Waiting on a task whose state is not a queue.
t = Task(None, globals())
t.state = 42
try:
    t.__await__()
except RuntimeError as e:
    print("RuntimeError:", e)
try:
    Task(None, 5)
except TypeError:
    print("TypeError")
