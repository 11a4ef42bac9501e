// Token streams as text, for the lexer's unit tests.
#pragma once
#include <string>
extern "C++" {
#include "py/lexer.h"
}

namespace zktest {

// A lexer over src named "<string>".
zk_lexer_t *lexer_for(const std::string &src);
// The tokens of src as "kind" or "kind:text" words separated by spaces (the text for
// names, numbers, strings and bytes), up to and including the end token.
std::string tokens(const std::string &src);

}  // namespace zktest
