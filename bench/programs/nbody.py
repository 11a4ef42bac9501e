# An n-body step: float arithmetic on attributes of small objects.
class Body:
    def __init__(self, x, y, z, vx, vy, vz, m):
        self.x, self.y, self.z = x, y, z
        self.vx, self.vy, self.vz = vx, vy, vz
        self.m = m

def step(bodies, dt):
    n = len(bodies)
    for i in range(n):
        b = bodies[i]
        for j in range(i + 1, n):
            o = bodies[j]
            dx = b.x - o.x
            dy = b.y - o.y
            dz = b.z - o.z
            d2 = dx * dx + dy * dy + dz * dz + 0.01
            mag = dt / (d2 * d2 ** 0.5)
            bm = b.m * mag
            om = o.m * mag
            b.vx -= dx * om
            b.vy -= dy * om
            b.vz -= dz * om
            o.vx += dx * bm
            o.vy += dy * bm
            o.vz += dz * bm
    for b in bodies:
        b.x += dt * b.vx
        b.y += dt * b.vy
        b.z += dt * b.vz

bodies = [Body(i * 1.0, (i * 3 % 7) * 1.0, (i * 5 % 11) * 0.5, 0.0, 0.0, 0.0, 1.0 + i % 3) for i in range(12)]
for _ in range(30000):
    step(bodies, 0.0001)
# Only coarse figures: the interpreter's floats may be narrower than CPython's.
print(len(bodies), round(sum(b.m for b in bodies)), all(abs(b.x) < 100 for b in bodies))
