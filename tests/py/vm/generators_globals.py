# A generator runs with the globals of the module that defined it, wherever it is resumed.
import _genmod
where = 'main'
g = _genmod.gen()
print(next(g), where)
def resume():
    return next(g)
print(resume())
