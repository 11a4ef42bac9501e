from .. import value as parent_value
from ..helper import twice
from . import leaf
