# An unterminated literal on line 4.
x = 1
y = [1, 2]
s = "abc
print(s)
