import _circ_a
b_value = "B"
def get_a():
    return _circ_a.a_value
