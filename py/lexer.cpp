// Tokenizer of Python source. Malformed input never raises here: it becomes an error
// token kind that the parser reports with the right exception and line.
#include "py/lexer.h"
#include "py/runtime.h"

// Keyword texts, sorted by byte value (the lookup exits early on the order); keyword i
// has token kind i + ZK_TOKEN_KW_FALSE.
static const char *const tok_kw[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break",
    "class", "continue", "def", "del", "elif", "else", "except", "finally", "for", "from",
    "global", "if", "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise",
    "return", "try", "while", "with", "yield",
};
static_assert(ZK_ARRAY_SIZE(tok_kw) == ZK_TOKEN_KW_YIELD - ZK_TOKEN_KW_FALSE + 1);

// Operator groups: a plain character starts a group; 'e' x = "if next is x take it and
// stop", 'c' x = "if next is x take it and go on matching"; each e/c is one more kind.
static const char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

static const uint8_t tok_enc_kind[] = {
    ZK_TOKEN_DEL_PAREN_OPEN, ZK_TOKEN_DEL_PAREN_CLOSE,
    ZK_TOKEN_DEL_BRACKET_OPEN, ZK_TOKEN_DEL_BRACKET_CLOSE,
    ZK_TOKEN_DEL_BRACE_OPEN, ZK_TOKEN_DEL_BRACE_CLOSE,
    ZK_TOKEN_DEL_COMMA, ZK_TOKEN_DEL_SEMICOLON, ZK_TOKEN_OP_TILDE,
    ZK_TOKEN_DEL_COLON, ZK_TOKEN_OP_ASSIGN,
    ZK_TOKEN_OP_LESS, ZK_TOKEN_OP_LESS_EQUAL, ZK_TOKEN_OP_DBL_LESS, ZK_TOKEN_DEL_DBL_LESS_EQUAL,
    ZK_TOKEN_OP_MORE, ZK_TOKEN_OP_MORE_EQUAL, ZK_TOKEN_OP_DBL_MORE, ZK_TOKEN_DEL_DBL_MORE_EQUAL,
    ZK_TOKEN_OP_STAR, ZK_TOKEN_DEL_STAR_EQUAL, ZK_TOKEN_OP_DBL_STAR, ZK_TOKEN_DEL_DBL_STAR_EQUAL,
    ZK_TOKEN_OP_PLUS, ZK_TOKEN_DEL_PLUS_EQUAL,
    ZK_TOKEN_OP_MINUS, ZK_TOKEN_DEL_MINUS_EQUAL, ZK_TOKEN_DEL_MINUS_MORE,
    ZK_TOKEN_OP_AMPERSAND, ZK_TOKEN_DEL_AMPERSAND_EQUAL,
    ZK_TOKEN_OP_PIPE, ZK_TOKEN_DEL_PIPE_EQUAL,
    ZK_TOKEN_OP_SLASH, ZK_TOKEN_DEL_SLASH_EQUAL, ZK_TOKEN_OP_DBL_SLASH, ZK_TOKEN_DEL_DBL_SLASH_EQUAL,
    ZK_TOKEN_OP_PERCENT, ZK_TOKEN_DEL_PERCENT_EQUAL,
    ZK_TOKEN_OP_CARET, ZK_TOKEN_DEL_CARET_EQUAL,
    ZK_TOKEN_OP_AT, ZK_TOKEN_DEL_AT_EQUAL,
    ZK_TOKEN_DEL_EQUAL, ZK_TOKEN_OP_DBL_EQUAL,
};
static_assert(ZK_ARRAY_SIZE(tok_enc_kind) == 44);

// ---- character window ----

static inline bool is_end(const zk_lexer_t *lex) { return lex->chr0 == ZK_LEXER_EOF; }
static inline bool is_char(const zk_lexer_t *lex, unichar c) { return lex->chr0 == c; }
static inline bool is_char_or(const zk_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}
static inline bool is_char_following(const zk_lexer_t *lex, unichar c) { return lex->chr1 == c; }
static inline bool is_char_following_following(const zk_lexer_t *lex, unichar c) { return lex->chr2 == c; }
static inline bool is_digit(unichar c) { return c < 128 && unichar_isdigit(c); }
static inline bool is_letter(unichar c) { return c < 128 && unichar_isalpha(c); }
// Identifiers take ASCII letters, digits and '_', plus any byte >= 0x80 (UTF-8 passes through).
static inline bool is_head_of_identifier(unichar c) {
    return is_letter(c) || c == '_' || (c >= 0x80 && c != ZK_LEXER_EOF);
}
static inline bool is_tail_of_identifier(unichar c) { return is_head_of_identifier(c) || is_digit(c); }

static unichar read_source_byte(zk_lexer_t *lex) {
    if (lex->fstring_args_idx != 0) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            return (byte)lex->fstring_args.buf[lex->fstring_args_idx++];
        }
        return 0;
    }
    return lex->reader.readbyte(lex->reader.data);
}

static void next_char(zk_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        lex->line += 1;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + 7) & ~(size_t)7) + 1;
    } else {
        lex->column += 1;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    lex->chr2 = read_source_byte(lex);

    if (lex->fstring_args_idx != 0 && lex->chr0 == 0) {
        // The synthetic .format(...) text is exhausted: resume the real source.
        lex->chr0 = lex->chr0_saved;
        lex->chr1 = lex->chr1_saved;
        lex->chr2 = lex->chr2_saved;
        vstr_reset(&lex->fstring_args);
        lex->fstring_args_idx = 0;
    }

    if (lex->chr1 == '\r') {
        // CR and CR LF both read as one LF.
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = read_source_byte(lex);
        }
    }

    // Input always ends with a newline.
    if (lex->chr2 == ZK_LEXER_EOF && lex->chr1 != ZK_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

static void indent_push(zk_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level,
            lex->alloc_indent_level + ZARNIK_ALLOC_LEXEL_INDENT_INC);
        lex->alloc_indent_level += ZARNIK_ALLOC_LEXEL_INDENT_INC;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}

static inline size_t indent_top(const zk_lexer_t *lex) { return lex->indent_level[lex->num_indent_level - 1]; }
static inline void indent_pop(zk_lexer_t *lex) { lex->num_indent_level -= 1; }

// Skips spaces, comments and backslash-newline joins. Returns true if it stopped at a
// newline that ends a logical line (only when stop_at_newline and outside brackets).
static bool skip_whitespace(zk_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_char(lex, '\n')) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (lex->chr0 < 128 && unichar_isspace(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            next_char(lex);
            while (!is_end(lex) && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && is_char_following(lex, '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// Reads exactly num_digits hex digits into *result; false if one is missing.
static bool get_hex(zk_lexer_t *lex, size_t num_digits, zk_uint_t *result) {
    zk_uint_t num = 0;
    while (num_digits-- != 0) {
        next_char(lex);
        unichar c = lex->chr0;
        if (!(c < 128 && unichar_isxdigit(c))) {
            return false;
        }
        num = (num << 4) + unichar_xdigit_value(c);
    }
    *result = num;
    return true;
}

// Copies one f-string replacement field's expression into fstring_args; chr0 is the
// character after the opening '{'.
static void parse_fstring_field(zk_lexer_t *lex) {
    vstr_t *fa = &lex->fstring_args;
    size_t expr_start = fa->len + 1;   // after the '(' added below
    vstr_add_byte(fa, '(');
    int depth = 0;
    while (!is_end(lex)) {
        unichar c = lex->chr0;
        if (depth == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (is_char_following(lex, 'r') || is_char_following(lex, 's'))
                && (is_char_following_following(lex, ':') || is_char_following_following(lex, '}'))) {
                break;
            }
        }
        if (c == '\n') {
            // A field's expression stays on one line; the literal's own rules then apply.
            break;
        }
        if (c == '[' || c == '{') {
            depth += 1;
        } else if (c == ']' || c == '}') {
            depth -= 1;
        }
        vstr_add_byte(fa, (byte)c);
        next_char(lex);
    }
    // f'{a=}' (or f'{a = }') shows the expression text in front of the value.
    size_t end = fa->len;
    while (end > expr_start && fa->buf[end - 1] == ' ') {
        end -= 1;
    }
    if (end > expr_start && fa->buf[end - 1] == '=') {
        vstr_add_strn(&lex->vstr, fa->buf + expr_start, fa->len - expr_start);
        fa->len = end - 1;
    }
    vstr_add_byte(fa, ')');
    vstr_add_byte(fa, ',');
    vstr_add_byte(&lex->vstr, '{');
}

static void parse_string_literal(zk_lexer_t *lex, bool is_raw, bool is_fstring) {
    // Opening quote(s).
    char quote_char = '\'';
    if (is_char(lex, '\"')) {
        quote_char = '\"';
    }
    next_char(lex);

    size_t num_quotes;
    if (is_char(lex, quote_char) && is_char_following(lex, quote_char)) {
        // Triple-quoted literal.
        next_char(lex);
        next_char(lex);
        num_quotes = 3;
    } else {
        num_quotes = 1;
    }

    if (is_fstring && lex->fstring_args.len == 0) {
        vstr_add_str(&lex->fstring_args, ".format(");
    }

    size_t n_closing = 0;
    while (!is_end(lex) && (num_quotes > 1 || !is_char(lex, '\n')) && n_closing < num_quotes) {
        if (is_char(lex, quote_char)) {
            n_closing += 1;
            vstr_add_char(&lex->vstr, quote_char);
        } else {
            n_closing = 0;

            if (is_fstring && is_char(lex, '{')) {
                if (is_char_following(lex, '{')) {
                    // Escaped brace: kept doubled for str.format.
                    vstr_add_byte(&lex->vstr, '{');
                    next_char(lex);
                    vstr_add_byte(&lex->vstr, '{');
                    next_char(lex);
                } else {
                    next_char(lex);
                    parse_fstring_field(lex);
                }
                continue;
            }

            if (is_char(lex, '\\')) {
                next_char(lex);
                unichar c = lex->chr0;
                // Set when c is a source byte kept as it is rather than a decoded code point.
                bool literal_byte = false;
                if (is_raw) {
                    // Raw: keep the backslash, take the next character literally.
                    vstr_add_char(&lex->vstr, '\\');
                    literal_byte = true;
                } else {
                    switch (c) {
                        case ZK_LEXER_EOF:
                            // Let the loop end the literal.
                            vstr_add_char(&lex->vstr, '\\');
                            continue;
                        case '\n':
                            c = ZK_LEXER_EOF;   // backslash-newline: nothing stored
                            break;
                        case '\\':
                        case '\'':
                        case '"':
                            literal_byte = true;
                            break;
                        case 'a': c = 0x07; break;
                        case 'b': c = 0x08; break;
                        case 't': c = 0x09; break;
                        case 'n': c = 0x0a; break;
                        case 'v': c = 0x0b; break;
                        case 'f': c = 0x0c; break;
                        case 'r': c = 0x0d; break;
                        case 'u':
                        case 'U':
                            if (lex->tok_kind == ZK_TOKEN_BYTES) {
                                // Not escapes in bytes: keep backslash and letter.
                                vstr_add_char(&lex->vstr, '\\');
                                literal_byte = true;
                                break;
                            }
                            ZK_FALLTHROUGH
                        case 'x': {
                            zk_uint_t num = 0;
                            if (!get_hex(lex, (c == 'x' ? 2 : c == 'u' ? 4 : 8), &num)) {
                                lex->tok_kind = ZK_TOKEN_INVALID;
                            }
                            c = num;
                            break;
                        }
                        case 'N':
                            zk_raise_NotImplementedError(ZK_ERROR_TEXT("unicode name escapes"));
                        default:
                            if (c >= '0' && c <= '7') {
                                // One to three octal digits.
                                zk_uint_t num = c - '0';
                                for (int i = 1; i < 3 && lex->chr1 >= '0' && lex->chr1 <= '7'; ++i) {
                                    next_char(lex);
                                    num = num * 8 + (lex->chr0 - '0');
                                }
                                c = num;
                            } else {
                                // Unknown escape: kept with its backslash.
                                vstr_add_char(&lex->vstr, '\\');
                                literal_byte = true;
                            }
                            break;
                    }
                }
                if (c == ZK_LEXER_EOF) {
                    // Nothing to store (backslash-newline).
                } else if (literal_byte) {
                    if (lex->tok_kind == ZK_TOKEN_STRING || lex->tok_kind == ZK_TOKEN_BYTES) {
                        vstr_add_byte(&lex->vstr, (byte)c);
                    }
                } else {
                    if (lex->tok_kind == ZK_TOKEN_STRING) {
                        if (c < 0x110000) {
                            vstr_add_char(&lex->vstr, c);
                        } else {
                            lex->tok_kind = ZK_TOKEN_INVALID;
                        }
                    } else if (lex->tok_kind == ZK_TOKEN_BYTES) {
                        if (c < 0x100) {
                            vstr_add_byte(&lex->vstr, (byte)c);
                        } else {
                            lex->tok_kind = ZK_TOKEN_INVALID;
                        }
                    }
                    // An INVALID token keeps scanning to the closing quote without storing.
                }
            } else {
                // Source bytes are taken as UTF-8 already: stored as they are.
                vstr_add_byte(&lex->vstr, (byte)lex->chr0);
            }
        }
        next_char(lex);
    }

    if (n_closing < num_quotes) {
        lex->tok_kind = ZK_TOKEN_LONELY_STRING_OPEN;
    }

    // Cut off the closing quotes.
    vstr_cut_tail_bytes(&lex->vstr, n_closing);
}

// True if chr0 starts a string or bytes literal (lower-case prefixes only).
static bool is_string_or_bytes(const zk_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1, c2 = lex->chr2;
    if (c0 == '\'' || c0 == '"') {
        return true;
    }
    if ((c0 == 'b' || c0 == 'f' || c0 == 'r' || c0 == 'u') && (c1 == '\'' || c1 == '"')) {
        return true;
    }
    if (((c0 == 'b' && c1 == 'r') || (c0 == 'f' && c1 == 'r') || (c0 == 'r' && c1 == 'b')
         || (c0 == 'r' && c1 == 'f'))
        && (c2 == '\'' || c2 == '"')) {
        return true;
    }
    return false;
}

// Doubles every brace in vstr[from, to), so that text of a plain literal stays literal
// inside the format string of an f-string it is concatenated with.
static void double_braces(vstr_t *vstr, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        char c = vstr->buf[i];
        if (c == '{' || c == '}') {
            vstr_ins_byte(vstr, i, (byte)c);
            i += 1;
            to += 1;
        }
    }
}

static void lex_strings(zk_lexer_t *lex) {
    // Adjacent literals of the same kind concatenate into this one token.
    lex->tok_kind = ZK_TOKEN_END;
    bool have_fstring = false;

    while (is_string_or_bytes(lex)) {
        zk_token_kind_t kind = ZK_TOKEN_STRING;
        bool is_raw = false;
        bool is_fstring = false;
        size_t n_prefix = 0;
        unichar c0 = lex->chr0, c1 = lex->chr1;
        if (c0 != '\'' && c0 != '"') {
            n_prefix = 1;
            if (c1 != '\'' && c1 != '"') {
                n_prefix = 2;
            }
            for (size_t i = 0; i < n_prefix; ++i) {
                unichar p = i == 0 ? c0 : c1;
                if (p == 'b') {
                    kind = ZK_TOKEN_BYTES;
                } else if (p == 'r') {
                    is_raw = true;
                } else if (p == 'f') {
                    is_fstring = true;
                }
                // 'u' is accepted and ignored.
            }
        }

        if (is_fstring && lex->fstring_args_idx != 0) {
            // An f-string inside a replacement field would append its fields to the
            // very text being replayed: refuse it rather than mis-compile it.
            lex->tok_kind = ZK_TOKEN_MALFORMED_FSTRING;
            return;
        }

        if (lex->tok_kind == ZK_TOKEN_END) {
            lex->tok_kind = kind;
        } else if (lex->tok_kind != kind) {
            // Kind changes (or an error was met): this literal becomes the next token.
            break;
        }

        for (size_t i = 0; i < n_prefix; ++i) {
            next_char(lex);
        }
        size_t part_start = lex->vstr.len;
        if (is_fstring && !have_fstring) {
            double_braces(&lex->vstr, 0, part_start);
            have_fstring = true;
        }
        parse_string_literal(lex, is_raw, is_fstring);
        if (!is_fstring && have_fstring) {
            double_braces(&lex->vstr, part_start, lex->vstr.len);
        }
        if (lex->tok_kind == ZK_TOKEN_LONELY_STRING_OPEN) {
            break;
        }

        skip_whitespace(lex, true);
    }
}

void zk_lexer_to_next(zk_lexer_t *lex) {
    if (lex->fstring_args.len != 0 && lex->fstring_args_idx == 0) {
        // Replay the synthetic ".format(...)" text before continuing with the source.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = (byte)lex->fstring_args.buf[0];
        lex->chr1 = (byte)lex->fstring_args.buf[1];
        lex->chr2 = (byte)lex->fstring_args.buf[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);

    bool had_physical_newline = skip_whitespace(lex, true);

    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = ZK_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = ZK_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        // Blank lines and comments between logical lines give no tokens.
        skip_whitespace(lex, false);

        lex->tok_kind = ZK_TOKEN_NEWLINE;

        size_t num_spaces = lex->column - 1;
        if (num_spaces == indent_top(lex)) {
        } else if (num_spaces > indent_top(lex)) {
            if (num_spaces > 0xffff) {
                // The indentation stack holds 16-bit columns.
                lex->tok_kind = ZK_TOKEN_INVALID;
            } else {
                indent_push(lex, num_spaces);
                lex->emit_dent += 1;
            }
        } else {
            while (num_spaces < indent_top(lex)) {
                indent_pop(lex);
                lex->emit_dent -= 1;
            }
            if (num_spaces != indent_top(lex)) {
                lex->tok_kind = ZK_TOKEN_DEDENT_MISMATCH;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = ZK_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        lex_strings(lex);
        if (lex->tok_kind == ZK_TOKEN_STRING && !utf8_check((const byte *)lex->vstr.buf, lex->vstr.len)) {
            // Text objects hold well-formed UTF-8 only.
            lex->tok_kind = ZK_TOKEN_INVALID;
        }
    } else if (is_head_of_identifier(lex->chr0)) {
        lex->tok_kind = ZK_TOKEN_NAME;
        bool non_ascii = lex->chr0 >= 0x80;
        vstr_add_byte(&lex->vstr, (byte)lex->chr0);
        next_char(lex);
        while (!is_end(lex) && is_tail_of_identifier(lex->chr0)) {
            non_ascii |= lex->chr0 >= 0x80;
            vstr_add_byte(&lex->vstr, (byte)lex->chr0);
            next_char(lex);
        }
        if (non_ascii && !utf8_check((const byte *)lex->vstr.buf, lex->vstr.len)) {
            lex->tok_kind = ZK_TOKEN_INVALID;
        }

        // Keyword lookup over the sorted table, stopping once the name sorts lower.
        const char *s = vstr_null_terminated_str(&lex->vstr);
        for (size_t i = 0; i < ZK_ARRAY_SIZE(tok_kw); ++i) {
            int cmp = strcmp(s, tok_kw[i]);
            if (cmp == 0) {
                lex->tok_kind = (zk_token_kind_t)(ZK_TOKEN_KW_FALSE + i);
                if (lex->tok_kind == ZK_TOKEN_KW___DEBUG__) {
                    lex->tok_kind = ZK_STATE_VM(zk_optimise_value) == 0 ? ZK_TOKEN_KW_TRUE : ZK_TOKEN_KW_FALSE;
                }
                break;
            } else if (cmp < 0) {
                break;
            }
        }
    } else if (is_digit(lex->chr0) || (is_char(lex, '.') && is_digit(lex->chr1))) {
        bool forced_integer = false;
        if (is_char(lex, '.')) {
            lex->tok_kind = ZK_TOKEN_FLOAT_OR_IMAG;
        } else {
            lex->tok_kind = ZK_TOKEN_INTEGER;
            if (is_char(lex, '0') && (lex->chr1 == 'b' || lex->chr1 == 'B' || lex->chr1 == 'o'
                                      || lex->chr1 == 'O' || lex->chr1 == 'x' || lex->chr1 == 'X')) {
                forced_integer = true;
            }
        }

        vstr_add_byte(&lex->vstr, (byte)lex->chr0);
        next_char(lex);

        while (!is_end(lex)) {
            unichar c = lex->chr0;
            if (!forced_integer && (c == 'e' || c == 'E')) {
                lex->tok_kind = ZK_TOKEN_FLOAT_OR_IMAG;
                vstr_add_byte(&lex->vstr, 'e');
                next_char(lex);
                if (is_char(lex, '+') || is_char(lex, '-')) {
                    vstr_add_byte(&lex->vstr, (byte)lex->chr0);
                    next_char(lex);
                }
            } else if (is_letter(c) || is_digit(c) || c == '.') {
                if (c == '.' || c == 'j' || c == 'J') {
                    lex->tok_kind = ZK_TOKEN_FLOAT_OR_IMAG;
                }
                vstr_add_byte(&lex->vstr, (byte)c);
                next_char(lex);
            } else if (c == '_') {
                next_char(lex);
            } else {
                break;
            }
        }
    } else {
        // Operators and delimiters.
        const char *t = tok_enc;
        size_t tok_enc_index = 0;
        for (; *t != 0 && !is_char(lex, (unichar)(byte)*t); t += 1) {
            if (*t == 'e' || *t == 'c') {
                t += 1;
            }
            tok_enc_index += 1;
        }

        next_char(lex);

        if (*t == 0) {
            // No such operator.
            lex->tok_kind = ZK_TOKEN_INVALID;
        } else if (*t == '!') {
            if (is_char(lex, '=')) {
                next_char(lex);
                lex->tok_kind = ZK_TOKEN_OP_NOT_EQUAL;
            } else {
                lex->tok_kind = ZK_TOKEN_INVALID;
            }
        } else if (*t == '.') {
            if (is_char(lex, '.') && is_char_following(lex, '.')) {
                next_char(lex);
                next_char(lex);
                lex->tok_kind = ZK_TOKEN_ELLIPSIS;
            } else {
                lex->tok_kind = ZK_TOKEN_DEL_PERIOD;
            }
        } else {
            // Walk the group's e/c entries.
            t += 1;
            size_t t_index = tok_enc_index;
            while (*t == 'c' || *t == 'e') {
                t_index += 1;
                if (is_char(lex, (unichar)(byte)t[1])) {
                    next_char(lex);
                    tok_enc_index = t_index;
                    if (*t == 'e') {
                        break;
                    }
                } else if (*t == 'c') {
                    break;
                }
                t += 2;
            }

            lex->tok_kind = (zk_token_kind_t)tok_enc_kind[tok_enc_index];

            if (lex->tok_kind == ZK_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == ZK_TOKEN_DEL_BRACKET_OPEN
                || lex->tok_kind == ZK_TOKEN_DEL_BRACE_OPEN) {
                lex->nested_bracket_level += 1;
            } else if (lex->tok_kind == ZK_TOKEN_DEL_PAREN_CLOSE || lex->tok_kind == ZK_TOKEN_DEL_BRACKET_CLOSE
                       || lex->tok_kind == ZK_TOKEN_DEL_BRACE_CLOSE) {
                lex->nested_bracket_level -= 1;
            }
        }
    }
}

// Releases the reader (and the lexer once it exists) if creating the lexer raises.
typedef struct _lexer_new_cleanup_t {
    nlr_jump_callback_node_t node;
    zk_reader_t reader;
    zk_lexer_t *lex;
} lexer_new_cleanup_t;

static void lexer_new_cleanup(void *ctx) {
    lexer_new_cleanup_t *c = (lexer_new_cleanup_t *)ctx;
    if (c->lex != nullptr) {
        zk_lexer_free(c->lex);
    } else {
        c->reader.close(c->reader.data);
    }
}

zk_lexer_t *zk_lexer_new(qstr src_name, zk_reader_t reader) {
    lexer_new_cleanup_t cleanup;
    cleanup.reader = reader;
    cleanup.lex = nullptr;
    nlr_push_jump_callback(&cleanup.node, lexer_new_cleanup);

    zk_lexer_t *lex = m_new_obj(zk_lexer_t);
    memset(lex, 0, sizeof(*lex));
    lex->source_name = src_name;
    lex->reader = reader;
    lex->alloc_indent_level = ZARNIK_ALLOC_LEXER_INDENT_INIT;
    lex->indent_level = m_new(uint16_t, lex->alloc_indent_level);
    cleanup.lex = lex;   // from here zk_lexer_free can release everything

    lex->line = 1;
    lex->column = (size_t)-2;   // the three priming next_char calls bring it to 1
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->num_indent_level = 1;
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    lex->fstring_args_idx = 0;

    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    next_char(lex);
    next_char(lex);
    next_char(lex);

    zk_lexer_to_next(lex);

    // An indented first line is reported as "unexpected indent".
    if (lex->tok_column != 1 && lex->tok_kind != ZK_TOKEN_NEWLINE) {
        lex->tok_kind = ZK_TOKEN_INDENT;
    }

    nlr_pop_jump_callback(false);
    return lex;
}

zk_lexer_t *zk_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    zk_reader_t reader;
    zk_reader_new_mem(&reader, (const byte *)str, len, free_len);
    return zk_lexer_new(src_name, reader);
}

zk_lexer_t *zk_lexer_new_from_file(qstr filename) {
    zk_reader_t reader;
    zk_reader_new_file(&reader, filename);
    return zk_lexer_new(filename, reader);
}

void zk_lexer_free(zk_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    if (lex->vstr.buf != nullptr) {
        vstr_clear(&lex->vstr);
    }
    if (lex->fstring_args.buf != nullptr) {
        vstr_clear(&lex->fstring_args);
    }
    m_del(uint16_t, lex->indent_level, lex->alloc_indent_level);
    m_del_obj(zk_lexer_t, lex);
}
