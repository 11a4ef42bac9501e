where = "local json.py"
