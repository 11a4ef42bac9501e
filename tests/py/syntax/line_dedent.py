# The error is reported at the end of the line before the bad dedent.
x = 1
if x:
        y = 2
    z = 3
