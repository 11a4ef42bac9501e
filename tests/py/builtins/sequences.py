# Iteration built-ins: all, any, min, max, sorted, iter, next, len, enumerate/zip/map/filter.
print(all([]), all([1, 2]), all([1, 0]), any([]), any([0, 0, 3]), any(x > 2 for x in range(5)))
print(min(3, 1, 2), max(3, 1, 2), min([4, 5]), max('hello'), min((1, 'a'), (1, 'b')))
print(min([], default=0), max([], default='d'), max([1], default=9))
print(max(1, 2, key=lambda v: -v), min([(1, 'a'), (1, 'b')], key=lambda t: t[0]))
print(max([3, 9, 1], key=None), min('bca', key=lambda c: -ord(c)))
for bad in (lambda: min([]), lambda: max(()), lambda: min(1), lambda: max()):
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e.args[0] if type(e) is ValueError else '')
print(sorted([3, 1, 2]), sorted('cab'), sorted([3, 1, 2], reverse=True), sorted([-3, 1, 2], key=abs))
print(sorted((1, 2)), sorted({3: 0, 1: 0}), sorted([]))
try:
    sorted([3, 1], lambda v: v)
except TypeError as e:
    print('TypeError', e.args[0])
it = iter([1, 2])
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print('StopIteration')
def g():
    yield 1
    return 'ret'
it = g()
next(it)
try:
    next(it)
except StopIteration as e:
    print('StopIteration', e.args)
print(len([1, 2]), len('abc'), len({}), len(range(10)), len(b'xy'))
try:
    len(5)
except TypeError:
    print('TypeError len')
print(list(enumerate('ab')), list(zip([1, 2], 'xyz')), list(map(abs, [-1, 2])), list(filter(None, [0, 1, 2])))
print(list(reversed([1, 2, 3])), list(range(3, 0, -1)))
