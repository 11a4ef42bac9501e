from . import x as sibling
print("pk.mod sees", sibling.val, __name__)
