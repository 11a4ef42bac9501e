# const() needs a constant; the line is that of the call.
_A = const(1)
B = const(_A + 1)

C = const(B + x)
