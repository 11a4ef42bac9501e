# Float arithmetic; the checksum is rounded so single and double precision agree.
def mandel(w, h, maxit):
    inside = 0
    for py in range(h):
        y0 = py * 2.0 / h - 1.0
        for px in range(w):
            x0 = px * 3.0 / w - 2.0
            x = y = 0.0
            it = 0
            while it < maxit and x * x + y * y < 4.0:
                x, y = x * x - y * y + x0, 2.0 * x * y + y0
                it += 1
            if it == maxit:
                inside += 1
    return inside
n = mandel(60, 40, 50)
print(round(n / 100))
