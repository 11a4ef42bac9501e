// Argument checks: signature words, the table-driven parser and the validators.
#include "runtime_env.h"

namespace {

using ArgTest = rttest::RuntimeTest;
using rttest::message;
using rttest::raised;

// Runs f and turns the outcome into text, so that a table can list successes and failures in one
// column. The expected type is TypeError unless the caller names another. A wrong type is recorded
// without stopping, and the message is still returned for comparison.
std::string error_of(const std::function<void()> &f, const zk_obj_type_t *type = &zk_type_TypeError) {
    zk_obj_t e = raised(f);
    if (e == ZK_OBJ_NULL) {
        return "<no error>";
    }
    EXPECT_EQ(zk_obj_get_type(e), type);
    return message(e);
}

TEST_F(ArgTest, SignatureCheck) {
    // The wording depends on the limits: equal min and max give the exact-count message, while a
    // range reports either the maximum or how many are missing, here 1 - 0 = 1. With kw true, the
    // three keywords are accepted and do not count as positional.
    struct Case {
        size_t n_args, n_kw, min, max;
        bool kw;
        const char *error;
    } cases[] = {
        {3, 0, 1, 2, false, "function expected at most 2 arguments, got 3"},
        {0, 0, 1, 2, false, "function missing 1 required positional arguments"},
        {1, 1, 1, 2, false, "function doesn't take keyword arguments"},
        {1, 0, 2, 2, false, "function takes 2 positional arguments but 1 were given"},
        {2, 0, 1, 2, false, "<no error>"},
        {1, 3, 1, 2, true, "<no error>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(error_of([&] { zk_arg_check_num(c.n_args, c.n_kw, c.min, c.max, c.kw); }), c.error);
    }
}

// The table (a, b=5 keyword-only) with a an int and b an object; plus a bool flag c.
const zk_arg_t table[] = {
    {ZK_QSTR_a, ZK_ARG_INT | ZK_ARG_REQUIRED, {.u_int = 0}},
    {ZK_QSTR_b, ZK_ARG_OBJ | ZK_ARG_KW_ONLY, {.u_rom_obj = ZK_ROM_INT(5)}},
};

TEST_F(ArgTest, TableParsing) {
    zk_obj_t k_b = ZK_OBJ_NEW_QSTR(ZK_QSTR_b);
    zk_obj_t k_c = ZK_OBJ_NEW_QSTR(ZK_QSTR_c);
    zk_obj_t k_a = ZK_OBJ_NEW_QSTR(ZK_QSTR_a);
    zk_arg_val_t out[2];
    // The arguments hold the positional values first, then name and value pairs. The keyword-only
    // b cannot take a second positional value, and naming a after it was filled by position counts
    // as unexpected. A float is refused for an int entry, not truncated.
    struct Case {
        std::vector<zk_obj_t> args;
        size_t n_pos;
        const char *error;
    } cases[] = {
        {{ZK_OBJ_NEW_SMALL_INT(1), ZK_OBJ_NEW_SMALL_INT(2)}, 2, "extra positional arguments given"},
        {{k_b, ZK_OBJ_NEW_SMALL_INT(2)}, 0, "'a' argument required"},
        {{ZK_OBJ_NEW_SMALL_INT(1), k_c, ZK_OBJ_NEW_SMALL_INT(2)}, 1, "unexpected keyword argument 'c'"},
        {{ZK_OBJ_NEW_SMALL_INT(1), k_a, ZK_OBJ_NEW_SMALL_INT(2)}, 1, "unexpected keyword argument 'a'"},
        {{zk_obj_new_float(3.5f)}, 1, "can't convert float to int"},
    };
    for (Case &c : cases) {
        // What follows the positional values comes in pairs: three arguments with one positional
        // leave one keyword.
        size_t n_kw = (c.args.size() - c.n_pos) / 2;
        EXPECT_EQ(error_of([&] { zk_arg_parse_all_kw_array(c.n_pos, n_kw, c.args.data(), 2, table, out); }), c.error);
    }
    zk_obj_t ok[] = {ZK_OBJ_NEW_SMALL_INT(7)};
    zk_arg_parse_all_kw_array(1, 0, ok, 2, table, out);
    EXPECT_EQ(out[0].u_int, 7);
    EXPECT_EQ(out[1].u_obj, ZK_OBJ_NEW_SMALL_INT(5));
    // None is a value like any other here, so it replaces the default of 5.
    zk_obj_t with_b[] = {ZK_OBJ_NEW_SMALL_INT(7), k_b, zk_const_none};
    zk_arg_parse_all_kw_array(1, 1, with_b, 2, table, out);
    EXPECT_EQ(out[1].u_obj, zk_const_none);
}

TEST_F(ArgTest, BoolEntriesTakeTheTruthOfTheValue) {
    static const zk_arg_t flag[] = {{ZK_QSTR_c, ZK_ARG_BOOL, {.u_bool = true}}};
    zk_arg_val_t out[1];
    // The default is true, so a false result proves that the empty list itself was evaluated.
    zk_obj_t empty = zk_obj_new_list(0, nullptr);
    zk_arg_parse_all_kw_array(1, 0, &empty, 1, flag, out);
    EXPECT_FALSE(out[0].u_bool);
    // With both counts zero there is nothing to read, so a null array is allowed and the default
    // is used.
    zk_arg_parse_all_kw_array(0, 0, nullptr, 1, flag, out);
    EXPECT_TRUE(out[0].u_bool);
}

// Both ends of a range are allowed: 256 fails against 0-255, while 255 passes and is returned to
// the caller. A bad index raises IndexError, and its message does not give the range.
TEST_F(ArgTest, Validators) {
    EXPECT_EQ(error_of([] { zk_arg_validate_int_range(256, 0, 255, ZK_QSTR_value); }, &zk_type_ValueError),
        "value must be 0-255");
    EXPECT_EQ(error_of([] { zk_arg_validate_index_range(5, 0, 4, ZK_QSTR_index); }, &zk_type_IndexError),
        "index out of range");
    EXPECT_EQ(error_of([] { zk_arg_validate_int_min(-1, 0, ZK_QSTR_value); }, &zk_type_ValueError),
        "value must be >= 0");
    EXPECT_EQ(error_of([] { zk_arg_validate_length_range(9, 1, 8, ZK_QSTR_value); }, &zk_type_ValueError),
        "value length must be 1-8");
    EXPECT_EQ(error_of([] { zk_arg_validate_type(ZK_OBJ_NEW_SMALL_INT(1), &zk_type_list, ZK_QSTR_value); }),
        "value must be of type list, not int");
    EXPECT_EQ(error_of([] { zk_arg_validate_type_string(zk_const_none, ZK_QSTR_value); }),
        "value must be of type str, not NoneType");
    EXPECT_EQ(zk_arg_validate_int_range(255, 0, 255, ZK_QSTR_value), 255);
    // lengths are unsigned: a huge length is not negative
    EXPECT_EQ(error_of([] { zk_arg_validate_length_max(0xffffffffu, 4, ZK_QSTR_value); }, &zk_type_ValueError),
        "value length must be <= 4");
}

} // namespace
