# Method-heavy object code: small classes calling each other's methods, properties.
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def add(self, other):
        return Point(self.x + other.x, self.y + other.y)

    def scaled(self, k):
        return Point(self.x * k, self.y * k)

    @property
    def norm1(self):
        return abs(self.x) + abs(self.y)

class Shape:
    def __init__(self, origin):
        self.origin = origin
        self.moves = 0

    def move(self, d):
        self.origin = self.origin.add(d)
        self.moves += 1
        return self

    def area(self):
        return 0

class Rect(Shape):
    def __init__(self, origin, w, h):
        super().__init__(origin)
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

    @property
    def corner(self):
        return self.origin.add(Point(self.w, self.h))

class Square(Rect):
    def __init__(self, origin, s):
        Rect.__init__(self, origin, s, s)

    def area(self):
        return super().area() + 1

class Counter:
    def __init__(self):
        self.n = 0

    def visit(self, shape):
        self.n += shape.area()
        return self.n

shapes = [Rect(Point(i, i), i % 5 + 1, i % 3 + 1) if i % 2 else Square(Point(i, -i), i % 4 + 1) for i in range(200)]
c = Counter()
d = Point(1, -1)
total = 0
for rep in range(3000):
    for s in shapes:
        s.move(d)
        c.visit(s)
        total += s.corner.norm1 % 7
    total += shapes[rep % 200].origin.scaled(2).norm1
print(total, c.n)
