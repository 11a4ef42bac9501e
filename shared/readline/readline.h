// VT100 line editor for the friendly REPL: history, cursor keys, auto-indent, completion.
#pragma once
#include "py/misc.h"
#include "py/zkprint.h"

#define ZARNIK_READLINE_HISTORY_SIZE (8)

void readline_init0(void);
// Set by the port when the console is not an interactive terminal: lines are then read
// without echo or editing.
extern bool readline_plain_input;
int readline(vstr_t *line, const char *prompt);
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);
void readline_push_history(const char *line);

// Completes the word ending at str+len; returns the completion length, 0, or -1 after
// printing the candidates. *compl_str points into the matched interned string.
int zk_repl_autocomplete(const char *str, size_t len, const zk_print_t *print, const char **compl_str);
