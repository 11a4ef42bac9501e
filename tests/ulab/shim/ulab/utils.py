import numpy


def _from(buffer, dtype, count=-1, offset=0, out=None, byteswap=False):
    a = numpy.frombuffer(buffer, dtype=dtype, count=count, offset=offset)
    if byteswap:
        a = a.byteswap()
    a = a.astype(numpy.float32)
    if out is not None:
        out[:] = a
        return out
    return a


def from_int16_buffer(buffer, count=-1, offset=0, out=None, byteswap=False):
    return _from(buffer, "<i2", count, offset, out, byteswap)


def from_uint16_buffer(buffer, count=-1, offset=0, out=None, byteswap=False):
    return _from(buffer, "<u2", count, offset, out, byteswap)


def spectrogram(x):
    return numpy.abs(numpy.fft.fft(x)).astype(numpy.float32)
