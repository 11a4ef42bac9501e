# pend_throw: an exception queued for the generator's next resumption.
def g():
    while True:
        try:
            yield 'tick'
        except ValueError as e:
            print('inside', e.args)
            yield 'handled'

gen = g()
print(next(gen))
print(gen.pend_throw(ValueError('first')))
prev = gen.pend_throw(ValueError('second'))
print(type(prev).__name__, prev.args)
print(next(gen))
print(next(gen))

def running():
    yield it.pend_throw(None)
it = running()
try:
    next(it)
except ValueError as e:
    print('ValueError', e.args[0])
