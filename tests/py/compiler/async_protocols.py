# async def, await, async for and async with driven by hand through send().
class Aw:
    def __await__(self):
        v = yield "suspended"
        return v
class AIter:
    def __init__(self, n):
        self.i = 0
        self.n = n
    def __aiter__(self):
        return self
    async def __anext__(self):
        if self.i >= self.n:
            raise StopAsyncIteration
        self.i += 1
        return self.i
class ACM:
    async def __aenter__(self):
        print("aenter")
        return "cm"
    async def __aexit__(self, t, e, tb):
        print("aexit", t.__name__ if t else None)
        return t is KeyError
async def main():
    r = await Aw()
    print("r", r)
    async for v in AIter(3):
        print("v", v)
    else:
        print("else")
    async with ACM() as c:
        print("inside", c)
    async with ACM():
        raise KeyError
    for k in [1]:
        async with ACM():
            break
    return "done"
co = main()
print(co.send(None))
try:
    co.send(5)
except StopIteration as e:
    print("stop", e.args)
