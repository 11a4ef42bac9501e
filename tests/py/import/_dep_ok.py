print("running _dep_ok")
