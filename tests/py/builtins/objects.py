# Attribute and object built-ins: getattr/setattr/hasattr/delattr, callable, isinstance,
# issubclass, id, repr, type, dir, globals/locals, chr/ord.
class A:
    cls_attr = 1
    def meth(self):
        return 'meth'
a = A()
setattr(a, 'x', 10)
print(getattr(a, 'x'), getattr(a, 'nope', 5), getattr(1, 'nope', 5), hasattr(a, 'x'), hasattr(a, 'y'))
print(getattr(a, 'meth')(), hasattr('x', 'upper'), hasattr(A, 'meth'), getattr(A, 'cls_attr'))
delattr(a, 'x')
print(hasattr(a, 'x'))
try:
    getattr(a, 'missing')
except AttributeError:
    print('AttributeError')
try:
    getattr(a, 5)
except TypeError:
    print('TypeError name')
class Raiser:
    @property
    def boom(self):
        raise KeyError('boom')
try:
    hasattr(Raiser(), 'boom')
except KeyError:
    print('KeyError propagates from hasattr')
try:
    getattr(Raiser(), 'boom', 0)
except KeyError:
    print('KeyError propagates from getattr')
print(callable(len), callable(A), callable(a), callable(1), callable(a.meth), callable(lambda: 0))
print(isinstance(a, A), isinstance(1, (str, int)), isinstance(True, int), issubclass(bool, int), issubclass(A, object))
print(id(a) == id(a), id(a) != id(A()))
print(repr('a\n'), repr(1), repr([1, 'x']), repr(None), repr(b'\x00'))
print(type(1) is int, type('s').__name__, type(type).__name__)
print('meth' in dir(a), 'cls_attr' in dir(A), 'append' in dir([]))
def f():
    local_var = 1
    return sorted(locals().keys()) if locals() is not globals() else 'module'
print('A' in globals(), globals()['A'] is A)
print(chr(65), chr(0xe9), chr(0x1F600) == '\U0001F600', ord('A'), ord('é'), ord(b'\xff'), ord('\U0001F600'))
for bad in (lambda: chr(-1), lambda: chr(0x110000), lambda: ord('ab'), lambda: ord(b''), lambda: ord(1)):
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e.args[0])
