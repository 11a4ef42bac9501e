where = "nspkg.part"
