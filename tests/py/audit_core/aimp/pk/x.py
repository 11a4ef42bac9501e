val = "pk.x"
