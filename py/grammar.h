// The grammar: every rule of the parser in rule-id order (ids are fixed: the compiler
// indexes its dispatch table by them and the parse tree stores them).
// Include with DEF_RULE(rule, kind, ...) defined for rules 0..57 (those with a compiler
// handler) and DEF_RULE_NC(rule, kind, ...) for rules 59..175; rule 58, const_object,
// is created only by the parser's simplifications and is not listed here.
// Kinds: and_(n), and_ident(n), and_blank(n), or_(n), list, list_with_end, one_or_more.
// Arguments: tok(KIND) a token kind ZK_TOKEN_KIND, rule(r) a rule, opt_rule(r) an optional rule.
// No include guard: the file is included once per table that is built from it.

DEF_RULE(file_input, and_ident(1), opt_rule(file_input_2)) // 0
DEF_RULE(file_input_2, one_or_more, rule(file_input_3)) // 1
DEF_RULE(decorated, and_ident(2), rule(decorators), rule(decorated_body)) // 2
DEF_RULE(funcdef, and_blank(8), tok(KW_DEF), tok(NAME), tok(DEL_PAREN_OPEN), opt_rule(typedargslist), tok(DEL_PAREN_CLOSE), opt_rule(funcdefrettype), tok(DEL_COLON), rule(suite)) // 3
DEF_RULE(simple_stmt_2, list_with_end, rule(small_stmt), tok(DEL_SEMICOLON)) // 4
DEF_RULE(expr_stmt, and_(2), rule(testlist_star_expr), opt_rule(expr_stmt_2)) // 5
DEF_RULE(testlist_star_expr, list_with_end, rule(testlist_star_expr_2), tok(DEL_COMMA)) // 6
DEF_RULE(del_stmt, and_(2), tok(KW_DEL), rule(exprlist)) // 7
DEF_RULE(pass_stmt, and_(1), tok(KW_PASS)) // 8
DEF_RULE(break_stmt, and_(1), tok(KW_BREAK)) // 9
DEF_RULE(continue_stmt, and_(1), tok(KW_CONTINUE)) // 10
DEF_RULE(return_stmt, and_(2), tok(KW_RETURN), opt_rule(testlist)) // 11
DEF_RULE(yield_stmt, and_(1), rule(yield_expr)) // 12
DEF_RULE(raise_stmt, and_(2), tok(KW_RAISE), opt_rule(raise_stmt_arg)) // 13
DEF_RULE(import_name, and_(2), tok(KW_IMPORT), rule(dotted_as_names)) // 14
DEF_RULE(import_from, and_(4), tok(KW_FROM), rule(import_from_2), tok(KW_IMPORT), rule(import_from_3)) // 15
DEF_RULE(global_stmt, and_(2), tok(KW_GLOBAL), rule(name_list)) // 16
DEF_RULE(nonlocal_stmt, and_(2), tok(KW_NONLOCAL), rule(name_list)) // 17
DEF_RULE(assert_stmt, and_(3), tok(KW_ASSERT), rule(test), opt_rule(assert_stmt_extra)) // 18
DEF_RULE(async_stmt, and_(2), tok(KW_ASYNC), rule(async_stmt_2)) // 19
DEF_RULE(if_stmt, and_(6), tok(KW_IF), rule(namedexpr_test), tok(DEL_COLON), rule(suite), opt_rule(if_stmt_elif_list), opt_rule(else_stmt)) // 20
DEF_RULE(while_stmt, and_(5), tok(KW_WHILE), rule(namedexpr_test), tok(DEL_COLON), rule(suite), opt_rule(else_stmt)) // 21
DEF_RULE(for_stmt, and_(7), tok(KW_FOR), rule(exprlist), tok(KW_IN), rule(testlist), tok(DEL_COLON), rule(suite), opt_rule(else_stmt)) // 22
DEF_RULE(try_stmt, and_(4), tok(KW_TRY), tok(DEL_COLON), rule(suite), rule(try_stmt_2)) // 23
DEF_RULE(with_stmt, and_(4), tok(KW_WITH), rule(with_stmt_list), tok(DEL_COLON), rule(suite)) // 24
DEF_RULE(suite_block_stmts, one_or_more, rule(stmt)) // 25
DEF_RULE(namedexpr_test, and_ident(2), rule(test), opt_rule(namedexpr_test_2)) // 26
DEF_RULE(test_if_expr, and_ident(2), rule(or_test), opt_rule(test_if_else)) // 27
DEF_RULE(lambdef, and_blank(4), tok(KW_LAMBDA), opt_rule(varargslist), tok(DEL_COLON), rule(test)) // 28
DEF_RULE(lambdef_nocond, and_blank(4), tok(KW_LAMBDA), opt_rule(varargslist), tok(DEL_COLON), rule(test_nocond)) // 29
DEF_RULE(or_test, list, rule(and_test), tok(KW_OR)) // 30
DEF_RULE(and_test, list, rule(not_test), tok(KW_AND)) // 31
DEF_RULE(not_test_2, and_(2), tok(KW_NOT), rule(not_test)) // 32
DEF_RULE(comparison, list, rule(expr), rule(comp_op)) // 33
DEF_RULE(star_expr, and_(2), tok(OP_STAR), rule(expr)) // 34
DEF_RULE(expr, list, rule(xor_expr), tok(OP_PIPE)) // 35
DEF_RULE(xor_expr, list, rule(and_expr), tok(OP_CARET)) // 36
DEF_RULE(and_expr, list, rule(shift_expr), tok(OP_AMPERSAND)) // 37
DEF_RULE(shift_expr, list, rule(arith_expr), rule(shift_op)) // 38
DEF_RULE(arith_expr, list, rule(term), rule(arith_op)) // 39
DEF_RULE(term, list, rule(factor), rule(term_op)) // 40
DEF_RULE(factor_2, and_ident(2), rule(factor_op), rule(factor)) // 41
DEF_RULE(power, and_ident(2), rule(atom_expr), opt_rule(power_dbl_star)) // 42
DEF_RULE(atom_expr_await, and_(3), tok(KW_AWAIT), rule(atom), opt_rule(atom_expr_trailers)) // 43
DEF_RULE(atom_expr_normal, and_ident(2), rule(atom), opt_rule(atom_expr_trailers)) // 44
DEF_RULE(atom_paren, and_(3), tok(DEL_PAREN_OPEN), opt_rule(atom_2b), tok(DEL_PAREN_CLOSE)) // 45
DEF_RULE(atom_bracket, and_(3), tok(DEL_BRACKET_OPEN), opt_rule(testlist_comp), tok(DEL_BRACKET_CLOSE)) // 46
DEF_RULE(atom_brace, and_(3), tok(DEL_BRACE_OPEN), opt_rule(dictorsetmaker), tok(DEL_BRACE_CLOSE)) // 47
DEF_RULE(trailer_paren, and_(3), tok(DEL_PAREN_OPEN), opt_rule(arglist), tok(DEL_PAREN_CLOSE)) // 48
DEF_RULE(trailer_bracket, and_(3), tok(DEL_BRACKET_OPEN), rule(subscriptlist), tok(DEL_BRACKET_CLOSE)) // 49
DEF_RULE(trailer_period, and_(2), tok(DEL_PERIOD), tok(NAME)) // 50
DEF_RULE(subscriptlist, list_with_end, rule(subscript), tok(DEL_COMMA)) // 51
DEF_RULE(subscript_2, and_ident(2), rule(test), opt_rule(subscript_3)) // 52
DEF_RULE(subscript_3, and_(2), tok(DEL_COLON), opt_rule(subscript_3b)) // 53
DEF_RULE(testlist, list_with_end, rule(test), tok(DEL_COMMA)) // 54
DEF_RULE(dictorsetmaker_item, and_ident(2), rule(test), opt_rule(generic_colon_test)) // 55
DEF_RULE(classdef, and_blank(5), tok(KW_CLASS), tok(NAME), opt_rule(classdef_2), tok(DEL_COLON), rule(suite)) // 56
DEF_RULE(yield_expr, and_(2), tok(KW_YIELD), opt_rule(yield_arg)) // 57
DEF_RULE_NC(generic_colon_test, and_ident(2), tok(DEL_COLON), rule(test)) // 59
DEF_RULE_NC(generic_equal_test, and_ident(2), tok(DEL_EQUAL), rule(test)) // 60
DEF_RULE_NC(single_input, or_(3), tok(NEWLINE), rule(simple_stmt), rule(compound_stmt)) // 61
DEF_RULE_NC(file_input_3, or_(2), tok(NEWLINE), rule(stmt)) // 62
DEF_RULE_NC(eval_input, and_ident(2), rule(testlist), opt_rule(eval_input_2)) // 63
DEF_RULE_NC(eval_input_2, and_(1), tok(NEWLINE)) // 64
DEF_RULE_NC(decorator, and_(4), tok(OP_AT), rule(dotted_name), opt_rule(trailer_paren), tok(NEWLINE)) // 65
DEF_RULE_NC(decorators, one_or_more, rule(decorator)) // 66
DEF_RULE_NC(decorated_body, or_(3), rule(classdef), rule(funcdef), rule(async_funcdef)) // 67
DEF_RULE_NC(async_funcdef, and_(2), tok(KW_ASYNC), rule(funcdef)) // 68
DEF_RULE_NC(funcdefrettype, and_ident(2), tok(DEL_MINUS_MORE), rule(test)) // 69
DEF_RULE_NC(typedargslist, list_with_end, rule(typedargslist_item), tok(DEL_COMMA)) // 70
DEF_RULE_NC(typedargslist_item, or_(3), rule(typedargslist_name), rule(typedargslist_star), rule(typedargslist_dbl_star)) // 71
DEF_RULE_NC(typedargslist_name, and_ident(3), tok(NAME), opt_rule(generic_colon_test), opt_rule(generic_equal_test)) // 72
DEF_RULE_NC(typedargslist_star, and_(2), tok(OP_STAR), opt_rule(tfpdef)) // 73
DEF_RULE_NC(typedargslist_dbl_star, and_(3), tok(OP_DBL_STAR), tok(NAME), opt_rule(generic_colon_test)) // 74
DEF_RULE_NC(tfpdef, and_(2), tok(NAME), opt_rule(generic_colon_test)) // 75
DEF_RULE_NC(varargslist, list_with_end, rule(varargslist_item), tok(DEL_COMMA)) // 76
DEF_RULE_NC(varargslist_item, or_(3), rule(varargslist_name), rule(varargslist_star), rule(varargslist_dbl_star)) // 77
DEF_RULE_NC(varargslist_name, and_ident(2), tok(NAME), opt_rule(generic_equal_test)) // 78
DEF_RULE_NC(varargslist_star, and_(2), tok(OP_STAR), opt_rule(vfpdef)) // 79
DEF_RULE_NC(varargslist_dbl_star, and_(2), tok(OP_DBL_STAR), tok(NAME)) // 80
DEF_RULE_NC(vfpdef, and_ident(1), tok(NAME)) // 81
DEF_RULE_NC(stmt, or_(2), rule(compound_stmt), rule(simple_stmt)) // 82
DEF_RULE_NC(simple_stmt, and_ident(2), rule(simple_stmt_2), tok(NEWLINE)) // 83
DEF_RULE_NC(small_stmt, or_(8), rule(del_stmt), rule(pass_stmt), rule(flow_stmt), rule(import_stmt), rule(global_stmt), rule(nonlocal_stmt), rule(assert_stmt), rule(expr_stmt)) // 84
DEF_RULE_NC(expr_stmt_2, or_(3), rule(annassign), rule(expr_stmt_augassign), rule(expr_stmt_assign_list)) // 85
DEF_RULE_NC(expr_stmt_augassign, and_ident(2), rule(augassign), rule(expr_stmt_6)) // 86
DEF_RULE_NC(expr_stmt_assign_list, one_or_more, rule(expr_stmt_assign)) // 87
DEF_RULE_NC(expr_stmt_assign, and_ident(2), tok(DEL_EQUAL), rule(expr_stmt_6)) // 88
DEF_RULE_NC(expr_stmt_6, or_(2), rule(yield_expr), rule(testlist_star_expr)) // 89
DEF_RULE_NC(testlist_star_expr_2, or_(2), rule(star_expr), rule(test)) // 90
DEF_RULE_NC(annassign, and_(3), tok(DEL_COLON), rule(test), opt_rule(expr_stmt_assign)) // 91
DEF_RULE_NC(augassign, or_(13), tok(DEL_PLUS_EQUAL), tok(DEL_MINUS_EQUAL), tok(DEL_STAR_EQUAL), tok(DEL_AT_EQUAL), tok(DEL_SLASH_EQUAL), tok(DEL_PERCENT_EQUAL), tok(DEL_AMPERSAND_EQUAL), tok(DEL_PIPE_EQUAL), tok(DEL_CARET_EQUAL), tok(DEL_DBL_LESS_EQUAL), tok(DEL_DBL_MORE_EQUAL), tok(DEL_DBL_STAR_EQUAL), tok(DEL_DBL_SLASH_EQUAL)) // 92
DEF_RULE_NC(flow_stmt, or_(5), rule(break_stmt), rule(continue_stmt), rule(return_stmt), rule(raise_stmt), rule(yield_stmt)) // 93
DEF_RULE_NC(raise_stmt_arg, and_ident(2), rule(test), opt_rule(raise_stmt_from)) // 94
DEF_RULE_NC(raise_stmt_from, and_ident(2), tok(KW_FROM), rule(test)) // 95
DEF_RULE_NC(import_stmt, or_(2), rule(import_name), rule(import_from)) // 96
DEF_RULE_NC(import_from_2, or_(2), rule(dotted_name), rule(import_from_2b)) // 97
DEF_RULE_NC(import_from_2b, and_ident(2), rule(one_or_more_period_or_ellipsis), opt_rule(dotted_name)) // 98
DEF_RULE_NC(import_from_3, or_(3), tok(OP_STAR), rule(import_as_names_paren), rule(import_as_names)) // 99
DEF_RULE_NC(import_as_names_paren, and_ident(3), tok(DEL_PAREN_OPEN), rule(import_as_names), tok(DEL_PAREN_CLOSE)) // 100
DEF_RULE_NC(one_or_more_period_or_ellipsis, one_or_more, rule(period_or_ellipsis)) // 101
DEF_RULE_NC(period_or_ellipsis, or_(2), tok(DEL_PERIOD), tok(ELLIPSIS)) // 102
DEF_RULE_NC(import_as_name, and_(2), tok(NAME), opt_rule(as_name)) // 103
DEF_RULE_NC(dotted_as_name, and_ident(2), rule(dotted_name), opt_rule(as_name)) // 104
DEF_RULE_NC(as_name, and_ident(2), tok(KW_AS), tok(NAME)) // 105
DEF_RULE_NC(import_as_names, list_with_end, rule(import_as_name), tok(DEL_COMMA)) // 106
DEF_RULE_NC(dotted_as_names, list, rule(dotted_as_name), tok(DEL_COMMA)) // 107
DEF_RULE_NC(dotted_name, list, tok(NAME), tok(DEL_PERIOD)) // 108
DEF_RULE_NC(name_list, list, tok(NAME), tok(DEL_COMMA)) // 109
DEF_RULE_NC(assert_stmt_extra, and_ident(2), tok(DEL_COMMA), rule(test)) // 110
DEF_RULE_NC(compound_stmt, or_(9), rule(if_stmt), rule(while_stmt), rule(for_stmt), rule(try_stmt), rule(with_stmt), rule(funcdef), rule(classdef), rule(decorated), rule(async_stmt)) // 111
DEF_RULE_NC(async_stmt_2, or_(3), rule(funcdef), rule(with_stmt), rule(for_stmt)) // 112
DEF_RULE_NC(if_stmt_elif_list, one_or_more, rule(if_stmt_elif)) // 113
DEF_RULE_NC(if_stmt_elif, and_(4), tok(KW_ELIF), rule(namedexpr_test), tok(DEL_COLON), rule(suite)) // 114
DEF_RULE_NC(try_stmt_2, or_(2), rule(try_stmt_except_and_more), rule(try_stmt_finally)) // 115
DEF_RULE_NC(try_stmt_except_and_more, and_ident(3), rule(try_stmt_except_list), opt_rule(else_stmt), opt_rule(try_stmt_finally)) // 116
DEF_RULE_NC(try_stmt_except, and_(4), tok(KW_EXCEPT), opt_rule(try_stmt_as_name), tok(DEL_COLON), rule(suite)) // 117
DEF_RULE_NC(try_stmt_as_name, and_ident(2), rule(test), opt_rule(as_name)) // 118
DEF_RULE_NC(try_stmt_except_list, one_or_more, rule(try_stmt_except)) // 119
DEF_RULE_NC(try_stmt_finally, and_(3), tok(KW_FINALLY), tok(DEL_COLON), rule(suite)) // 120
DEF_RULE_NC(else_stmt, and_ident(3), tok(KW_ELSE), tok(DEL_COLON), rule(suite)) // 121
DEF_RULE_NC(with_stmt_list, list, rule(with_item), tok(DEL_COMMA)) // 122
DEF_RULE_NC(with_item, and_ident(2), rule(test), opt_rule(with_item_as)) // 123
DEF_RULE_NC(with_item_as, and_ident(2), tok(KW_AS), rule(expr)) // 124
DEF_RULE_NC(suite, or_(2), rule(suite_block), rule(simple_stmt)) // 125
DEF_RULE_NC(suite_block, and_ident(4), tok(NEWLINE), tok(INDENT), rule(suite_block_stmts), tok(DEDENT)) // 126
DEF_RULE_NC(namedexpr_test_2, and_ident(2), tok(OP_ASSIGN), rule(test)) // 127
DEF_RULE_NC(test, or_(2), rule(lambdef), rule(test_if_expr)) // 128
DEF_RULE_NC(test_if_else, and_(4), tok(KW_IF), rule(or_test), tok(KW_ELSE), rule(test)) // 129
DEF_RULE_NC(test_nocond, or_(2), rule(lambdef_nocond), rule(or_test)) // 130
DEF_RULE_NC(not_test, or_(2), rule(not_test_2), rule(comparison)) // 131
DEF_RULE_NC(comp_op, or_(9), tok(OP_LESS), tok(OP_MORE), tok(OP_DBL_EQUAL), tok(OP_LESS_EQUAL), tok(OP_MORE_EQUAL), tok(OP_NOT_EQUAL), tok(KW_IN), rule(comp_op_not_in), rule(comp_op_is)) // 132
DEF_RULE_NC(comp_op_not_in, and_(2), tok(KW_NOT), tok(KW_IN)) // 133
DEF_RULE_NC(comp_op_is, and_(2), tok(KW_IS), opt_rule(comp_op_is_not)) // 134
DEF_RULE_NC(comp_op_is_not, and_(1), tok(KW_NOT)) // 135
DEF_RULE_NC(shift_op, or_(2), tok(OP_DBL_LESS), tok(OP_DBL_MORE)) // 136
DEF_RULE_NC(arith_op, or_(2), tok(OP_PLUS), tok(OP_MINUS)) // 137
DEF_RULE_NC(term_op, or_(5), tok(OP_STAR), tok(OP_AT), tok(OP_SLASH), tok(OP_PERCENT), tok(OP_DBL_SLASH)) // 138
DEF_RULE_NC(factor, or_(2), rule(factor_2), rule(power)) // 139
DEF_RULE_NC(factor_op, or_(3), tok(OP_PLUS), tok(OP_MINUS), tok(OP_TILDE)) // 140
DEF_RULE_NC(atom_expr, or_(2), rule(atom_expr_await), rule(atom_expr_normal)) // 141
DEF_RULE_NC(atom_expr_trailers, one_or_more, rule(trailer)) // 142
DEF_RULE_NC(power_dbl_star, and_ident(2), tok(OP_DBL_STAR), rule(factor)) // 143
DEF_RULE_NC(atom, or_(12), tok(NAME), tok(INTEGER), tok(FLOAT_OR_IMAG), tok(STRING), tok(BYTES), tok(ELLIPSIS), tok(KW_NONE), tok(KW_TRUE), tok(KW_FALSE), rule(atom_paren), rule(atom_bracket), rule(atom_brace)) // 144
DEF_RULE_NC(atom_2b, or_(2), rule(yield_expr), rule(testlist_comp)) // 145
DEF_RULE_NC(testlist_comp, and_ident(2), rule(testlist_comp_2), opt_rule(testlist_comp_3)) // 146
DEF_RULE_NC(testlist_comp_2, or_(2), rule(star_expr), rule(namedexpr_test)) // 147
DEF_RULE_NC(testlist_comp_3, or_(2), rule(comp_for), rule(testlist_comp_3b)) // 148
DEF_RULE_NC(testlist_comp_3b, and_ident(2), tok(DEL_COMMA), opt_rule(testlist_comp_3c)) // 149
DEF_RULE_NC(testlist_comp_3c, list_with_end, rule(testlist_comp_2), tok(DEL_COMMA)) // 150
DEF_RULE_NC(trailer, or_(3), rule(trailer_paren), rule(trailer_bracket), rule(trailer_period)) // 151
DEF_RULE_NC(subscript, or_(2), rule(subscript_3), rule(subscript_2)) // 152
DEF_RULE_NC(subscript_3b, or_(2), rule(subscript_3c), rule(subscript_3d)) // 153
DEF_RULE_NC(subscript_3c, and_(2), tok(DEL_COLON), opt_rule(test)) // 154
DEF_RULE_NC(subscript_3d, and_ident(2), rule(test), opt_rule(sliceop)) // 155
DEF_RULE_NC(sliceop, and_(2), tok(DEL_COLON), opt_rule(test)) // 156
DEF_RULE_NC(exprlist, list_with_end, rule(exprlist_2), tok(DEL_COMMA)) // 157
DEF_RULE_NC(exprlist_2, or_(2), rule(star_expr), rule(expr)) // 158
DEF_RULE_NC(dictorsetmaker, and_ident(2), rule(dictorsetmaker_item), opt_rule(dictorsetmaker_tail)) // 159
DEF_RULE_NC(dictorsetmaker_tail, or_(2), rule(comp_for), rule(dictorsetmaker_list)) // 160
DEF_RULE_NC(dictorsetmaker_list, and_(2), tok(DEL_COMMA), opt_rule(dictorsetmaker_list2)) // 161
DEF_RULE_NC(dictorsetmaker_list2, list_with_end, rule(dictorsetmaker_item), tok(DEL_COMMA)) // 162
DEF_RULE_NC(classdef_2, and_ident(3), tok(DEL_PAREN_OPEN), opt_rule(arglist), tok(DEL_PAREN_CLOSE)) // 163
DEF_RULE_NC(arglist, list_with_end, rule(arglist_2), tok(DEL_COMMA)) // 164
DEF_RULE_NC(arglist_2, or_(3), rule(arglist_star), rule(arglist_dbl_star), rule(argument)) // 165
DEF_RULE_NC(arglist_star, and_(2), tok(OP_STAR), rule(test)) // 166
DEF_RULE_NC(arglist_dbl_star, and_(2), tok(OP_DBL_STAR), rule(test)) // 167
DEF_RULE_NC(argument, and_ident(2), rule(test), opt_rule(argument_2)) // 168
DEF_RULE_NC(argument_2, or_(3), rule(comp_for), rule(generic_equal_test), rule(argument_3)) // 169
DEF_RULE_NC(argument_3, and_(2), tok(OP_ASSIGN), rule(test)) // 170
DEF_RULE_NC(comp_iter, or_(2), rule(comp_for), rule(comp_if)) // 171
DEF_RULE_NC(comp_for, and_blank(5), tok(KW_FOR), rule(exprlist), tok(KW_IN), rule(or_test), opt_rule(comp_iter)) // 172
DEF_RULE_NC(comp_if, and_(3), tok(KW_IF), rule(test_nocond), opt_rule(comp_iter)) // 173
DEF_RULE_NC(yield_arg, or_(2), rule(yield_arg_from), rule(testlist)) // 174
DEF_RULE_NC(yield_arg_from, and_(2), tok(KW_FROM), rule(test)) // 175
