# bool: prints as True/False, is an int subclass, and computes as 0 and 1 (bitwise
# operators between two bools stay bool).
print(isinstance(True, int), issubclass(bool, int), type(True).__name__, bool(), bool(2), bool([]), bool(0.0))
print(True + 1, True - True, True * 7, True / 2, True // 2, True % 2, True ** 5, -True, +True, ~False, abs(True))
print(True & False, True | False, True ^ True, True & 3, 6 | True, True << 4, 16 >> True, divmod(True, 2))
print(repr(True), str(False), hash(True), hash(False), int(True), float(False), True == 1, True == 1.0, False < 0.5)
print({True: 'a', 1: 'b'}, {1: 'x'}[True], [True] * 2, True * [1], 2 ** 70 + True, True < 2 ** 40)
for a in (True, False):
    for b in (True, False):
        print(a, b, a and b, a or b, a & b, a | b, a ^ b, a == b, a < b, a + b, a * b)
