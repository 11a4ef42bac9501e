def show():
    print("from printer")
