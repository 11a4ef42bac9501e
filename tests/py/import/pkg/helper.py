print("pkg.helper init")
def twice(x):
    return 2 * x
