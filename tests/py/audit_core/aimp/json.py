where = "file json"
