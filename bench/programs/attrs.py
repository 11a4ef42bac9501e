# Attribute access and method calls on instances.
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def move(self, dx, dy):
        self.x += dx
        self.y += dy
    def norm1(self):
        return abs(self.x) + abs(self.y)

p = Point(0, 0)
acc = 0
for i in range(300000):
    p.move(1, -1)
    acc += p.norm1() & 255
print(acc, p.x, p.y)
