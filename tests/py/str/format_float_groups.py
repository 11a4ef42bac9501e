# str.format groups the integer digits of floats by "," or "_"; zero padding continues the
# groups, other fills and alignments pad outside them. Values are exact in single precision.
vals = [0.0, -0.0, 0.5, 1234.5, -1234.5, 100.0, 65536.0, 1048576.0, -8.5, 999.5, float("inf"), float("nan")]
specs = [",", ",.2f", "_.1f", ",.0f", "12,.2f", "<12,.1f", "^14,.1f", "012,.2f", "07,.1f", "=+12,.1f",
         "*=+12,.1f", "+,.1f", " ,.1f", ",e", ",.3g", ",g", ",%", "_.0%", "015_.3f", ",F"]
for v in vals:
    print("|".join(("{:" + s + "}").format(v) for s in specs))
total = 4096.0 * 16 + 0.25
print(f"Total: {total:>15,.2f}|{-total:,}|{total:_.1f}")
