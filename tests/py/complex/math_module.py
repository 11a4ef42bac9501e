# The math module: results, domain errors, conversions to int and the tuple results.
import math
print(math.sqrt(4.0), math.sqrt(-0.0), math.log(1), math.log(8, 2), math.exp(0))
print(math.floor(-0.5), math.ceil(1.2), math.trunc(-2.7), type(math.floor(2.5)))
print(math.ldexp(1.0, 2.7), math.copysign(1, -0.0), math.copysign(3, 2), math.fabs(-2.5))
print(math.frexp(8.0), math.modf(2.5), math.fmod(7.0, 3.0))
print(math.isnan(float("nan")), math.isinf(float("-inf")), math.isfinite(1e30), math.isfinite(float("inf")))
print(math.atan2(0.0, 1.0), math.cos(0), math.sin(0), math.pow(2, 10))
for f, args in ((math.sqrt, (-1,)), (math.log, (0,)), (math.log, (2, 1)), (math.log, (-1, 2))):
    try:
        f(*args)
    except ValueError as e:
        print("ValueError", e)
for f, arg in ((math.ceil, float("inf")), (math.floor, float("-inf")), (math.trunc, float("nan"))):
    try:
        f(arg)
    except (OverflowError, ValueError) as e:
        print(type(e).__name__)
try:
    math.sqrt("x")
except TypeError:
    print("TypeError")
