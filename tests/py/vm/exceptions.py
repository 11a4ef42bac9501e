# Exception flow: except matching, finally on every exit, with blocks, re-raise, chaining.
def trace(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, 'raised', type(e).__name__, e.args)

def ret_finally():
    try:
        return 1
    finally:
        return 2
trace('return in finally', ret_finally)

def ret_through_finally():
    log = []
    try:
        try:
            return log
        finally:
            log.append('inner')
    finally:
        log.append('outer')
trace('return through two', ret_through_finally)

def break_finally():
    out = []
    for x in [1, 2, 3]:
        try:
            break
        finally:
            out.append('f')
    out.append('after')
    return out
trace('break finally', break_finally)

def continue_finally():
    out = []
    for x in range(3):
        try:
            if x == 1:
                continue
            out.append(x)
        finally:
            out.append('f%d' % x)
    return out
trace('continue finally', continue_finally)

def break_in_finally_drops_exc():
    for x in range(2):
        try:
            raise ValueError('dropped')
        finally:
            break
    return 'ok'
trace('break in finally', break_in_finally_drops_exc)

def nested_loops_return():
    for a in range(3):
        for b in range(3):
            try:
                if b == 1:
                    return (a, b)
            finally:
                pass
trace('nested loops', nested_loops_return)

def except_match():
    res = []
    for exc in (ValueError, KeyError, ZeroDivisionError, OSError):
        try:
            raise exc('x')
        except (KeyError, ZeroDivisionError) as e:
            res.append('tuple ' + type(e).__name__)
        except ValueError:
            res.append('value')
        except Exception as e:
            res.append('base ' + type(e).__name__)
    return res
trace('match', except_match)

def reraise():
    try:
        try:
            1 // 0
        except ZeroDivisionError:
            raise
    except ZeroDivisionError as e:
        return 'reraised ' + e.args[0]
trace('reraise', reraise)

def no_active():
    raise
trace('no active', no_active)

def context():
    try:
        try:
            raise KeyError('a')
        except KeyError:
            raise ValueError('b')
    except ValueError as e:
        return (repr(e.__context__), e.__cause__)
trace('context', context)

def cause():
    try:
        raise ValueError('b') from KeyError('a')
    except ValueError as e:
        return (repr(e.__cause__), e.__suppress_context__)
trace('cause', cause)

def else_clause():
    out = []
    try:
        out.append('body')
    except Exception:
        out.append('except')
    else:
        out.append('else')
    finally:
        out.append('finally')
    return out
trace('else', else_clause)

def exc_var_cleared():
    try:
        raise ValueError
    except ValueError as e:
        pass
    try:
        return e
    except NameError:
        return 'e unbound'
trace('exc var', exc_var_cleared)

def raise_non_exception():
    raise 5
trace('raise int', raise_non_exception)

def raise_class():
    raise IndexError
trace('raise class', raise_class)

class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print('enter', self.name)
        return self.name
    def __exit__(self, t, v, tb):
        print('exit', self.name, t.__name__ if t else None, v.args if v else None)
        return self.swallow

def with_normal():
    with CM('a') as n:
        return n + '!'
trace('with return', with_normal)

def with_swallow():
    with CM('b', True):
        raise KeyError('k')
    return 'continued'
trace('with swallow', with_swallow)

def with_propagate():
    with CM('c'):
        raise KeyError('k')
trace('with propagate', with_propagate)

def with_nested_break():
    for i in range(3):
        with CM('d%d' % i), CM('e%d' % i):
            if i == 1:
                break
    return i
trace('with break', with_nested_break)

def with_continue():
    n = 0
    for i in range(2):
        with CM('f%d' % i):
            n += 1
            continue
    return n
trace('with continue', with_continue)

def finally_runs_on_exception():
    out = []
    try:
        try:
            raise RuntimeError('r')
        finally:
            out.append('cleanup')
    except RuntimeError:
        out.append('caught')
    return out
trace('finally exc', finally_runs_on_exception)

# StopIteration from a __next__ ends a for loop normally.
class It:
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        if self.n > 3:
            raise StopIteration
        return self.n
print(list(It()), [x for x in It()])

# Exceptions raised deep in calls unwind every frame.
def deep(n):
    if n == 0:
        raise ValueError('bottom')
    return deep(n - 1)
trace('deep', lambda: deep(20))

# An exception raised by an operation inside an except clause gets no __context__
# (the clause's own block is left first); an explicit raise there does.
try:
    try:
        raise KeyError('a')
    except KeyError:
        1 // 0
except ZeroDivisionError as e:
    print('operation context', e.__context__)
try:
    try:
        raise KeyError('a')
    except KeyError:
        raise ValueError('v')
except ValueError as e:
    print('raise context', type(e.__context__).__name__)

# A class body that raises leaves the module's name lookups intact.
try:
    class Broken:
        attr = 1
        raise RuntimeError('in body')
except RuntimeError as e:
    print('class body', e.args)
marker = 'module name'
print(marker, 'attr' in globals())
