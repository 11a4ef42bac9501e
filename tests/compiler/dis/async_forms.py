class AIt:
    def __init__(self):
        self.n = 0
    def __aiter__(self):
        return self
    async def __anext__(self):
        self.n += 1
        if self.n > 2:
            raise StopAsyncIteration
        return self.n
class ACM:
    async def __aenter__(self):
        return "cm"
    async def __aexit__(self, t, v, tb):
        print("aexit", t)
async def main():
    async with ACM() as c:
        print(c)
    async for v in AIt():
        print(v)
    return await other()
async def other():
    return 5
co = main()
try:
    co.send(None)
except StopIteration as e:
    print("result", e.value)
