from . import x
where = "package"
