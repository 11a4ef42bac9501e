# Small-int fast paths agree with the general operators at the edges.
vals = [0, 1, -1, 7, -7, 2, -2, 1073741823, -1073741824, 1 << 20]
ops = [
    ('+', lambda a, b: a + b), ('-', lambda a, b: a - b), ('*', lambda a, b: a * b),
    ('&', lambda a, b: a & b), ('|', lambda a, b: a | b), ('^', lambda a, b: a ^ b),
    ('<', lambda a, b: a < b), ('<=', lambda a, b: a <= b), ('==', lambda a, b: a == b),
    ('!=', lambda a, b: a != b), ('>', lambda a, b: a > b), ('>=', lambda a, b: a >= b),
]
checksum = 0
for name, op in ops:
    for a in vals:
        for b in vals:
            r = op(a, b)
            checksum = (checksum * 31 + int(r)) % 1000003
print('checksum', checksum)
for a in (7, -7, 0, -1, 1073741823, -1073741824):
    for b in (2, -2, 3, 1, 1073741823):
        print(a, b, a // b, a % b, a >> (b & 31))
x = 1073741823
x += 1
print(x, -(-1073741824), 3 * -1073741824)
l = [1, 2, 3]
l[1] = 20
print(l[0], l[1], l[-1], l[2])
try:
    l[3]
except IndexError:
    print('IndexError')
print(l[0:2], l[1:], (1, 2, 3)[1:], 'abcdef'[1:5])
l[0:2] = ['a']
print(l)
del l[0:1]
print(l)
a, *b, c = range(6)
print(a, b, c)
d = {}
d['k'] = 1
print(d, not 0, not 5, -x, ~5)
