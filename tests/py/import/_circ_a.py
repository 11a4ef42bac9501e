import _circ_b
a_value = "A"
def get_b():
    return _circ_b.b_value
