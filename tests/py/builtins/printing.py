# print(): sep, end, file and flush; separator type checks.
print(1, 2, sep='-', end='!\n')
print('a', 'b', 'c', sep='')
print()
print('no newline', end='')
print(' continued')
print(*range(5), sep=', ')
class Sink:
    def __init__(self):
        self.parts = []
    def write(self, s):
        self.parts.append(s)
    def flush(self):
        self.parts.append('<flush>')
s = Sink()
print('x', 42, file=s, sep='|', flush=True)
print(''.join(s.parts))
try:
    print('a', sep=5)
except TypeError:
    print('TypeError sep')
try:
    print(sep=None, end=None)
    print('None accepted')
except TypeError:
    print('TypeError None')
