# Small utility modules: at-exit order and unregister, warnings actions and category
# checks, colorwheel reference points and wrap-around, codeop continuation, locale.
import atexit, warnings, rainbowio, codeop, locale
def t(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

def first(): print("first registered")
def second(*a, **k): print("second registered", a, k)
def gone(): print("unregistered callback ran")
atexit.register(first)
print(atexit.register(second, 1, x=2) is second)
atexit.register(gone)
atexit.register(gone)
atexit.unregister(gone)
t(lambda: atexit.register(5))
warnings.warn('x')
t(lambda: warnings.warn('y', int)); t(lambda: warnings.warn('y', FutureWarning)); t(lambda: warnings.simplefilter('bogus'))
warnings.simplefilter('ignore')
warnings.warn('must not print')
warnings.simplefilter('error')
try:
    warnings.warn('x')
except Warning as e:
    print("raised", type(e).__name__, e)
t(lambda: warnings.warn('q', FutureWarning))
warnings.simplefilter('always')
warnings.warn('twice')
warnings.warn('twice')
for n in [0, 85, 170, 256, 42, 300, -1, 255, 127]:
    print(n, hex(rainbowio.colorwheel(n)))
t(lambda: codeop.compile_command('if x:')); t(lambda: codeop.compile_command('(1,')); t(lambda: type(codeop.compile_command('x = 1')).__name__)
t(lambda: codeop.compile_command(5))
t(lambda: locale.getlocale())
print("end of program")
