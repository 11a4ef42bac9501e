from . import sub
raise ValueError("pk3 init fails")
