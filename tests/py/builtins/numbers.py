# Numeric built-ins: abs, divmod, pow, round, sum, bin/hex/oct, hash.
print(abs(-5), abs(5), abs(-2.5), abs(True), abs(-(1 << 40)))
print(divmod(7, 2), divmod(-7, 2), divmod(7, -2))
print(pow(2, 10), pow(2, -1), pow(3, 4, 5), pow(2, 100, 7), pow(-3, 3))
cases = [(25, -1), (35, -1), (-25, -1), (15, -1), (150, -2), (250, -2), (12345, -2), (7, 0), (7, 3), (7, None)]
for x, n in cases:
    print('round', x, n, round(x, n))
print(round(2.5), round(3.5), round(-2.5), round(0.4), round(-0.6), round(True))
print(round(1.25, 1), round(2.0, 0), round(1234.0, -2))
print(type(round(2.5)).__name__, type(round(2.5, 0)).__name__)
print(sum([1, 2, 3]), sum([], 10), sum(range(101)), sum([[1], [2]], []), sum((0.5, 0.25)))
print(bin(5), bin(-5), bin(0), hex(255), hex(-255), oct(8), oct(-8))
print(hash(5) == hash(5), hash('abc') == hash('abc'), hash(True) == hash(1))
for bad in (lambda: abs('x'), lambda: sum(['a', 'b']), lambda: divmod(1, 0), lambda: round('x')):
    try:
        bad()
    except (TypeError, ZeroDivisionError) as e:
        print(type(e).__name__)
