# eval/exec/compile with default and chosen namespaces.
x = 10
print(eval("x + 1"), eval("x * y", {"x": 2, "y": 3}), eval("a", {"a": 1}, {"a": 2}))
g = {}
exec("x = 1\ndef f():\n    return x + 100", g)
print(x, g["x"], g["f"]())
exec("z = 5")
print(z)
code = compile("q * 2", "<expr>", "eval")
print(eval(code, {"q": 21}))
prog = compile("for i in range(3):\n    acc.append(i)", "<prog>", "exec")
acc = []
exec(prog)
print(acc)
try:
    eval("1+1", [])
except TypeError:
    print("globals must be a dict")
try:
    compile("1", "f", "nope")
except ValueError as e:
    print("ValueError", e)
try:
    eval("1 +")
except SyntaxError:
    print("SyntaxError")
print(eval(b"3 + 4"))

try:
    exec("raise KeyError(3)", {})
except KeyError:
    print("KeyError from exec")
print(x)
