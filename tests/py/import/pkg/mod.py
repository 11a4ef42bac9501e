print("pkg.mod init", __name__)
from . import helper
from .helper import twice
name = "pkg.mod"
