#!/usr/bin/env python3
"""Runs a table of short array programs under zarnik (ulab) and under CPython with numpy
and scipy, and compares every result: values to single-precision tolerance, shapes,
dtypes, and the type of any exception raised.

Usage: compare.py --zarnik PATH [-k SUBSTRING] [-v]

Where numpy has a wider type than the array module (int32/int64 after promotion or
integer sums) the module answers with a float or 16-bit type: such a "wide" numpy
dtype accepts any of ours. numpy's float64 (its default) matches our float32.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# The cases: each calls out(value) for every result it wants compared.
# ---------------------------------------------------------------------------
DTYPES = ["np.bool", "np.uint8", "np.int8", "np.uint16", "np.int16", "np.float"]
VALUES = {  # per dtype, small values that stay in range
    "np.bool": "[True, False, True]",
    "np.uint8": "[1, 7, 250]",
    "np.int8": "[-3, 5, 100]",
    "np.uint16": "[2, 300, 65000]",
    "np.int16": "[-300, 7, 32000]",
    "np.float": "[-1.5, 0.25, 3.0]",
}

CASES = []


def case(name, code):
    CASES.append((name, textwrap.dedent(code).strip("\n")))


# creation
case("array_nested", "out(np.array([[1, 2, 3], [4, 5, 6]]))")
case("array_bool_infer", "out(np.array([True, False]))")
case("array_dtype_each", "\n".join("out(np.array(%s, dtype=%s))" % (VALUES[d], d) for d in DTYPES))
case("array_from_range", "out(np.array(range(5)))")
case("array_of_arrays", "a = np.array([1, 2]); out(np.array([a, a * 2]))")
case("array_inhomogeneous", "out(np.array([[1, 2], [3]]))")
case("array_4d", "a = np.zeros((2, 1, 3, 2)); out(a); out(a.ndim); out(a.size)")
case("zeros_ones_full", """
    out(np.zeros(3)); out(np.ones((2, 2), dtype=np.uint8)); out(np.full((2, 3), 7, dtype=np.int16))
    out(np.full(2, True)); out(np.zeros((0,))); out(np.ones((2, 0)))
""")
case("zeros_negative", "out(np.zeros(-1))")
case("arange", """
    out(np.arange(5)); out(np.arange(2, 10, 3)); out(np.arange(0.0, 1.0, 0.25)); out(np.arange(5, 0, -2))
    out(np.arange(3, dtype=np.float)); out(np.arange(0))
""")
case("linspace_logspace", """
    out(np.linspace(0, 1, 5)); out(np.linspace(0, 10, 4, endpoint=False)); out(np.linspace(2, 3, 1))
    out(np.logspace(0, 2, 3)); out(np.logspace(0, 3, 4, base=2)); out(np.linspace(0, 1, 0))
""")
case("eye_diag", """
    out(np.eye(3)); out(np.eye(2, 3, k=1)); out(np.eye(3, k=-1, dtype=np.uint8))
    out(np.diag(np.array([1, 2, 3]))); out(np.diag(np.array([1, 2]), k=1))
    out(np.diag(np.array([[1, 2, 3], [4, 5, 6], [7, 8, 9]]))); out(np.diag(np.arange(12).reshape((3, 4)), k=-1))
""")
case("concatenate", """
    a = np.array([[1, 2], [3, 4]], dtype=np.int8); b = np.array([[5, 6]], dtype=np.int8)
    out(np.concatenate((a, b))); out(np.concatenate((a, a), axis=1)); out(np.concatenate((a, b.T), axis=1))
    out(np.concatenate((np.array([1, 2], dtype=np.uint8), np.array([-1], dtype=np.int8))))
""")
case("concatenate_mismatch", "out(np.concatenate((np.zeros((2, 2)), np.zeros((2, 3)))))")
case("frombuffer", """
    b = bytearray([1, 0, 2, 0, 255, 255])
    out(np.frombuffer(b, dtype=np.uint16)); out(np.frombuffer(b, dtype=np.int16, count=2, offset=2))
    a = np.frombuffer(b, dtype=np.uint8); a[0] = 9; out(b[0])
""")
case("frombuffer_bad", "out(np.frombuffer(bytes(3), dtype=np.uint16))")
case("asarray", """
    a = np.array([1, 2]); out(np.asarray(a) is a); out(np.asarray([1, 2], dtype=np.uint8))
""")

# attributes and methods
case("attributes", """
    a = np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int16)
    out(a.shape); out(a.strides); out(a.size); out(a.itemsize); out(a.ndim); out(str(a.dtype)); out(len(a))
    out(a.T); out(a.T.strides); out(list(a.flat)); out(a.T.flatten()); out(a.T.copy()); out(a.tolist())
""")
case("reshape_transpose", """
    a = np.arange(24, dtype=np.float)
    b = a.reshape((2, 3, 4)); out(b); out(b.transpose()); out(b.transpose((1, 0, 2))); out(a.reshape((4, -1)))
    out(b.T.reshape((24,))); out(a.reshape((2, 3, 2, 2)).shape)
    b[0, 0, 0] = 99; out(a[0])
""")
case("reshape_bad", "out(np.arange(6).reshape((4, 2)))")
case("tobytes", """
    out(np.array([1, 2, 258], dtype=np.uint16).tobytes()); out(np.array([[1, 2], [3, 4]], dtype=np.int8).T.tobytes())
""")
case("sort_method", """
    a = np.array([[3, 1, 2], [9, 7, 8]], dtype=np.int8); a.sort(); out(a)
    b = np.array([[3, 1], [2, 0]]); b.sort(axis=0); out(b)
""")
case("astype_fill", """
    a = np.array([1.7, -2.2, 300.0]); out(a.astype(np.int16)); out(a.astype(np.uint8)); out(a.astype(np.bool))
    b = np.zeros(3, dtype=np.int8); b.fill(5); out(b)
""")

# indexing
case("index_basic", """
    a = np.arange(12).reshape((3, 4))
    out(a[1]); out(a[-1]); out(a[1, 2]); out(a[-1, -1]); out(a[:, 1]); out(a[1:, ::2]); out(a[::-1, ::-2])
    out(a[..., 1]); out(a[0:0]); out(a[5:]); out(a[:, None].shape)
""")
case("index_out_of_range", "a = np.arange(3); out(a[3])")
case("index_out_of_range_2d", "a = np.zeros((2, 3)); out(a[0, -4])")
case("index_too_many", "a = np.arange(3); out(a[0, 0])")
case("index_float", "a = np.arange(3); out(a[1.0])")
case("views_share_memory", """
    a = np.zeros((3, 4)); v = a[1:, ::2]; v[0, 1] = 5; out(a); v[:] = 1; out(a)
    t = a.T; t[0, 2] = 7; out(a[2, 0]); f = np.flip(a); f[0, 0] = -1; out(a[2, 3])
""")
case("assign_broadcast", """
    a = np.zeros((3, 3), dtype=np.int16); a[1] = 4; a[:, 0] = [1, 2, 3]; a[2, 1:] = np.array([8, 9]); out(a)
    a[:] = np.array([7, 8, 9]); out(a); a[0, 0] = 2.9; out(a[0])
""")
case("assign_bad_shape", "a = np.zeros((3, 3)); a[0] = np.array([1, 2])")
case("mask_read_write", """
    a = np.array([[1, -2, 3], [-4, 5, -6]], dtype=np.int8)
    out(a[a > 0]); out(a[a < -10]); b = a.copy(); b[b < 0] = 0; out(b); b[b > 2] = np.array([10, 20]); out(b)
    c = np.arange(6); c[c % 2 == 0] = c[c % 2 == 1]; out(c)
""")
case("mask_wrong_shape", "a = np.arange(4); out(a[np.array([True, False])])")
case("mask_assign_count", "a = np.arange(4); a[a > 1] = np.array([1, 2, 3])")
case("integer_array_index", """
    a = np.arange(10) * 2; out(a[[1, 3, -1]]); out(a[np.array([0, 2], dtype=np.uint8)])
    m = np.arange(6).reshape((3, 2)); out(m[[2, 0]]); a[[0, 1]] = 99; out(a)
    out(a[np.argsort(np.array([3.0, 1.0, 2.0]))])
""")
case("iteration", """
    a = np.arange(6).reshape((2, 3)); out([r for r in a]); out([x for x in a[0]]); out(sum(a[1]))
""")

# arithmetic and promotion
for i, d1 in enumerate(DTYPES):
    for d2 in DTYPES[i:]:
        case("promote_%s_%s" % (d1[3:], d2[3:]), """
            a = np.array(%s, dtype=%s); b = np.array(%s, dtype=%s)
            out(a + b); out(a * b); out(a / b); out(a == b); out(a > b); out(np.maximum(a, b))
        """ % (VALUES[d1], d1, VALUES[d2], d2))
for i, d1 in enumerate(DTYPES):
    for d2 in DTYPES:
        case("ops_%s_%s" % (d1[3:], d2[3:]), """
            a = np.array(%s, dtype=%s); b = np.array(%s, dtype=%s)
            tryout(lambda: a - b); tryout(lambda: a // b); tryout(lambda: a %% b); tryout(lambda: a ** b)
            tryout(lambda: a & b); tryout(lambda: a | b); tryout(lambda: a <= b); tryout(lambda: a != b)
            tryout(lambda: np.minimum(a, b))
            c = a.copy()
            try:
                c += b
                out(c)
            except Exception as e:
                print("E", _exc_name(e))
            c = a.copy()
            try:
                c *= b
                out(c)
            except Exception as e:
                print("E", _exc_name(e))
        """ % (VALUES[d1], d1, VALUES[d2], d2))
case("scalar_no_widen", """
    out(np.array([1, 2, 100], dtype=np.int8) + 1); out(np.array([250], dtype=np.uint8) + 10)
    out(np.array([1, 2], dtype=np.uint16) * 3); out(np.array([1, 2], dtype=np.int8) + 1.5)
    out(2 * np.array([1, 2], dtype=np.int16)); out(10 - np.array([1, 2], dtype=np.uint8))
    out(np.array([1.5, 2.0]) * 2); out(1 / np.array([2.0, 4.0])); out(np.array([True, False]) + True)
""")
case("int_ops", """
    a = np.array([7, -7, 3, 0], dtype=np.int16); b = np.array([2, 2, -2, 5], dtype=np.int16)
    out(a // b); out(a % b); out(a ** 2); out(a & b); out(a | b); out(a ^ b); out(a << 2); out(a >> 1); out(~a)
    out(-a); out(abs(a)); out(+a); out(np.array([5, 6], dtype=np.uint8) - np.array([6, 5], dtype=np.uint8))
""")
case("float_ops", """
    a = np.array([7.5, -7.5, 3.0]); b = np.array([2.0, 2.0, -2.0])
    out(a // b); out(a % b); out(a ** b); out(-a); out(abs(a)); out(a != b); out(a <= b); out(a >= 3)
""")
case("bool_ops", """
    a = np.array([True, False, True]); b = np.array([True, True, False])
    out(a + b); out(a * b); out(a & b); out(a | b); out(a ^ b); out(~a); out(a == b)
""")
case("bool_subtract", "a = np.array([True]); out(a - a)")
case("bool_negative", "out(-np.array([True]))")
case("float_bitwise", "out(np.array([1.0]) & np.array([1.0]))")
case("int_negative_power", "out(np.array([2], dtype=np.int16) ** np.array([-1], dtype=np.int16))")
case("broadcast_pairs", """
    shapes = [(3,), (1,), (2, 1), (2, 3), (1, 3), (4, 2, 3), (4, 1, 1), (2, 1, 2, 3)]
    for s1 in shapes:
        for s2 in shapes:
            try:
                a = np.ones(s1); b = np.arange(np.zeros(s2).size, dtype=np.float).reshape(s2)
                out((a + b).shape); out(a * b - a)
            except ValueError:
                out("ValueError")
""")
case("broadcast_mismatch", "out(np.zeros((2, 3)) + np.zeros((3, 2)))")
case("inplace", """
    a = np.array([1, 2, 3], dtype=np.int8); a += 1; out(a); a *= np.array([2, 2, 2], dtype=np.int8); out(a)
    f = np.zeros((2, 3)); f += np.array([1, 2, 3]); out(f); f -= 0.5; out(f); f /= 2; out(f)
    v = f[:, 1]; v *= 10; out(f)
    o = np.arange(5, dtype=np.float); o[1:] += o[:-1]; out(o)
""")
case("inplace_bad_cast", "a = np.array([1, 2], dtype=np.int8); a += 1.5")
case("inplace_bad_shape", "a = np.zeros(3); a += np.zeros((2, 3))")
case("truth_value", "out(bool(np.array([1]))); out(bool(np.array([0.0]))); out(bool(np.array([1, 2])))")
case("strided_transposed_ops", """
    a = np.arange(16, dtype=np.float).reshape((4, 4))
    out(a[::2, ::-1] + a[1::2, :].T[:2]); out(a.T * a); out(np.sum(a.T[1:, ::2], axis=0))
""")
case("contains", "a = np.arange(5); out(3 in a); out(7 in a)")

# element-wise functions
for fn, vals in [("sin", "[0, 0.5, 3.0]"), ("cos", "[0, 0.5, 3.0]"), ("tan", "[0, 0.5, -1.0]"),
                 ("arcsin", "[0, 0.5, -1.0]"), ("arccos", "[0, 0.5, -1.0]"), ("arctan", "[0, 0.5, -10.0]"),
                 ("sinh", "[0, 0.5, -2.0]"), ("cosh", "[0, 0.5, -2.0]"), ("tanh", "[0, 0.5, -2.0]"),
                 ("exp", "[0, 0.5, -2.0]"), ("expm1", "[0, 1e-3, -2.0]"), ("log", "[1, 0.5, 10.0]"),
                 ("log2", "[1, 0.5, 10.0]"), ("log10", "[1, 0.5, 1000.0]"), ("sqrt", "[0, 2.0, 9.0]"),
                 ("ceil", "[-1.5, 0.2, 2.0]"), ("floor", "[-1.5, 0.2, 2.0]"), ("degrees", "[0, 1.0, -3.0]"),
                 ("radians", "[0, 90.0, -180.0]")]:
    case("fn_" + fn, "out(np.%s(np.array(%s))); out(np.%s(np.array([1, 2], dtype=np.int16))); out(np.%s(0.5))"
         % (fn, vals, fn, fn))
case("fn_domain", "out(np.sqrt(np.array([-1.0]))); out(np.log(np.array([0.0, -1.0])))")
case("fn_2d_strided", "a = np.arange(1, 7, dtype=np.float).reshape((2, 3)); out(np.exp(a.T[::-1])); out(np.sin(np.zeros((2, 0))))")
case("arctan2", "out(np.arctan2(np.array([1.0, -1.0, 0.0]), np.array([1.0, 1.0, -1.0]))); out(np.arctan2(np.array([[1.0], [2.0]]), np.array([1.0, 2.0])))")
case("around", "out(np.around(np.array([0.5, 1.5, 2.5, -0.5, 1.234]))); out(np.around(np.array([1.234, -5.678]), decimals=2)); out(np.around(np.array([1, 2], dtype=np.int8)))")
case("sign", "out(np.sign(np.array([-2.0, 0.0, 3.0]))); out(np.sign(np.array([-2, 0, 5], dtype=np.int8)))")
case("clip", "out(np.clip(np.array([-5, 0, 5, 10]), 0, 6)); out(np.clip(np.array([1, 200], dtype=np.uint8), 10, 100)); out(np.clip(np.arange(5.0), 1.5, None))")
case("where", """
    a = np.arange(6).reshape((2, 3))
    out(np.where(a > 2, a, -1)); out(np.where(np.array([True, False]), np.array([1, 2], dtype=np.int8), np.array([9, 9], dtype=np.int8)))
    out(np.where(a > 1, 1.5, np.array([0.0, 1.0, 2.0])))
""")
case("maximum_minimum", "out(np.maximum(np.array([1, 5, 3]), 2)); out(np.minimum(np.array([[1], [5]]), np.array([2, 4, 6]))); out(np.maximum(np.array([1.0, float('nan')]), 0))")
case("isfinite_isinf_isnan", """
    a = np.array([1.0, float('inf'), -float('inf'), float('nan'), 0.0])
    out(np.isfinite(a)); out(np.isinf(a)); out(np.isnan(a)); out(np.isnan(np.array([1, 2], dtype=np.int16)))
""")

# reductions
case("reductions_1d", """
    a = np.array([3.0, -1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0])
    for f in (np.sum, np.mean, np.std, np.min, np.max, np.argmin, np.argmax, np.median, np.all, np.any):
        out(f(a))
    out(np.std(a, ddof=1)); out(np.median(a[:7]))
""")
case("reductions_axis", """
    a = np.arange(24, dtype=np.float).reshape((2, 3, 4)) % 7
    for f in (np.sum, np.mean, np.std, np.min, np.max, np.argmin, np.argmax, np.median, np.all, np.any):
        for ax in (0, 1, 2, -1):
            out(f(a, axis=ax))
        out(f(a))
""")
case("reductions_int", """
    a = np.array([[100, 200], [250, 5]], dtype=np.uint8)
    out(np.sum(a)); out(np.sum(a, axis=0)); out(np.max(a, axis=1)); out(np.min(a)); out(np.mean(a, axis=1))
    b = np.array([30000, 30000, 30000], dtype=np.int16); out(np.sum(b)); out(np.mean(b))
""")
case("reductions_strided", "a = np.arange(20, dtype=np.float).reshape((4, 5)); out(np.sum(a[::2, ::-2], axis=1)); out(np.max(a.T, axis=0)); out(np.argmax(a.T))")
case("reductions_empty", "out(np.sum(np.zeros(0))); out(np.sum(np.zeros((0, 3)), axis=0)); out(np.any(np.zeros(0))); out(np.all(np.zeros(0)))")
case("min_empty", "out(np.min(np.zeros(0)))")
case("argmax_empty", "out(np.argmax(np.zeros(0)))")
case("axis_out_of_range", "out(np.sum(np.zeros((2, 2)), axis=2))")
case("methods_reduce", "a = np.arange(6, dtype=np.float).reshape((2, 3)); out(a.sum()); out(a.sum(axis=1)); out(a.max()); out(a.argmin()); out(a.mean(axis=0)); out(a.std()); out(a.any()); out(a.all())")
case("cumsum_diff", """
    a = np.array([[1, 2, 3], [4, 5, 6]], dtype=np.float)
    out(np.cumsum(a)); out(np.cumsum(a, axis=0)); out(np.cumsum(a, axis=1))
    out(np.diff(np.array([1, 4, 9, 16]))); out(np.diff(np.array([1, 4, 9, 16]), n=2)); out(np.diff(a, axis=0))
    out(np.diff(np.array([5, 3, 10], dtype=np.uint8)))
""")
case("sort_argsort", """
    a = np.array([[3.0, 1.0, 2.0], [0.5, 9.0, -1.0]])
    out(np.sort(a)); out(np.sort(a, axis=0)); out(np.sort(a, axis=None)); out(np.argsort(a)); out(np.argsort(a, axis=0))
    out(np.sort(np.array([3, float('nan'), 1]))); out(np.sort(np.array([200, 3, 100], dtype=np.uint8)))
""")
case("flip_roll", """
    a = np.arange(6).reshape((2, 3))
    out(np.flip(a)); out(np.flip(a, axis=0)); out(np.flip(a, axis=1)); out(np.roll(np.arange(5), 2)); out(np.roll(np.arange(5), -1))
    out(np.roll(a, 1)); out(np.roll(a, 1, axis=0)); out(np.roll(a, -4, axis=1))
""")
case("dot_cross_trace", """
    a = np.array([[1.0, 2.0], [3.0, 4.0]]); v = np.array([1.0, -1.0])
    out(np.dot(a, a)); out(np.dot(a, v)); out(np.dot(v, a)); out(np.dot(v, v)); out(a @ a); out(a.dot(v))
    out(np.dot(np.ones((2, 3)), np.ones((3, 4)))); out(np.cross(np.array([1.0, 0, 0]), np.array([0.0, 1, 0])))
    out(np.cross(np.array([1.0, 2.0, 3.0]), np.array([4.0, 5.0, 6.0]))); out(np.trace(a)); out(np.trace(np.eye(3)))
""")
case("dot_mismatch", "out(np.dot(np.ones((2, 3)), np.ones((2, 3))))")
case("convolve_interp_trapz", """
    out(np.convolve(np.array([1.0, 2.0, 3.0]), np.array([0.0, 1.0, 0.5]))); out(np.convolve(np.array([1.0]), np.array([2.0, 3.0])))
    xp = np.array([0.0, 1.0, 2.0]); fp = np.array([0.0, 10.0, 5.0])
    out(np.interp(np.array([-1.0, 0.5, 1.0, 1.5, 3.0]), xp, fp)); out(np.interp(np.array([-1.0, 3.0]), xp, fp, left=-5, right=7))
    out(np.trapz(np.array([1.0, 2.0, 3.0]))); out(np.trapz(np.array([1.0, 2.0, 3.0]), x=np.array([0.0, 1.0, 3.0])))
    out(np.trapz(np.array([1.0, 2.0, 3.0]), dx=0.5))
""")
case("polyfit_polyval", """
    x = np.array([0.0, 1.0, 2.0, 3.0, 4.0]); y = 2 * x * x - 3 * x + 1
    p = np.polyfit(x, y, 2); out(p); out(np.polyval(p, np.array([5.0, -1.0]))); out(np.polyfit(x, 3 * x + 2, 1))
    out(np.polyval(np.array([1.0, 0.0, -1.0]), 3.0))
""")

case("single_and_empty", """
    one = np.array([5.0]); e = np.zeros(0)
    for f in (np.sort, np.argsort, np.cumsum, np.flip, np.diff, np.sin, np.abs, np.isnan):
        tryout(lambda: f(one)); tryout(lambda: f(e))
    for f in (np.std, np.median, np.mean, np.argmax, np.max, np.sum):
        tryout(lambda: f(one))
    out(np.roll(e, 2)); out(np.concatenate((e, one))); out(np.where(e > 0, e, 1.0)); out(np.clip(e, 0, 1))
    out(np.maximum(e, 1.0)); out(e + one); out(np.dot(e, e)); out(np.polyfit(np.array([1.0, 2.0]), np.array([3.0, 5.0]), 1))
""")
case("transposed_inputs", """
    a = (np.arange(12, dtype=np.float).reshape((3, 4)) * 7) % 5
    t = a.T
    for ax in (0, 1):
        out(np.sort(t, axis=ax)); out(np.argsort(t, axis=ax)); out(np.median(t, axis=ax)); out(np.argmax(t, axis=ax))
        out(np.cumsum(t, axis=ax)); out(np.diff(t, axis=ax)); out(np.roll(t, 1, axis=ax)); out(np.flip(t, axis=ax))
        out(np.std(t[::-1], axis=ax)); out(np.min(t[:, ::2], axis=ax))
    out(np.concatenate((t, t[::-1]), axis=1)); out(np.where(t > 2, t, -t)); out(np.dot(t, a)); out(np.linalg.norm(t, axis=1))
""")
case("four_dims", """
    a = np.arange(48, dtype=np.float).reshape((2, 3, 2, 4))
    out(a[1, :, 0]); out(a[..., 1]); out(a[:, ::2, :, ::-3]); out(a.transpose((3, 2, 1, 0))[1]); out(np.sum(a, axis=2))
    out(np.max(a, axis=0)); out(np.mean(a, axis=3)); out(a * np.array([1.0, 2.0, 3.0, 4.0])); out(np.sin(a[1, 2]))
    a[1, 1:, 1] = -1; out(a); out(np.sort(a, axis=1)); out(a.T.shape); out(a.reshape((4, 12)).T[3])
    out(np.cumsum(a, axis=1)); out(np.flip(a, axis=2)); out(a[a > 40]); out(np.concatenate((a, a), axis=3).shape)
""")
case("int_linalg_fft", """
    m = np.array([[2, 1], [1, 3]], dtype=np.int16)
    out(np.linalg.inv(m)); out(np.linalg.det(m)); out(np.linalg.cholesky(m)); out(np.linalg.norm(np.array([3, 4], dtype=np.uint8)))
    out(np.linalg.det(np.array([[3.0]]))); out(np.linalg.inv(np.array([[4.0]]))); out(np.fft.fft(np.array([1, 2, 3], dtype=np.int8)))
    q, r = np.linalg.qr(np.array([[2.0, -1.0], [1.0, 3.0]])); out(q); out(r)
""")
case("around_decimals", "out(np.around(np.array([1234.5, -15.0, 25.0]), decimals=-1)); out(np.around(np.array([0.125, 0.375]), decimals=2))")

# linalg
case("linalg_inv_det", """
    a = np.array([[4.0, 7.0], [2.0, 6.0]]); out(np.linalg.inv(a)); out(np.linalg.det(a))
    b = np.array([[2.0, 0, 1], [1, 3, 2], [1, 1, 1]]); out(np.linalg.inv(b)); out(np.linalg.det(b)); out(np.linalg.det(np.eye(4)))
    out(np.dot(b, np.linalg.inv(b)))
""")
case("linalg_singular", "out(np.linalg.inv(np.array([[1.0, 2.0], [2.0, 4.0]])))")
case("linalg_not_square", "out(np.linalg.inv(np.zeros((2, 3))))")
case("linalg_det_singular", "out(np.linalg.det(np.array([[1.0, 2.0], [2.0, 4.0]])))")
case("linalg_cholesky", "out(np.linalg.cholesky(np.array([[4.0, 2.0, 0.4], [2.0, 5.0, 1.0], [0.4, 1.0, 3.0]])))")
case("linalg_cholesky_not_pd", "out(np.linalg.cholesky(np.array([[1.0, 2.0], [2.0, 1.0]])))")
case("linalg_eig_symmetric", """
    a = np.array([[2.0, 1.0, 0.0], [1.0, 3.0, 1.0], [0.0, 1.0, 4.0]])
    w, v = np.linalg.eig(a); out(np.sort(w))
    # each column is an eigenvector: a v = w v (signs and order are free)
    out(np.max(abs(np.dot(a, v) - v * w)) < 1e-4)
""")
case("linalg_qr", """
    a = np.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]); q, r = np.linalg.qr(a); out(q); out(r); out(np.dot(q, r))
    q2, r2 = np.linalg.qr(a.T); out(q2); out(r2)
""")
case("linalg_norm", "out(np.linalg.norm(np.array([3.0, 4.0]))); out(np.linalg.norm(np.array([[1.0, 2.0], [3.0, 4.0]]))); out(np.linalg.norm(np.array([[1.0, 2.0], [3.0, 4.0]]), axis=0))")

# fft
case("fft_pow2", """
    x = np.array([1.0, 2.0, 0.0, -1.0, 1.5, 0.0, 0.0, 3.0]); X = np.fft.fft(x)
    out(X); out(np.fft.ifft(X)); out(abs(X)); out(X.real); out(X.imag)
""")
case("fft_any_length", """
    for n in (1, 3, 5, 6, 12, 100):
        x = np.sin(np.arange(n, dtype=np.float) * 0.7) + np.arange(n, dtype=np.float) * 0.1
        X = np.fft.fft(x); out(X); out(np.fft.ifft(X).real)
""")
case("fft_long", """
    for n in (1024, 1000, 257):
        x = np.sin(np.arange(n, dtype=np.float) * 0.37) * 0.5 + np.cos(np.arange(n, dtype=np.float) * 0.011)
        X = np.fft.fft(x)
        # compared relative to the spectrum's scale: single precision carries about 1e-7 of it
        out(abs(X) / n); out(np.max(abs(np.fft.ifft(X) - x)) < 1e-4)
""")
case("fft_complex_ops", "X = np.fft.fft(np.array([1.0, 0.0, 0.0, 0.0])); out(X * 2); out(X + X); out(X[1]); out(X.tolist())")
case("fft_empty", "out(np.fft.fft(np.zeros(0)))")

# scipy
case("scipy_linalg", """
    from ulab import scipy as spy
    L = np.array([[2.0, 0, 0], [1, 3, 0], [4, 1, 5]]); b = np.array([2.0, 5.0, 10.0])
    out(spy.linalg.solve_triangular(L, b, lower=True)); out(spy.linalg.solve_triangular(L.T, b))
    A = np.array([[4.0, 2.0], [2.0, 3.0]]); c = np.linalg.cholesky(A)
    out(spy.linalg.cho_solve((c, True), np.array([1.0, 2.0])))
""")
case("scipy_optimize", """
    from ulab import scipy as spy
    f = lambda x: x * x - 2
    out(spy.optimize.bisect(f, 0, 2)); out(spy.optimize.newton(f, 1.0)); out(spy.optimize.newton(f, 1.0, fprime=lambda x: 2 * x))
    out(spy.optimize.fmin(lambda v: (v[0] - 1) ** 2 + (v[1] + 2) ** 2, np.array([0.0, 0.0]), disp=0))
    out(spy.optimize.fmin(lambda v: (v[0] - 3) ** 2, np.array([1.0]), xtol=1e-5, disp=0))
""")
case("scipy_bisect_same_sign", "from ulab import scipy as spy; out(spy.optimize.bisect(lambda x: x * x + 1, 0, 2))")
case("scipy_newton_no_convergence", "from ulab import scipy as spy; out(spy.optimize.newton(lambda x: x * x + 1, 0.5, maxiter=10))")
case("scipy_sosfilt", """
    from ulab import scipy as spy
    sos = np.array([[0.2, 0.4, 0.2, 1.0, -0.3, 0.1], [1.0, -1.0, 0.0, 1.0, 0.5, 0.0]])
    x = np.array([1.0, 0.0, 0.0, 2.0, -1.0, 0.5])
    out(spy.signal.sosfilt(sos, x)); y, zf = spy.signal.sosfilt(sos, x, zi=np.zeros((2, 2))); out(y); out(zf)
""")
case("scipy_sosfilt_bad", "from ulab import scipy as spy; out(spy.signal.sosfilt(np.array([[1.0, 0, 0, 2.0, 0, 0]]), np.zeros(3)))")
case("scipy_special", """
    from ulab import scipy as spy
    x = np.array([-1.0, 0.0, 0.5, 2.0])
    out(spy.special.erf(x)); out(spy.special.erfc(x)); out(spy.special.gamma(np.array([0.5, 1.0, 4.5, -0.5])))
    out(spy.special.gammaln(np.array([0.5, 3.0, 10.0])))
""")
case("utils_buffers", """
    from ulab import utils
    b = bytearray([0x01, 0x00, 0xff, 0xff, 0x00, 0x80])
    out(utils.from_int16_buffer(b)); out(utils.from_uint16_buffer(b)); out(utils.from_int16_buffer(b, count=1, offset=2))
    out(utils.from_uint16_buffer(b, byteswap=True))
    out(utils.spectrogram(np.array([1.0, 0.0, -1.0, 0.0])))
""")

# buffer protocol
case("buffer_protocol", """
    import array, struct
    a = np.array([1, 2, 3], dtype=np.int16); out(bytes(a)); out(list(memoryview(a))); out(bytearray(np.array([1, 255], dtype=np.uint8)))
    out(struct.unpack("<3h", a)); out(list(array.array("h", bytes(a))))
    f = np.array([1.5, -2.0], dtype=np.float); out(struct.unpack("<2f", f))
""")


# ---------------------------------------------------------------------------
# Running
# ---------------------------------------------------------------------------
HELPER_ULAB = r'''
from ulab import numpy as np
def _norm(x):
    if isinstance(x, np.ndarray):
        vals = []
        for v in x.flatten().tolist():
            vals.append(v)
        return ("A", str(x.dtype), tuple(x.shape), vals)
    if isinstance(x, (tuple, list)):
        return ("T", [_norm(v) for v in x])
    if isinstance(x, bool):
        return ("S", "b", x)
    if isinstance(x, int):
        return ("S", "i", x)
    if isinstance(x, float):
        return ("S", "f", x)
    if isinstance(x, complex):
        return ("S", "c", (x.real, x.imag))
    if isinstance(x, (bytes, bytearray)):
        return ("S", "y", list(x))
    return ("S", "o", str(x))
def out(x):
    print("R", repr(_norm(x)))
def tryout(f):
    try:
        out(f())
    except Exception as e:
        print("E", _exc_name(e))
'''

HELPER_NUMPY = r'''
import sys
sys.path.insert(0, %r)
import ulab
from ulab import numpy as np
import numpy
def _norm(x):
    if isinstance(x, numpy.ndarray) and x.ndim > 0:
        dt = str(x.dtype)
        dt = {"float64": "float32", "float16": "float32", "complex128": "complex64"}.get(dt, dt)
        if dt in ("int32", "int64", "uint32", "uint64"):
            dt = "wide"
        return ("A", dt, tuple(x.shape), [v for v in x.flatten().tolist()])
    if isinstance(x, (numpy.ndarray, numpy.generic)):
        x = x.item()
    if isinstance(x, (tuple, list)):
        return ("T", [_norm(v) for v in x])
    if isinstance(x, bool):
        return ("S", "b", x)
    if isinstance(x, int):
        return ("S", "i", x)
    if isinstance(x, float):
        return ("S", "f", x)
    if isinstance(x, complex):
        return ("S", "c", (x.real, x.imag))
    if isinstance(x, (bytes, bytearray)):
        return ("S", "y", list(x))
    return ("S", "o", str(x))
def out(x):
    print("R", repr(_norm(x)))
def tryout(f):
    try:
        out(f())
    except Exception as e:
        print("E", _exc_name(e))
'''

# numpy's own exception classes, named by the built-in class they derive from
EXC_NAME = r'''
def _exc_name(e):
    if type(e).__name__ == "LinAlgError":
        return "ValueError"
    for c in type(e).__mro__:
        if c.__module__ == "builtins":
            return c.__name__
    return type(e).__name__
'''


def build_program(helper, cases, exc_name):
    lines = [exc_name if exc_name else "def _exc_name(e):\n    return type(e).__name__\n", helper]
    for i, (name, code) in enumerate(cases):
        lines.append("print('# %d')" % i)
        lines.append("try:")
        lines.append(textwrap.indent(code, "    "))
        lines.append("except Exception as e:")
        lines.append("    print('E', _exc_name(e))")
    return "\n".join(lines) + "\n"


def find_numpy_python():
    for exe in (sys.executable, "/usr/bin/python3"):
        try:
            if subprocess.run([exe, "-c", "import numpy, scipy"], capture_output=True).returncode == 0:
                return exe
        except OSError:
            pass
    return None


def split_results(text):
    res = {}
    cur = None
    for line in text.splitlines():
        if line.startswith("# "):
            cur = int(line[2:])
            res[cur] = []
        elif cur is not None:
            res[cur].append(line)
    return res


def close(x, y):
    if isinstance(x, bool) or isinstance(y, bool):
        return x == y
    if isinstance(x, (int, float)) and isinstance(y, (int, float)):
        fx, fy = float(x), float(y)
        if math.isnan(fx) or math.isnan(fy):
            return math.isnan(fx) and math.isnan(fy)
        if math.isinf(fx) or math.isinf(fy):
            return fx == fy
        return abs(fx - fy) <= 2e-4 * max(1.0, abs(fy))
    if isinstance(x, complex) or isinstance(y, complex):
        return close(complex(x).real, complex(y).real) and close(complex(x).imag, complex(y).imag)
    if isinstance(x, (list, tuple)) and isinstance(y, (list, tuple)):
        return len(x) == len(y) and all(close(a, b) for a, b in zip(x, y))
    return x == y


def same(ours, ref):
    if ref[0] != ours[0]:
        # a numpy scalar and a 1-element result of ours are not the same thing
        return False
    if ref[0] == "A":
        _, dt_r, sh_r, v_r = ref
        _, dt_o, sh_o, v_o = ours
        if tuple(sh_r) != tuple(sh_o):
            return False
        if dt_r != dt_o and not (dt_r == "wide" and dt_o in ("float32", "int16", "uint16")):
            return False
        return close(v_o, v_r)
    if ref[0] == "T":
        return len(ref[1]) == len(ours[1]) and all(same(a, b) for a, b in zip(ours[1], ref[1]))
    _, k_r, v_r = ref
    _, k_o, v_o = ours
    if k_r != k_o and not ({k_r, k_o} <= {"i", "f"}):
        return False
    return close(v_o, v_r)


def compare_case(ours, ref):
    if len(ours) != len(ref):
        return False
    for a, b in zip(ours, ref):
        if a.startswith("R ") and b.startswith("R "):
            import ast
            try:
                va = ast.literal_eval(a[2:].replace("nan", "float('nan')") if False else a[2:])
            except Exception:
                va = eval(a[2:], {"inf": float("inf"), "nan": float("nan")})
            try:
                vb = ast.literal_eval(b[2:])
            except Exception:
                vb = eval(b[2:], {"inf": float("inf"), "nan": float("nan")})
            if not same(va, vb):
                return False
        elif a != b:
            return False
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarnik", required=True)
    ap.add_argument("-k", default="")
    ap.add_argument("-v", action="store_true")
    args = ap.parse_args()
    py = find_numpy_python()
    if py is None:
        print("numpy and scipy are needed for this test (scripts/deps.sh installs them)")
        return 1
    cases = [c for c in CASES if args.k in c[0]]
    prog_ours = build_program(HELPER_ULAB, cases, None)
    prog_ref = build_program(HELPER_NUMPY % os.path.join(HERE, "shim"), cases, EXC_NAME)
    # the program goes in a file: the emulated board's runner takes files only
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cases.py")
        with open(path, "w") as f:
            f.write(prog_ours)
        ours = subprocess.run([args.zarnik, path], capture_output=True, text=True, timeout=600)
    ref = subprocess.run([py, "-W", "ignore", "-c", prog_ref], capture_output=True, text=True, timeout=120)
    if ref.returncode != 0:
        print("reference run failed:\n" + ref.stderr)
        return 1
    r_ours = split_results(ours.stdout)
    r_ref = split_results(ref.stdout)
    failed = 0
    for i, (name, code) in enumerate(cases):
        a, b = r_ours.get(i), r_ref.get(i)
        if a is None or not compare_case(a, b):
            failed += 1
            print("FAIL %s" % name)
            if args.v or True:
                print(textwrap.indent(code, "    | "))
                print("    ulab : " + "\n           ".join(a if a is not None else ["<no output>"]))
                print("    numpy: " + "\n           ".join(b))
    if ours.returncode != 0 and not ours.stdout.endswith("\n"):
        print("zarnik ended abnormally:\n" + ours.stderr[-2000:])
        failed += 1
    print("%d cases, %d failed" % (len(cases), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
