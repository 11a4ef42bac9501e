# Class creation errors: native layout conflicts and bases that are not classes.
for bases in [(list, dict), (5,), (len,)]:
    try:
        type("X", bases, {})
    except TypeError as e:
        print("TypeError", e)
class A(list): pass
class B(A, object): pass
b = B([1])
print(b, isinstance(b, list))
