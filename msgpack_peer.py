# Packing compared byte for byte with the reference MessagePack library, and
# unpacking of the reference's output (including unsigned and 64-bit forms).
import msgpack, io
PACK = [
