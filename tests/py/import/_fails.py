import _dep_ok
print("running _fails")
raise ValueError("boom in _fails")
