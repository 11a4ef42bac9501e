# An error on the third line of a bracketed expression.
x = [1,
     2,
     3 4]
