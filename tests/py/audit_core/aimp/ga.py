def __getattr__(name):
    return "ga:" + name
