where = "both/inner.py (must not be reachable: both.py wins)"
