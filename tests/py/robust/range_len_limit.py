# A range longer than the largest small int still iterates and indexes, but its len()
# raises OverflowError (the length must be a small int, as in CPython it must be a
# machine word).
M = 2**31 - 1
for r in (range(-M, M), range(M, -M, -1), range(-M, M, 4)):
    try:
        print(len(r))
    except OverflowError:
        print("OverflowError")
    print(r[0], r[-1], r[2**29], bool(r))
