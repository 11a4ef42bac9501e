# Helper module for generators_globals.py: a generator that reads this module's globals.
where = 'genmod'
def gen():
    yield where
    yield where
