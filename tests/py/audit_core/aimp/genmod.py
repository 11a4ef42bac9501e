where = "genmod globals"
def gen():
    yield where
    yield where
