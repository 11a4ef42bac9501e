where = "file"
