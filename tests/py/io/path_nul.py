# A path with a NUL byte in it is refused before any file function sees it (the C level
# would act on the part before the NUL: open("nul\0name", "w") would create "nul").
import os

for name, f in [("open", lambda: open("nul\x00name", "w")), ("stat", lambda: os.stat("a\x00b")),
                ("mkdir", lambda: os.mkdir("d\x00x")), ("listdir", lambda: os.listdir(".\x00/"))]:
    try:
        f()
        print(name, "accepted")
    except ValueError as e:
        print(name, "ValueError", e)
try:
    os.stat("nul")
    print("nul was created")
except OSError:
    print("nothing created")
