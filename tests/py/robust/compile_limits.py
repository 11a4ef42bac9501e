# zarnik-args: -X heapsize=16M
# Sources whose counts pass what the bytecode can encode are refused with a SyntaxError
# at once (never a hang, a too small frame or a write past a table); nesting is
# parsed in linear time up to a depth limit.
def t(name, src):
    try:
        exec(src, {"a": 1, "x": 5})
        print(name, "ok")
    except SyntaxError as e:
        print(name, "SyntaxError", e)
    except (MemoryError, RuntimeError) as e:
        print(name, type(e).__name__, e)


t("list 60000", "y = [" + "a, " * 60000 + "]\nassert len(y) == 60000")
t("list 65536", "y = [" + "a, " * 65536 + "]")
t("tuple 70000", "y = (" + "a, " * 70000 + ")")
t("call 70000", "print(" + "a, " * 70000 + ")")
t("elif 1000", "if x == 0: pass\n" + "".join("elif x == %d: pass\n" % i for i in range(1, 1000)))
t("elif 32769", "if x == 0: pass\n" + "".join("elif x == %d: pass\n" % i for i in range(1, 32770)))
t("nested 500", "y = " + "[" * 500 + "]" * 500)
t("nested 100000", "y = " + "[" * 100000 + "]" * 100000)
t("parens 100000", "y = " + "(" * 100000 + "1" + ")" * 100000)
t("names 66000", "def f():\n" + "".join(" v%d = 1\n" % i for i in range(66000)) + " return 1")
