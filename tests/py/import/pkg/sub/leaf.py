from .. import helper
depth = "leaf"
