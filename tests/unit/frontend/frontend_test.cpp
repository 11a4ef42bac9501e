// Lexer token streams, parse-tree shapes and simplifications, syntax errors with their
// lines, and a replay of the fuzz corpus through lexer, parser and compiler.
#include <gtest/gtest.h>
#include "interp_env.h"
#include "lexer_tokens.h"
#include <dirent.h>
#include <pthread.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
extern "C++" {
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
}

namespace {

// Feeds source text to the lexer, the parser and the compiler inside an interpreter that is
// rebuilt over these two static buffers for each test and each corpus input. Results are turned
// into strings and compared with expected ones: tokens lists the token kinds and texts, print_node
// writes a tree in compact form, and parse turns an exception into its type, message and line.
// Parser and compiler report errors by a jump, so calls to them run under an nlr_push. Anything
// taken from the interpreter heap has to be copied out before gc_deinit.
alignas(16) unsigned char heap_mem[128 * 1024];
alignas(16) unsigned char pystack_mem[4096];


// Starting again reuses the same memory, so objects from an earlier interpreter are no longer
// valid. heap_size must not exceed the 128 KiB of heap_mem.
void fresh_interpreter(size_t heap_size = sizeof(heap_mem)) {
    zktest::start_interpreter(heap_mem, heap_size, pystack_mem, sizeof(pystack_mem));
}

class Frontend : public ::testing::Test {
protected:
    void SetUp() override { fresh_interpreter(); }
    void TearDown() override { gc_deinit(); }
};

using zktest::lexer_for;
using zktest::tokens;

std::string print_node(zk_parse_node_t pn);

std::string exc_text(zk_obj_t exc) {
    vstr_t vstr;
    zk_print_t print;
    vstr_init_print(&vstr, 16, &print);
    zk_obj_print_helper(&print, exc, PRINT_STR);
    // The text is copied out before vstr_clear gives up the buffer it lives in.
    std::string s(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return s;
}

size_t exc_line(zk_obj_t exc) {
    size_t n;
    size_t *values;
    zk_obj_exception_get_traceback(exc, &n, &values);
    // The line is the second value of the traceback. With fewer than three values the result is 0,
    // which the error table shows as "@0".
    return n >= 3 ? values[1] : 0;
}

// Compact form of a tree: ints, id(x), str(x), tok(k), const(repr), rule(children...).
std::string print_node(zk_parse_node_t pn) {
    if (ZK_PARSE_NODE_IS_NULL(pn)) {
        return "null";
    }
    if (ZK_PARSE_NODE_IS_SMALL_INT(pn)) {
        return std::to_string(ZK_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (ZK_PARSE_NODE_IS_ID(pn)) {
        return std::string("id(") + qstr_str(ZK_PARSE_NODE_LEAF_ARG(pn)) + ")";
    }
    if (ZK_PARSE_NODE_IS_STRING(pn)) {
        return std::string("str(") + qstr_str(ZK_PARSE_NODE_LEAF_ARG(pn)) + ")";
    }
    if (ZK_PARSE_NODE_IS_TOKEN(pn)) {
        return "tok(" + std::to_string(ZK_PARSE_NODE_LEAF_ARG(pn)) + ")";
    }
    // Null and the leaf kinds are packed into the node word itself, so the word may be used as a
    // pointer only after all the tests above have failed.
    zk_parse_node_struct_t *pns = (zk_parse_node_struct_t *)pn;
    // The child of this rule is an object and not a parse node, so it is printed by its repr;
    // recursing into it would misread the word.
    if (ZK_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
        vstr_t vstr;
        zk_print_t print;
        vstr_init_print(&vstr, 16, &print);
        zk_obj_print_helper(&print, (zk_obj_t)pns->nodes[0], PRINT_REPR);
        std::string s = "const(" + std::string(vstr.buf, vstr.len) + ")";
        vstr_clear(&vstr);
        return s;
    }
    std::string s = "r" + std::to_string(ZK_PARSE_NODE_STRUCT_KIND(pns)) + "(";
    // Children are separated by single spaces, and a rule without children prints as an empty pair
    // of brackets.
    for (size_t i = 0; i < ZK_PARSE_NODE_STRUCT_NUM_NODES(pns); i++) {
        s += (i ? " " : "") + print_node(pns->nodes[i]);
    }
    return s + ")";
}

// Parses src; the tree in compact form, or "Type: message @line" for an exception.
std::string parse(const std::string &src, zk_parse_input_kind_t kind = ZK_PARSE_FILE_INPUT) {
    nlr_buf_t nlr;
    std::string out;
    if (nlr_push(&nlr) == 0) {
        zk_parse_tree_t tree = zk_parse(lexer_for(src), kind);
        // The nodes live in the tree's chunks, so the text has to be made before the tree is
        // cleared.
        out = print_node(tree.root);
        zk_parse_tree_clear(&tree);
        nlr_pop();
    } else {
        // The value carried by the jump is the exception object that was raised.
        zk_obj_t exc = (zk_obj_t)nlr.ret_val;
        out = std::string(qstr_str(zk_obj_get_type(exc)->name)) + ": " + exc_text(exc) + " @" + std::to_string(exc_line(exc));
    }
    return out;
}

// Builds the same prefix as print_node, so the expected trees can name a rule and do not depend on
// its number.
std::string S(int rule) { return "r" + std::to_string(rule); }

struct TokenCase {
    const char *src;
    std::string expected;
};

// An f-string comes out as an ordinary text token followed by the tokens of a format call. f'{a=}'
// gives the text "a={}" and then .format((a),), with each expression in its own brackets and
// followed by a comma. A plain literal joined to an f-string gets its braces doubled, so that
// format leaves them alone.
TEST_F(Frontend, TokenStreams) {
    const std::string NL = std::to_string(ZK_TOKEN_NEWLINE), END = std::to_string(ZK_TOKEN_END);
    const std::string IND = std::to_string(ZK_TOKEN_INDENT), DED = std::to_string(ZK_TOKEN_DEDENT);
    // An entry is a token kind, with a colon and the text if the token carries any. Adjacent text
    // literals join into one token, but text next to bytes stays as two, which the parser later
    // rejects. In the row with the bad unindent, kind 2 takes the place of the newline before the
    // two dedents.
    const TokenCase cases[] = {
        {"", NL + " " + END},
        {"x", "8:x " + NL + " " + END},
        {"if x:\n    y\nz", "35 8:x 91 " + NL + " " + IND + " 8:y " + NL + " " + DED + " 8:z " + NL + " " + END},
        {"if 1:\n    if 2:\n        a\n  b\n", "35 9:1 91 5 6 35 9:2 91 5 6 8:a 2 7 7 8:b 5 0"},
        {"\"a\" 'b'", "11:ab 5 0"},
        {"\"a\" b\"b\"", "11:a 12:b 5 0"},
        {"f'{x!r:>{w}}'", "11:{!r:>{}} 92 8:format 84 84 8:x 85 90 84 8:w 85 90 85 5 0"},
        {"f'{a=}'", "11:a={} 92 8:format 84 84 8:a 85 90 85 5 0"},
        {"f'{a != b}'", "11:{} 92 8:format 84 84 8:a 57 8:b 85 90 85 5 0"},
        {"'{x}' f'{y}'", "11:{{x}}{} 92 8:format 84 84 8:y 85 90 85 5 0"},
        {"b'\\u1234'", "12:\\u1234 5 0"},
        {"'\\u1234'", "11:\xe1\x88\xb4 5 0"},
        {"'\\777'", "11:\xc7\xbf 5 0"},
        {"1_000 0x1e5 1e-5 5j .5", "9:1000 9:0x1e5 10:1e-5 10:5j 10:.5 5 0"},
        {"caf\xc3\xa9", "8:caf\xc3\xa9 5 0"},
        {"R'x' B'x'", "8:R 11:x 8:B 11:x 5 0"},
        {"a <<= b ** c // d -> e := f != g ... .", "8:a 74 8:b 70 8:c 67 8:d 95 8:e 50 8:f 57 8:g 13 92 5 0"},
        {"x = 1\r\ny\rz\n", "8:x 94 9:1 5 8:y 5 8:z 5 0"},
        {"(1,\n2)\nx\\\ny", "84 9:1 90 9:2 85 5 8:x 8:y 5 0"},
        {"! $ ?", "1 1 1 5 0"},
        {"'abc", "3 5 0"},
        {"True __debug__ None", "16 16 15 5 0"},
        {"\tx\n        y", IND + " 5 6 8:y 5 7 0"},
        // Malformed UTF-8 in a name or a text literal; bytes literals may hold any byte.
        {"x = '\xff'", "8:x 94 1 5 0"},
        {"\xc3x = 1", "1 94 9:1 5 0"},
        {"b'\xff'", "12:\xff 5 0"},
    };
    for (const TokenCase &c : cases) {
        EXPECT_EQ(tokens(c.src), c.expected) << "source: " << c.src;
    }
}

TEST_F(Frontend, DebugFollowsOptimisationLevel) {
    // The level is read while the source is lexed, so it has to be set before tokens is called. At
    // level 0 __debug__ gives the same kind as True.
    ZK_STATE_VM(zk_optimise_value) = 1;
    EXPECT_EQ(tokens("__debug__"), "14 5 0");
    ZK_STATE_VM(zk_optimise_value) = 0;
    EXPECT_EQ(tokens("__debug__"), "16 5 0");
}

// The source is a std::string because one error case builds a name of 256 characters.
struct TreeCase {
    std::string src;
    std::string expected;
};

TEST_F(Frontend, TreeShapesAndFolding) {
    // Folding happens while the tree is built, so 1 + 2 * 3 arrives as the single leaf 7. An
    // operation that would raise, such as 1 / 0 or 1 << -1, keeps its rule node and operator
    // token. For and and or, operands behind a deciding constant are dropped: "a or True or b"
    // ends at True, and "False or x" is just x.
    const std::string es = S(RULE_expr_stmt), fl = S(RULE_file_input_2);
    // 2 ** 0.5 prints as 1.4142132 because a float object drops the two lowest mantissa bits and
    // refills them from the next two: 0x3fb504f3 comes back as 0x3fb504f0. 2 ** 62 is beyond the
    // small-int range and so becomes a constant object.
    const TreeCase cases[] = {
        {"x = 1 + 2", es + "(id(x) 3)"},
        {"x = 1 + 2 * 3", es + "(id(x) 7)"},
        {"x = 1 / 0", es + "(id(x) " + S(RULE_term) + "(1 tok(68) 0))"},
        {"x = 1 << -1", es + "(id(x) " + S(RULE_shift_expr) + "(1 tok(61) -1))"},
        {"x = 3 @ 4", es + "(id(x) " + S(RULE_term) + "(3 tok(66) 4))"},
        {"x = 2 ** 0.5 > 1", es + "(id(x) " + S(RULE_comparison) + "(const(1.4142132) tok(53) 1))"},
        {"x = 2 ** 62", es + "(id(x) const(4611686018427387904))"},
        {"x = -2 ** 2, ~5, +3", es + "(id(x) const((-4, -6, 3)))"},
        {"x = ~1.5", es + "(id(x) " + S(RULE_factor_2) + "(tok(51) const(1.5)))"},
        {"x = (1, 2)", es + "(id(x) const((1, 2)))"},
        {"x = 1, 2", es + "(id(x) const((1, 2)))"},
        {"x = (1, 2, 3)", es + "(id(x) const((1, 2, 3)))"},
        {"x = (1,)", es + "(id(x) const((1,)))"},
        {"x = (1, y)", es + "(id(x) " + S(RULE_atom_paren) + "(" + S(RULE_testlist_comp) + "(1 id(y))))"},
        {"x = (1, y, 3)", es + "(id(x) " + S(RULE_atom_paren) + "(" + S(RULE_testlist_comp) + "(1 id(y) 3)))"},
        {"x = [1, 2]", es + "(id(x) " + S(RULE_atom_bracket) + "(" + S(RULE_testlist_comp) + "(1 2)))"},
        {"x = (y)", es + "(id(x) id(y))"},
        {"x = ()", es + "(id(x) " + S(RULE_atom_paren) + "(null))"},
        {"x[1, 2]", es + "(" + S(RULE_atom_expr_normal) + "(id(x) " + S(RULE_trailer_bracket) + "(const((1, 2)))) null)"},
        {"a or True or b", es + "(" + S(RULE_or_test) + "(id(a) tok(16)) null)"},
        {"False or x", es + "(id(x) null)"},
        {"x and 0 and y", es + "(" + S(RULE_and_test) + "(id(x) 0) null)"},
        {"x = not False", es + "(id(x) tok(16))"},
        {"_X = const(5)\ny = _X", fl + "(" + S(RULE_pass_stmt) + "() " + es + "(id(y) 5))"},
        {"X = const(5)\ny = X + 1", fl + "(" + es + "(id(X) 5) " + es + "(id(y) 6))"},
        {"'doc string'\nx", fl + "(" + S(RULE_pass_stmt) + "() " + es + "(id(x) null))"},
        {"'a long doc string here'", S(RULE_pass_stmt) + "()"},
        // Statement-level NEWLINE tokens stay as token leaves (an empty file is just one).
        {"", "tok(5)"},
        {"\nx", fl + "(tok(5) " + es + "(id(x) null))"},
        {"f(a, b,)", es + "(" + S(RULE_atom_expr_normal) + "(id(f) " + S(RULE_trailer_paren) + "(" + S(RULE_arglist) + "(id(a) id(b)))) null)"},
        {"global a, b", S(RULE_global_stmt) + "(" + S(RULE_name_list) + "(id(a) id(b)))"},
        {"x = 'abc' 'def'", es + "(id(x) str(abcdef))"},
        {"x = errno.ENOENT", es + "(id(x) 2)"},
        {"x = errno.nope", es + "(id(x) " + S(RULE_atom_expr_normal) + "(id(errno) " + S(RULE_trailer_period) + "(id(nope))))"},
        {"x = b'ab'", es + "(id(x) const(b'ab'))"},
    };
    // A name set by const() is replaced by its value where it is used. With a leading underscore
    // the assignment itself also turns into an empty pass statement, while X keeps its assignment.
    // A string standing alone as a statement becomes such a pass too.
    for (const TreeCase &c : cases) {
        EXPECT_EQ(parse(c.src), c.expected) << "source: " << c.src;
    }
    // At the prompt a lonely constant is kept (it is printed).
    EXPECT_EQ(parse("'abc'\n", ZK_PARSE_SINGLE_INPUT), es + "(str(abc) null)");
    EXPECT_EQ(parse("1 + 2\n", ZK_PARSE_EVAL_INPUT), S(RULE_eval_input) + "(3 " + S(RULE_eval_input_2) + "())");
}

TEST_F(Frontend, SyntaxErrorsWithLines) {
    const TreeCase cases[] = {
        {"  x = 1", "IndentationError: unexpected indent @1"},
        {"x = 1\n  y = 2", "IndentationError: unexpected indent @2"},
        {"if 1:\n    x\n  y\n", "IndentationError: unindent doesn't match any outer indent level @2"},
        {"x = 1\ns = 'abc\n", "SyntaxError: invalid syntax @2"},
        {"x = [1,\n 2,\n 3 4]", "SyntaxError: invalid syntax @3"},
        {"x = $", "SyntaxError: invalid syntax @1"},
        {"global a,", "SyntaxError: invalid syntax @1"},
        {"import a.b,", "SyntaxError: invalid syntax @1"},
        {"\n\nX = const(y)", "SyntaxError: not a constant @3"},
        {"x = f'{f\"{y}\"}'", "SyntaxError: malformed f-string @1"},
        {"x = 'a' b'b'", "SyntaxError: invalid syntax @1"},
        {"x = '\\N{DASH}'", "NotImplementedError: unicode name escapes @0"},
        {std::string(256, 'a'), "RuntimeError: name too long @0"},
    };
    for (const TreeCase &c : cases) {
        EXPECT_EQ(parse(c.src), c.expected) << "source: " << c.src;
    }
    // An eval input that ends in a line join has no closing newline.
    EXPECT_EQ(parse("x\\", ZK_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @2");
}

TEST_F(Frontend, ExtractList) {
    nlr_buf_t nlr;
    // If anything below raises, control comes back here with a non-zero result and the assertion
    // fails the test.
    ASSERT_EQ(nlr_push(&nlr), 0u);
    zk_parse_tree_t tree = zk_parse(lexer_for("global a, b, c"), ZK_PARSE_FILE_INPUT);
    zk_parse_node_struct_t *g = (zk_parse_node_struct_t *)tree.root;
    zk_parse_node_t *items;
    // When the node is of the given rule, items points at its children. For any other rule the
    // node counts as a list of one, and items points at the caller's own slot, which is why the
    // address is passed. A null node gives an empty list.
    EXPECT_EQ(zk_parse_node_extract_list(&g->nodes[0], RULE_name_list, &items), 3u);
    EXPECT_EQ(ZK_PARSE_NODE_LEAF_ARG(items[2]), qstr_from_str("c"));
    EXPECT_EQ(zk_parse_node_extract_list(&g->nodes[0], RULE_arglist, &items), 1u);
    EXPECT_EQ(items, &g->nodes[0]);
    zk_parse_node_t null_node = ZK_PARSE_NODE_NULL;
    EXPECT_EQ(zk_parse_node_extract_list(&null_node, RULE_name_list, &items), 0u);
    zk_parse_tree_clear(&tree);
    EXPECT_EQ(tree.chunk, nullptr);
    nlr_pop();
}

// The parse tree of a 300-line program fits the first heap area, and freeing it gives
// the memory back.
TEST_F(Frontend, TreeMemoryIsReturned) {
    std::string src;
    for (int i = 0; i < 60; i++) {
        src += "def f" + std::to_string(i) + "(a, b=2):\n    if a > b:\n        return [x * 2 for x in range(a)]\n"
               "    return {'k': (a, b)}\n\n";
    }
    // Collecting first keeps garbage from the start-up out of the baseline.
    gc_collect();
    gc_info_t before, after;
    gc_info(&before);
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0u);
    zk_parse_tree_t tree = zk_parse(lexer_for(src), ZK_PARSE_FILE_INPUT);
    size_t chunk_bytes = 0;
    // The chunks are added up before the clear, which sets tree.chunk to null.
    for (zk_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
        chunk_bytes += c->alloc;
    }
    EXPECT_GT(chunk_bytes, 1000u);
    zk_parse_tree_clear(&tree);
    nlr_pop();
    // No collection is requested before this reading, so it measures what zk_parse_tree_clear
    // itself gave back.
    gc_info(&after);
    // Only interned names stay behind.
    EXPECT_LT(after.used, before.used + chunk_bytes / 4);
}

// The stream reader (used for files) yields the same bytes as the memory reader across
// many buffer-fulls, also with CR LF line ends, and closes its stream at the end.
TEST_F(Frontend, StreamReaderMatchesMemoryReader) {
    std::string src;
    for (int i = 0; i < 40; i++) {
        // Each line is about 40 bytes long, so the source comes to roughly 1600 bytes. It mixes
        // f-strings, a two-byte character, a comment and CR LF, which may be split between two
        // reads.
        src += "x" + std::to_string(i) + " = f'{y!r:>4}' + 'caf\xc3\xa9'  # comment\r\n";
    }
    nlr_buf_t nlr;
    ASSERT_EQ(nlr_push(&nlr), 0u);
    zk_obj_t bytes = zk_obj_new_bytes((const byte *)src.data(), src.size());
    zk_obj_t stream = zk_call_function_1(ZK_OBJ_FROM_PTR(&zk_type_bytesio), bytes);
    zk_reader_t reader;
    zk_reader_new_stream(&reader, stream);
    zk_lexer_t *lex = zk_lexer_new(ZK_QSTR__lt_string_gt_, reader);
    std::string from_stream;
    while (lex->tok_kind != ZK_TOKEN_END) {
        // The text is copied before the lexer moves on, because vstr belongs to the current token.
        from_stream += std::to_string(lex->tok_kind) + ":" + std::string(lex->vstr.buf, lex->vstr.len) + " ";
        zk_lexer_to_next(lex);
    }
    zk_lexer_free(lex);
    // The stream was closed with the reader.
    zk_obj_t dest[2];
    // The lookup runs under the outer handler and is expected to succeed; only the call on the
    // closed stream should raise, and nlr2 catches that.
    zk_load_method(stream, ZK_QSTR_read, dest);
    nlr_buf_t nlr2;
    bool raised = false;
    if (nlr_push(&nlr2) == 0) {
        zk_call_method_n_kw(0, 0, dest);
        nlr_pop();
    } else {
        // Written only after the jump has landed, so raised needs no volatile.
        raised = true;
    }
    EXPECT_TRUE(raised);
    nlr_pop();

    std::string from_mem;
    zk_lexer_t *lex2 = lexer_for(src);
    while (lex2->tok_kind != ZK_TOKEN_END) {
        from_mem += std::to_string(lex2->tok_kind) + ":" + std::string(lex2->vstr.buf, lex2->vstr.len) + " ";
        zk_lexer_to_next(lex2);
    }
    zk_lexer_free(lex2);
    EXPECT_EQ(from_stream, from_mem);
    // Two empty streams would also compare equal, so this makes sure that a good part of the
    // source was really lexed.
    EXPECT_GT(from_mem.size(), src.size() / 2);
}

// Every saved fuzz input goes through lexer, parser and compiler without crashing; only
// Python exceptions may come out. Each runs in a small fresh interpreter.
TEST(FrontendCorpus, ReplayThroughCompiler) {
    DIR *dir = opendir("fuzz/compile/corpus");
    ASSERT_NE(dir, nullptr) << "run from the tests folder";
    size_t n = 0;
    while (struct dirent *e = readdir(dir)) {
        // Skips "." and ".." along with hidden files.
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream f(std::string("fuzz/compile/corpus/") + e->d_name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string data = ss.str();
        fresh_interpreter(32 * 1024);
        // The first byte picks the input kind, as in the fuzz target.
        const volatile zk_parse_input_kind_t kind =
            data.empty() ? ZK_PARSE_FILE_INPUT : (zk_parse_input_kind_t)((unsigned char)data[0] % 3);
        if (!data.empty()) {
            // The selector byte is not part of the program, so it is removed before lexing.
            data.erase(0, 1);
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            zk_parse_tree_t tree = zk_parse(lexer_for(data), kind);
            // The result is dropped: an input is compiled but never run.
            zk_compile(&tree, ZK_QSTR__lt_string_gt_, kind == ZK_PARSE_SINGLE_INPUT);
            nlr_pop();
        } else {
            // A jump with anything but an exception object counts as a failure, and the file name
            // tells which input caused it.
            EXPECT_TRUE(zk_obj_is_exception_instance((zk_obj_t)nlr.ret_val)) << e->d_name;
        }
        // Reached after success and after an exception alike, so the next input starts from a new
        // heap.
        gc_deinit();
        n++;
    }
    closedir(dir);
    // Keeps the test from passing on a nearly empty folder.
    EXPECT_GT(n, 10u);
}

} // namespace
