// Lexer escapes and error tokens, and parser folding limits not covered elsewhere:
// complex operands and complex results stay unfolded, f-string conversions other
// than !r and !s stay in the expression.
#include <gtest/gtest.h>
#include "interp_env.h"
#include "lexer_tokens.h"
#include <pthread.h>
#include <string>
extern "C++" {
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
}

namespace {

// Each test gives Python source text to the lexer or parser and compares a compact text form of
// the result with an expected string. For folding, the source is parsed as the value of an
// assignment, and the resulting tree is flattened recursively, so a folded constant and an
// unfolded operation read differently. Expected strings are built from the token and rule enums,
// so renumbering those does not break the tables. The interpreter lives in these two static
// buffers, which are set up again for each test, so no Python object may be kept from one test to
// the next.
alignas(16) unsigned char heap_mem[128 * 1024];
alignas(16) unsigned char pystack_mem[4096];


class FrontendEdges : public ::testing::Test {
protected:
    void SetUp() override {
        zktest::start_interpreter(heap_mem, sizeof(heap_mem), pystack_mem, sizeof(pystack_mem));
    }
    void TearDown() override { gc_deinit(); }
};

using zktest::lexer_for;
using zktest::tokens;

std::string repr(zk_obj_t o) {
    vstr_t vstr;
    zk_print_t print;
    vstr_init_print(&vstr, 16, &print);
    zk_obj_print_helper(&print, o, PRINT_REPR);
    // Copies by length before the vstr is cleared, so the result does not depend on the
    // interpreter heap.
    std::string s(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return s;
}

std::string R(int rule) {
    std::string s(1, 'r');
    s.append(std::to_string(rule));
    return s;
}

// Leaves are tested first because the cast to a struct pointer further down is valid only once
// they are ruled out. Recursion then renders children in order, separated by spaces, with an
// absent child shown as null: an empty list becomes its rule number followed by (null).
std::string node(zk_parse_node_t pn) {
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
        std::string s("tok(");
        s.append(std::to_string(ZK_PARSE_NODE_LEAF_ARG(pn)));
        s += ')';
        return s;
    }
    zk_parse_node_struct_t *pns = (zk_parse_node_struct_t *)pn;
    // Here nodes[0] holds an object rather than a parse node, so this case must return before the
    // generic loop would walk it as a child.
    if (ZK_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
        return "const(" + repr((zk_obj_t)pns->nodes[0]) + ")";
    }
    std::string s = R(ZK_PARSE_NODE_STRUCT_KIND(pns));
    s += '(';
    for (size_t i = 0; i < ZK_PARSE_NODE_STRUCT_NUM_NODES(pns); i++) {
        if (i) {
            s += ' ';
        }
        s += node(pns->nodes[i]);
    }
    s += ')';
    return s;
}

// The value side of "x = <expr>" in compact form.
std::string rhs(const std::string &expr) {
    zk_parse_tree_t tree = zk_parse(lexer_for("x = " + expr), ZK_PARSE_FILE_INPUT);
    std::string out = "?";
    // A root of another kind leaves "?", which matches no expected tree and so fails the
    // comparison.
    if (ZK_PARSE_NODE_IS_STRUCT_KIND(tree.root, RULE_expr_stmt)) {
        out = node(((zk_parse_node_struct_t *)tree.root)->nodes[1]);
    }
    // The tree may be released only now, since node() reads from it.
    zk_parse_tree_clear(&tree);
    return out;
}


TEST_F(FrontendEdges, FoldingStopsAtComplexAndErrors) {
    // Division rounds down: 7 // -2 is -3.5 taken to -4, which leaves 7 - 8 = -1 for the
    // remainder. A bare number is a small-int leaf and const(...) an object, so the two shifts pin
    // the boundary between 536870912 and 1073741824. In "1 and y and 2" the true 1 is dropped, but
    // 2 stays because it may be the result.
    struct Case {
        const char *expr;
        std::string tree;
    } const cases[] = {
        // complex constants are not numbers for folding
        {"1j * 2", R(RULE_term) + "(const(1j) tok(" + std::to_string(ZK_TOKEN_OP_STAR) + ") 2)"},
        // a complex result abandons the fold
        {"(-1) ** 0.5", R(RULE_power) + "(-1 const(0.5))"},
        {"2 ** 0.5", "const(1.4142132)"},
        {"7 // -2", "-4"},
        {"7 % -2", "-1"},
        {"-7 // 2", "-4"},
        {"1 << 29", "536870912"},
        {"1 << 30", "const(1073741824)"},
        {"-(-1073741824)", "const(1073741824)"},
        {"-1 >> 100", "-1"},
        {"2 ** -1", "const(0.5)"},
        {"1 % 0", R(RULE_term) + "(1 tok(" + std::to_string(ZK_TOKEN_OP_PERCENT) + ") 0)"},
        {"~True", R(RULE_factor_2) + "(tok(" + std::to_string(ZK_TOKEN_OP_TILDE) + ") tok(" + std::to_string(ZK_TOKEN_KW_TRUE) + "))"},
        {"not 0", "tok(" + std::to_string(ZK_TOKEN_KW_TRUE) + ")"},
        {"0 or 0 or y", "id(y)"},
        {"1 and y and 2", R(RULE_and_test) + "(id(y) 2)"},
        {"(1, 2.5, 'a')", "const((1, 2.5, 'a'))"},
        {"(1, ())", "const((1, ()))"},   // the empty tuple is a constant too
        {"(1, [])", R(RULE_atom_paren) + "(" + R(RULE_testlist_comp) + "(1 " + R(RULE_atom_bracket) + "(null)))"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rhs(c.expr), c.tree) << "expression: " << c.expr;
    }
}

TEST_F(FrontendEdges, EscapesAndErrorTokens) {
    const std::string INV = std::to_string(ZK_TOKEN_INVALID), STR = std::to_string(ZK_TOKEN_STRING),
        BYT = std::to_string(ZK_TOKEN_BYTES), NL = std::to_string(ZK_TOKEN_NEWLINE), END = std::to_string(ZK_TOKEN_END);
    // Expected text is token numbers separated by spaces, with a colon and the content after
    // strings and bytes. Octal 777 is 511, too large for a byte, while octal 101 is 65, the letter
    // A. The literal "\xff" "A " is split because C++ would otherwise read the A as another hex
    // digit.
    struct Case {
        const char *src;
        std::string expected;
    } const cases[] = {
        {"'\\x4g'", INV + " " + NL + " " + END},         // a missing hex digit
        {"'\\U00110000'", INV + " " + NL + " " + END},   // beyond the last code point
        {"'\\U0010ffff'", STR + ":\xf4\x8f\xbf\xbf " + NL + " " + END},
        {"b'\\777'", INV + " " + NL + " " + END},        // above 255 in bytes
        {"b'\\xff\\101'", BYT + ":\xff" "A " + NL + " " + END},
        {"b'\\U00000041'", BYT + ":\\U00000041 " + NL + " " + END},
        {"'\\q\\\\\\''", STR + ":\\q\\' " + NL + " " + END},
        {"r'\\''", STR + ":\\' " + NL + " " + END},
        {"'a\\\nb'", STR + ":ab " + NL + " " + END},
        {"'\\a\\b\\f\\v'", STR + ":\a\b\f\v " + NL + " " + END},
        {"u'x' rb'\\n' br'y'", STR + ":x " + BYT + ":\\n" "y " + NL + " " + END},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tokens(c.src), c.expected) << "source: " << c.src;
    }
}

TEST_F(FrontendEdges, FstringConversionOtherThanRsStaysInTheExpression) {
    // !a does not end the field: the replayed expression holds a lone '!' (INVALID)
    std::string t = tokens("f'{x!a}'");
    // Five characters cover a two-digit token number, the colon and {}; the eight compared for !s
    // below rely on the same width.
    EXPECT_EQ(t.substr(0, 5), std::to_string(ZK_TOKEN_STRING) + ":{}");
    // The surrounding spaces make the search match a whole token number, not digits inside a
    // longer one.
    std::string lone_bang(1, ' ');
    lone_bang.append(std::to_string(ZK_TOKEN_INVALID));
    lone_bang += ' ';
    EXPECT_NE(t.find(lone_bang), std::string::npos) << t;
    // !s ends it and stays in the format text
    EXPECT_EQ(tokens("f'{x!s}'").substr(0, 8), std::to_string(ZK_TOKEN_STRING) + ":{!s} ");
    // a parse of the !a form is a syntax error
    nlr_buf_t nlr;
    // A raise inside zk_parse lands in the else branch; nlr_pop belongs only to the path where
    // nothing was raised.
    if (nlr_push(&nlr) == 0) {
        zk_parse_tree_t tree = zk_parse(lexer_for("f'{x!a}'"), ZK_PARSE_FILE_INPUT);
        zk_parse_tree_clear(&tree);
        nlr_pop();
        ADD_FAILURE() << "f'{x!a}' parsed";
    } else {
        // Compares the exact type, so a subclass of SyntaxError would fail too.
        EXPECT_EQ(zk_obj_get_type((zk_obj_t)nlr.ret_val), &zk_type_SyntaxError);
    }
}

}  // namespace
