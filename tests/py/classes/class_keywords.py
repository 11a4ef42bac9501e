# Keyword arguments in a class statement (metaclass= among them) are refused with a
# clear TypeError instead of being ignored; a plain class still builds.
class M(type):
    pass


for src in ["class C(metaclass=M): pass", "class D(object, flag=1): pass", "class E(**{'metaclass': M}): pass"]:
    try:
        exec(src)
        print("built", src)
    except TypeError as e:
        print("TypeError", e)


class F(object):
    pass


print(type(F).__name__)
