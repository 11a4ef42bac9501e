# Calendar conversions, sleeping and the clocks.
import time, rtc
t = time.localtime(946684800)
print(t, t.tm_wday, t.tm_yday, t[0])
try:
    time.localtime(946684799)
except OverflowError as e:
    print("OverflowError", e)
print(time.mktime((2024, 2, 30, 0, 0, 0, 0, 0, -1)) == time.mktime((2024, 3, 1, 0, 0, 0, 0, 0, -1)))
print(time.mktime((2024, 1, 1, 0, 0, -1, 0, 0, -1)) == time.mktime((2023, 12, 31, 23, 59, 59, 0, 0, -1)))
print(time.localtime(time.mktime((2031, 13, 1, 25, 61, 0, 0, 0, 0)))[:6])
print(time.localtime(1709251200)[:8], time.localtime(4102444799)[:6])
for bad in [(1999, 1, 1, 0, 0, 0, 0, 0, 0), (2000, 1, 1)]:
    try:
        time.mktime(bad)
    except (OverflowError, TypeError) as e:
        print(type(e).__name__, e)
try:
    time.sleep(-0.1)
except ValueError as e:
    print("ValueError", e)
a = time.monotonic_ns()
time.sleep(0.0004)
time.sleep(0.02)
b = time.monotonic_ns()
print(b > a, (b - a) >= 15000000, isinstance(time.monotonic(), float))
print(time.struct_time((2000, 1, 1, 0, 0, 0, 5, 1, -1)).tm_mon)
try:
    time.struct_time((1, 2))
except ValueError as e:
    print("ValueError", e)
r = rtc.RTC()
r.datetime = time.struct_time((2030, 6, 15, 12, 0, 0, 0, 0, -1))
print(r.datetime[:6], time.localtime()[:3], r.calibration)
class Src:
    datetime = time.struct_time((2040, 1, 2, 3, 4, 5, 0, 2, -1))
rtc.set_time_source(Src())
print(time.time() == time.mktime(Src.datetime), time.localtime()[:6])
