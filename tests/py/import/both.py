where = "both.py"
