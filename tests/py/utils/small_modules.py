# warnings, locale, codeop and rainbowio.
import warnings, locale, codeop, rainbowio
warnings.warn("x")
warnings.warn("careful", FutureWarning)
try:
    warnings.warn("y", ValueError)
except TypeError as e:
    print("TypeError", e)
warnings.simplefilter("ignore")
warnings.warn("hidden")
warnings.simplefilter("error")
try:
    warnings.warn("z")
except Warning as e:
    print("raised", type(e).__name__, e)
try:
    warnings.simplefilter("sometimes")
except ValueError:
    print("ValueError")
print(locale.getlocale())
print(codeop.compile_command("if x:"), codeop.compile_command("(1,"), type(codeop.compile_command("1 + 1")).__name__)
print([hex(rainbowio.colorwheel(n)) for n in (0, 85, 170, 256, 42, 200)])
