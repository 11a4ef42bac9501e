# super() in a dict subclass reaches the native item access, length, iteration and hashing.
class LoggingDict(dict):
    def __init__(self, *a):
        super().__init__(*a)
        self.log = []
    def __getitem__(self, k):
        self.log.append("get " + k)
        return super().__getitem__(k)
    def __setitem__(self, k, v):
        self.log.append("set " + k)
        super().__setitem__(k, v.upper())
    def __delitem__(self, k):
        self.log.append("del " + k)
        super().__delitem__(k)
    def __len__(self):
        return super().__len__() * 10
    def __contains__(self, k):
        return super().__contains__(k.lower())
    def __iter__(self):
        return iter(sorted(super().__iter__()))
d = LoggingDict()
d["a"] = "x"
d["b"] = "y"
print(d["a"], len(d), "A" in d, list(d))
del d["a"]
print(d.log, len(d))
class H(int):
    def __hash__(self):
        return super().__hash__() + 1
    def __eq__(self, o):
        return super().__eq__(o)
