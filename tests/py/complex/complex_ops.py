# complex: construction, printing, arithmetic, attributes and the errors of its operators.
print(complex(), complex(1, 2), complex(1, -2), complex(0, 0), complex(-0.0, 1), 1j)
print(complex("1+2j"), complex(1, 2j), complex(2.5), complex(True))
a = 1 + 2j
b = 3 - 4j
print(a + b, a - b, a * b, a / b, a * 2, 2 * a, a + 1, 1 - a)
print(-a, +a, abs(3 + 4j), a.real, a.imag)
print(a == 1 + 2j, a == 1, 1.0 == 1 + 0j, 2 == 2 + 0j, a != b)
print(bool(0j), bool(1j), hash(0j) == hash(0))
print(0j ** 0, 0j ** 2, (1 + 1j) ** 2, 2j / 1j)
for expr in ("(1+2j) / 0", "(1+2j) // 1", "0j ** -1", "0j ** 1j", "(1+2j) < (2+0j)", "complex('1', 2)", "complex(b'1')", "(1.5).real"):
    try:
        eval(expr)
        print(expr, "no error")
    except (ZeroDivisionError, TypeError, AttributeError) as e:
        print(expr, type(e).__name__)
x = 1j
x += 1
x *= 2
print(x)
