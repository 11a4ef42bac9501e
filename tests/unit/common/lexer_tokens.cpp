// Token streams as text, for the lexer's unit tests.
#include "lexer_tokens.h"

namespace zktest {

// Turns source text into one string of token kinds by stepping a lexer up to its end token, so a
// test can compare a whole stream at once.
zk_lexer_t *lexer_for(const std::string &src) {
    return zk_lexer_new_from_str_len(ZK_QSTR__lt_string_gt_, src.data(), src.size(), 0);
}

std::string tokens(const std::string &src) {
    std::string out;
    zk_lexer_t *lex = lexer_for(src);
    // Stops after 1000 tokens even if the end token never comes.
    for (int guard = 0; guard < 1000; guard++) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(lex->tok_kind);
        if (lex->tok_kind >= ZK_TOKEN_NAME && lex->tok_kind <= ZK_TOKEN_BYTES) {
            out += ':' + std::string(lex->vstr.buf, lex->vstr.len);
        }
        if (lex->tok_kind == ZK_TOKEN_END) {
            break;
        }
        zk_lexer_to_next(lex);
    }
    zk_lexer_free(lex);
    return out;
}

}  // namespace zktest
