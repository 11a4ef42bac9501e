// Fuzz target: small generated programs that hand extreme numbers (counts near 2^15,
// 2^16, 2^30, 2^31 and 2^32, and their negatives) to everything that sizes a buffer,
// counts items or indexes: repetition, join/replace, struct formats, ranges, slicing,
// formatting widths and precisions, byte conversions, shifts. Each input byte triple
// picks an operation and two numbers; every statement runs inside try/except, so only a
// crash, an internal assertion or a hang is a finding.
#include "tests/fuzz/fuzz_env.h"
#include "py/lexer.h"
#include "py/parse.h"
#include <string>

namespace {

const char *const numbers[] = {
    "0", "1", "-1", "2", "7", "255", "256", "-256", "32767", "32768", "32769", "65535", "65536", "65537",
    "-32768", "-65536", "1073741823", "1073741824", "1073741825", "-1073741824", "-1073741825",
    "2147483647", "2147483648", "2147483649", "-2147483647", "-2147483648", "-2147483649",
    "4294967295", "4294967296", "4294967297", "-4294967296", "2**63", "-2**63", "10**20",
};
const size_t n_numbers = sizeof(numbers) / sizeof(numbers[0]);

// N and M stand for the two numbers; K for a small count (0..15).
const char *const templates[] = {
    "'x' * N", "b'ab' * N", "[0, 1] * N", "(1,) * N", "bytearray(b'q') * M", "N * 'yz'",
    "''.join(['ab'] * min(N, 9999))", "'-'.join(['a'] * (N % 99999))", "'ab'.replace('a', 'c' * (N % 99999))",
    "('ab' * 99).replace('a', 'x' * 999, N)", "b'a'.join([b'bc'] * (M % 70000))",
    "struct.calcsize('%di' % N)", "struct.calcsize('%dx%dq' % (N, M))", "struct.pack('%dx' % N)",
    "struct.pack('%ds' % N, b'ab')", "struct.unpack('%di%dB' % (N, M), b'abcd')",
    "struct.unpack_from('%dh' % N, b'abcdef', M)", "struct.pack_into('%dB' % N, bytearray(8), M, 1)",
    "len(range(N, M))", "len(range(N, M, K + 1))", "len(range(M, N, -K - 1))", "range(N, M, 2**30)[K]",
    "range(N, M)[M]", "list(range(N, M, 2**30))[:4]", "range(N, M, K - 7)[::2**29]", "range(N)[N:M:K or 1]",
    "bool(range(N, M, -1))", "list(reversed(range(N, M, 2**29)))[:3]", "range(N) == range(M)",
    "random.randrange(N, M)", "random.randrange(N, M, 2**30)", "random.randint(N, M)",
    "'abcdef'[N:M]", "'abcdef'[N]", "[1, 2, 3][N:M:K - 8]", "b'abc'[M:N]", "memoryview(bytearray(9))[N:M]",
    "[1, 2].insert(N, 0)", "list(range(4)).pop(N)", "'abc'.center(N % 99999)", "'a,b,c'.split(',', N)",
    "'%*d' % (N % 9999, 1)", "'%.*f' % (N % 9999, 1.5)", "'%.*e' % (M % 9999, 2.5)", "('{:%d}' % (N % 9999)).format(1)",
    "'{:.{}f}'.format(0.1, N % 999)", "format(1.5, '.%dg' % (M % 999))", "'%d' % N", "hex(N)", "str(M)",
    "(N).to_bytes(K, 'big')", "(N).to_bytes(M % 99, 'little', signed=True)", "int.from_bytes(bytes(K), 'big') + N",
    "1 << (N % 99999)", "N >> M", "N << (M % 999)", "divmod(N, M)", "N // M", "N % M", "N / M", "float(N) / M",
    "N ** (K % 4)", "pow(N, M, 97)", "pow(N, -1, M)", "N == float(M)", "N < float(M)", "float(N) <= M",
    "round(1.5, N)", "round(N, M)", "int(float(N))", "abs(N)", "-N", "~N", "hash(N)",
    "bytes(N % 99999)", "bytearray(N % 99999)", "array.array('i', [0]) * N", "array.array('b', bytes(M % 99))",
    "sorted([N, M, K])", "min(N, M) + max(N, M)", "sum([N] * K)", "set(range(K)) - {N}", "{N: M}[N]",
    "tuple(zip(range(K), range(N, M)))", "enumerate(range(N, M), M)", "'a' in 'b' * (N % 999)",
    "exec('x = [' + 'a, ' * (N % 70000) + ']', {'a': 1})", "exec('def f():\\n ' + '\\n '.join('v%d = 1' % i for i in range(N % 70000)))",
    "eval('(' * (N % 200) + '1' + ')' * (N % 200))", "eval('[' * (M % 300) + ']' * (M % 300))",
    "json.loads('[' * (N % 999) + ']' * (N % 999))", "json.dumps([N, M])",
};
const size_t n_templates = sizeof(templates) / sizeof(templates[0]);

void replace_all(std::string &s, const char *from, const std::string &to) {
    size_t len = strlen(from);
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
        s.replace(pos, len, to);
    }
}

std::string program(const uint8_t *data, size_t size) {
    std::string src = "import struct, random, array, json\n";
    for (size_t i = 0; i + 2 < size && i < 3 * 24; i += 3) {
        std::string stmt = templates[data[i] % n_templates];
        // whole words only: N and M never appear inside the templates' names
        replace_all(stmt, "N", std::string("(") + numbers[data[i + 1] % n_numbers] + ")");
        replace_all(stmt, "M", std::string("(") + numbers[data[i + 2] % n_numbers] + ")");
        replace_all(stmt, "K", std::to_string((data[i + 1] ^ data[i + 2]) % 16));
        src += "try:\n    " + stmt + "\nexcept Exception:\n    pass\n";
    }
    return src;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int top;
    std::string src = program(data, size);
    fuzz_env::start(&top);
    fuzz_env::run([&] {
        zk_lexer_t *lex = zk_lexer_new_from_str_len(ZK_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        zk_obj_dict_t *globals = (zk_obj_dict_t *)ZK_OBJ_TO_PTR(zk_obj_new_dict(4));
        zk_parse_compile_execute(lex, ZK_PARSE_FILE_INPUT, globals, globals);
    });
    fuzz_env::finish();
    return 0;
}
