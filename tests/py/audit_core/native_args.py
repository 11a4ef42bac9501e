# Argument tables of native functions: BOOL and INT entries, extra and unknown arguments.
def e(fn):
    try: return repr(fn())
    except Exception as x: return "%s: %s" % (type(x).__name__, x)
print(e(lambda: sorted([3, 1, 2], reverse=[])), e(lambda: sorted([3, 1, 2], reverse=[0])))
print(e(lambda: [3,1].sort(1)))
print(e(lambda: sorted([1], bogus=1)))
print(e(lambda: int.from_bytes(b'\x01', 'little', signed=[])))
print(e(lambda: (1).to_bytes(1.5, 'little')))
print(e(lambda: "a".center(2.5)))
