where = "local math.py (the built-in must win)"
