// Tokenizer of Python source: a three-character window over a reader, indentation
// tracking, literal concatenation and f-string rewriting.
#pragma once
#include "py/obj.h"
#include "py/reader.h"

// Token kinds. Values are fixed: the grammar tables and the compiler depend on them
// (keywords 14..49 in keyword-table order, operators 58..70 and augmented
// assignments 71..83 in binary-operator order).
typedef enum _zk_token_kind_t {
    // No member is given a value, so each takes the one before plus one; a kind added, dropped or
    // moved shifts everything after it, and the numbers noted at the side must follow.
    ZK_TOKEN_END,                   // 0
    ZK_TOKEN_INVALID,
    ZK_TOKEN_DEDENT_MISMATCH,
    ZK_TOKEN_LONELY_STRING_OPEN,
    ZK_TOKEN_MALFORMED_FSTRING,
    ZK_TOKEN_NEWLINE,               // 5
    ZK_TOKEN_INDENT,
    ZK_TOKEN_DEDENT,
    ZK_TOKEN_NAME,
    ZK_TOKEN_INTEGER,
    ZK_TOKEN_FLOAT_OR_IMAG,         // 10
    ZK_TOKEN_STRING,
    ZK_TOKEN_BYTES,
    ZK_TOKEN_ELLIPSIS,
    // The keywords are sorted by byte value, capitals before underscores before small letters.
    // Subtracting this member gives the place in that order: ZK_TOKEN_KW_TRUE is 16 - 14 = 2.
    ZK_TOKEN_KW_FALSE,              // 14
    ZK_TOKEN_KW_NONE,
    ZK_TOKEN_KW_TRUE,
    ZK_TOKEN_KW___DEBUG__,
    ZK_TOKEN_KW_AND,
    ZK_TOKEN_KW_AS,
    ZK_TOKEN_KW_ASSERT,             // 20
    ZK_TOKEN_KW_ASYNC,
    ZK_TOKEN_KW_AWAIT,
    ZK_TOKEN_KW_BREAK,
    ZK_TOKEN_KW_CLASS,
    ZK_TOKEN_KW_CONTINUE,
    ZK_TOKEN_KW_DEF,
    ZK_TOKEN_KW_DEL,
    ZK_TOKEN_KW_ELIF,
    ZK_TOKEN_KW_ELSE,
    ZK_TOKEN_KW_EXCEPT,             // 30
    ZK_TOKEN_KW_FINALLY,
    ZK_TOKEN_KW_FOR,
    ZK_TOKEN_KW_FROM,
    ZK_TOKEN_KW_GLOBAL,
    ZK_TOKEN_KW_IF,
    ZK_TOKEN_KW_IMPORT,
    ZK_TOKEN_KW_IN,
    ZK_TOKEN_KW_IS,
    ZK_TOKEN_KW_LAMBDA,
    ZK_TOKEN_KW_NONLOCAL,           // 40
    ZK_TOKEN_KW_NOT,
    ZK_TOKEN_KW_OR,
    ZK_TOKEN_KW_PASS,
    ZK_TOKEN_KW_RAISE,
    ZK_TOKEN_KW_RETURN,
    ZK_TOKEN_KW_TRY,
    ZK_TOKEN_KW_WHILE,
    ZK_TOKEN_KW_WITH,
    ZK_TOKEN_KW_YIELD,              // 49
    ZK_TOKEN_OP_ASSIGN,             // 50 :=
    ZK_TOKEN_OP_TILDE,
    ZK_TOKEN_OP_LESS,
    ZK_TOKEN_OP_MORE,
    ZK_TOKEN_OP_DBL_EQUAL,
    ZK_TOKEN_OP_LESS_EQUAL,
    ZK_TOKEN_OP_MORE_EQUAL,
    ZK_TOKEN_OP_NOT_EQUAL,
    // From here to ZK_TOKEN_OP_DBL_STAR, the distance from this member is also the distance from
    // ZK_BINARY_OP_OR. Plus is 63 - 58 = 5, and its augmented form is 76 - 71 = 5 from
    // ZK_TOKEN_DEL_PIPE_EQUAL, so both runs must keep the same order.
    ZK_TOKEN_OP_PIPE,               // 58
    ZK_TOKEN_OP_CARET,
    ZK_TOKEN_OP_AMPERSAND,          // 60
    ZK_TOKEN_OP_DBL_LESS,
    ZK_TOKEN_OP_DBL_MORE,
    ZK_TOKEN_OP_PLUS,
    ZK_TOKEN_OP_MINUS,
    ZK_TOKEN_OP_STAR,
    ZK_TOKEN_OP_AT,
    ZK_TOKEN_OP_DBL_SLASH,
    ZK_TOKEN_OP_SLASH,
    ZK_TOKEN_OP_PERCENT,
    ZK_TOKEN_OP_DBL_STAR,           // 70
    ZK_TOKEN_DEL_PIPE_EQUAL,        // 71
    ZK_TOKEN_DEL_CARET_EQUAL,
    ZK_TOKEN_DEL_AMPERSAND_EQUAL,
    ZK_TOKEN_DEL_DBL_LESS_EQUAL,
    ZK_TOKEN_DEL_DBL_MORE_EQUAL,
    ZK_TOKEN_DEL_PLUS_EQUAL,
    ZK_TOKEN_DEL_MINUS_EQUAL,
    ZK_TOKEN_DEL_STAR_EQUAL,
    ZK_TOKEN_DEL_AT_EQUAL,
    ZK_TOKEN_DEL_DBL_SLASH_EQUAL,   // 80
    ZK_TOKEN_DEL_SLASH_EQUAL,
    ZK_TOKEN_DEL_PERCENT_EQUAL,
    ZK_TOKEN_DEL_DBL_STAR_EQUAL,    // 83
    ZK_TOKEN_DEL_PAREN_OPEN,        // 84
    ZK_TOKEN_DEL_PAREN_CLOSE,
    ZK_TOKEN_DEL_BRACKET_OPEN,
    ZK_TOKEN_DEL_BRACKET_CLOSE,
    ZK_TOKEN_DEL_BRACE_OPEN,
    ZK_TOKEN_DEL_BRACE_CLOSE,
    ZK_TOKEN_DEL_COMMA,             // 90
    ZK_TOKEN_DEL_COLON,
    ZK_TOKEN_DEL_PERIOD,
    ZK_TOKEN_DEL_SEMICOLON,
    ZK_TOKEN_DEL_EQUAL,
    ZK_TOKEN_DEL_MINUS_MORE,        // 95
    // Stays last: it equals the count of kinds, 96, because the last real one is 95.
    ZK_TOKEN_NUMBER_OF,
} zk_token_kind_t;
// These checks pin only the ends of the runs. An extra kind stops the build, but swapping two
// members inside a run passes unnoticed.
static_assert(ZK_TOKEN_NUMBER_OF == 96 && ZK_TOKEN_KW_YIELD == 49 && ZK_TOKEN_OP_PIPE == 58);
static_assert(ZK_TOKEN_DEL_PIPE_EQUAL == 71 && ZK_TOKEN_DEL_PAREN_OPEN == 84);
// Both sides must span 12 steps, 70 - 58 here and 83 - 71 below, so an operator cannot be added to
// one enum alone.
static_assert(ZK_TOKEN_OP_DBL_STAR - ZK_TOKEN_OP_PIPE == ZK_BINARY_OP_POWER - ZK_BINARY_OP_OR);
static_assert(ZK_TOKEN_DEL_DBL_STAR_EQUAL - ZK_TOKEN_DEL_PIPE_EQUAL == ZK_BINARY_OP_INPLACE_POWER - ZK_BINARY_OP_INPLACE_OR);

// The cast gives the reader's end marker the same type as chr0, chr1 and chr2, so it compares
// directly with them.
#define ZK_LEXER_EOF ((unichar)ZK_READER_EOF)

#ifndef ZARNIK_ALLOC_LEXER_INDENT_INIT
#define ZARNIK_ALLOC_LEXER_INDENT_INIT (10)
#endif
#ifndef ZARNIK_ALLOC_LEXEL_INDENT_INC
// A build overrides this only by defining this exact spelling, which differs from the LEXER in the
// macro above.
#define ZARNIK_ALLOC_LEXEL_INDENT_INC (8)
#endif

typedef struct _zk_lexer_t {
    qstr source_name;
    zk_reader_t reader;

    unichar chr0, chr1, chr2;
    unichar chr0_saved, chr1_saved, chr2_saved;

    size_t line;
    size_t column;

    zk_int_t emit_dent;
    // Python joins lines inside open brackets, so line ends and indentation have no meaning there.
    zk_int_t nested_bracket_level;

    size_t alloc_indent_level;
    size_t num_indent_level;
    // The 16-bit elements cannot hold a value above 65535.
    uint16_t *indent_level;

    size_t tok_line;
    size_t tok_column;
    zk_token_kind_t tok_kind;
    vstr_t vstr;
    vstr_t fstring_args;
    size_t fstring_args_idx;
} zk_lexer_t;

zk_lexer_t *zk_lexer_new(qstr src_name, zk_reader_t reader);
zk_lexer_t *zk_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
zk_lexer_t *zk_lexer_new_from_file(qstr filename);
void zk_lexer_free(zk_lexer_t *lex);
// Returns nothing; the token is read from the lexer's own fields.
void zk_lexer_to_next(zk_lexer_t *lex);
