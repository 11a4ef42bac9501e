// The REPL's line editor. It reads console bytes one at a time, edits a vstr_t and
// redraws only what changed, speaking plain VT100.
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "py/runtime.h"
#include "py/objmodule.h"

// Lets a user edit one line at a time on a serial terminal, with history, automatic indentation
// and name completion. readline() sets up a single static state and feeds it bytes;
// readline_process_char() resolves escape sequences and partial UTF-8 characters first and passes
// the rest to the ordinary key handler, until a result of zero or more ends the line. Edits change
// the buffer by byte offsets, while terminal movement is counted in characters, so both cursors
// must be moved together. A plain mode bypasses all of this when the input is not a terminal under
// its control.
#define AUTO_INDENT_ENABLED (0x01)
// Set when auto_indent() has added spaces, so that a Tab or space typed next can be treated
// specially.
#define AUTO_INDENT_JUST_ADDED (0x02)

typedef struct _readline_t {
    vstr_t *line;
    // Length of the text already present when editing starts. Nothing before this offset can be
    // edited, which protects the earlier lines of a multi-line input.
    size_t orig_line_len;
    int escape_seq;
    // Index of the history entry on show, 0 being the newest; -1 means none is shown.
    int hist_cur;
    // Byte offset from the start of the whole buffer, not from orig_line_len. Between keys it
    // rests on a character boundary.
    size_t cursor_pos;
    // Continuation bytes stored so far; they sit after the cursor, which moves only when the
    // character is complete.
    uint8_t utf8_cont_chars;
    uint8_t utf8_cont_need;   // continuation bytes the character being typed needs
    bool utf8_pending;        // a lead byte is stored, its character not yet complete
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
} readline_t;

static readline_t rl;

enum { ESEQ_NONE, ESEQ_ESC, ESEQ_ESC_BRACKET, ESEQ_ESC_BRACKET_DIGIT, ESEQ_ESC_O };

void readline_init0(void) {
    memset(ZK_STATE_VM(readline_hist), 0, sizeof(ZK_STATE_VM(readline_hist)));
}

static char *str_dup_maybe(const char *str) {
    size_t len = strlen(str);
    // Failure is returned rather than raised, so running out of memory costs a history entry and
    // not the line just typed.
    char *s2 = (char *)m_malloc_maybe(len + 1);
    if (s2 == NULL) {
        return NULL;
    }
    memcpy(s2, str, len + 1);
    return s2;
}

static void tx_str(const char *s) {
    zk_hal_stdout_tx_strn(s, strlen(s));
}

// Moves the terminal cursor back by n columns.
static void move_cursor_back(size_t n) {
    if (n == 0) {
        return;
    }
    if (n <= 4) {
        zk_hal_stdout_tx_strn("\b\b\b\b", n);
    } else {
        char buf[16];
        size_t len = 0;
        buf[len++] = 0x1b;
        buf[len++] = '[';
        char digits[10];
        size_t nd = 0;
        do {
            // Digits come out lowest first and are copied in reverse below: for 12 they are stored
            // as 2, 1 and sent as ESC [ 1 2 D.
            digits[nd++] = (char)('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (nd > 0) {
            buf[len++] = digits[--nd];
        }
        buf[len++] = 'D';
        zk_hal_stdout_tx_strn(buf, len);
    }
}

static void erase_line_from_cursor(void) {
    tx_str("\x1b[K");
}

// Converts a byte range to terminal columns, counting one column per character.
static size_t char_count(const char *s, size_t n) {
    return utf8_charlen((const byte *)s, n);
}

// Redraws from the cursor: erase if the line got shorter, print the tail, and put the
// terminal cursor back; then advance the logical cursor by cursor_adv bytes.
static void redraw(size_t old_chars, size_t cursor_adv) {
    vstr_t *line = rl.line;
    // old_chars is the length of the editable part before the edit. Erasing is needed only when it
    // shrank, since otherwise the new text covers the old.
    size_t now_chars = char_count(line->buf + rl.orig_line_len, line->len - rl.orig_line_len);
    if (now_chars < old_chars) {
        erase_line_from_cursor();
    }
    zk_hal_stdout_tx_strn(line->buf + rl.cursor_pos, line->len - rl.cursor_pos);
    size_t tail_chars = char_count(line->buf + rl.cursor_pos + cursor_adv, line->len - rl.cursor_pos - cursor_adv);
    // Inserting b between a and c prints "bc", then steps back over the one character c, so the
    // terminal cursor ends after b.
    move_cursor_back(tail_chars);
    rl.cursor_pos += cursor_adv;
}

static size_t line_chars(void) {
    return char_count(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
}

void readline_push_history(const char *line) {
    // Empty lines are not kept; nor are lines of nothing but (automatic) indentation.
    const char *c = line;
    while (*c == ' ') {
        c++;
    }
    if (*c == '\0') {
        return;
    }
    const char **hist = ZK_STATE_VM(readline_hist);
    // Repeating the newest entry does not store it again; a match further back is still added.
    if (hist[0] != NULL && strcmp(hist[0], line) == 0) {
        return;
    }
    char *copy = str_dup_maybe(line);
    if (copy == NULL) {
        return;
    }
    // Shifts from the oldest end so that no entry is overwritten before it has moved; the oldest
    // one falls out.
    for (int i = ZARNIK_READLINE_HISTORY_SIZE - 1; i > 0; i--) {
        hist[i] = hist[i - 1];
    }
    hist[0] = copy;
}

static void replace_with_history(const char *text) {
    // Move to the start of the editable line, erase, and print the entry.
    move_cursor_back(char_count(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len));
    erase_line_from_cursor();
    // Truncates to the fixed part only, so history replaces the current line and leaves earlier
    // lines of the input in place.
    rl.line->len = rl.orig_line_len;
    if (text != NULL) {
        vstr_add_str(rl.line, text);
    }
    rl.cursor_pos = rl.orig_line_len;
    // The old text is already erased, so 0 is passed as the old length to avoid a second erase.
    redraw(0, rl.line->len - rl.orig_line_len);
}

static void insert_bytes(const char *s, size_t n) {
    // Must be counted before the insertion, as redraw() compares it with the new length.
    size_t old_chars = line_chars();
    for (size_t i = 0; i < n; i++) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, (byte)s[i]);
    }
    redraw(old_chars, n);
}

static void delete_backwards(void) {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t old_chars = line_chars();
    size_t n = 1;
    bool all_spaces = true;
    for (size_t i = rl.orig_line_len; i < rl.cursor_pos; i++) {
        if (rl.line->buf[i] != ' ') {
            all_spaces = false;
            break;
        }
    }
    // With nothing but spaces before the cursor, backspace removes a whole indentation level of
    // four. With fewer than four it removes one.
    if (all_spaces && rl.cursor_pos - rl.orig_line_len >= 4) {
        n = 4;
    } else {
        // Extends over continuation bytes back to the lead byte, so a two-byte character such as
        // C3 A9 goes as a unit with n = 2.
        while (rl.cursor_pos - n > rl.orig_line_len && UTF8_IS_CONT((byte)rl.line->buf[rl.cursor_pos - n])) {
            n++;
        }
    }
    // Measured before the cut, while the bytes are still there: the cursor moves back by columns,
    // the buffer by bytes.
    size_t cols = char_count(rl.line->buf + rl.cursor_pos - n, n);
    vstr_cut_out_bytes(rl.line, rl.cursor_pos - n, n);
    rl.cursor_pos -= n;
    move_cursor_back(cols);
    redraw(old_chars, 0);
}

static void delete_forwards(void) {
    if (rl.cursor_pos >= rl.line->len) {
        return;
    }
    size_t old_chars = line_chars();
    size_t n = 1;
    // Takes the continuation bytes along with the lead byte under the cursor, so no partial
    // character remains.
    while (rl.cursor_pos + n < rl.line->len && UTF8_IS_CONT((byte)rl.line->buf[rl.cursor_pos + n])) {
        n++;
    }
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, n);
    redraw(old_chars, 0);
}

static void cursor_home(void) {
    move_cursor_back(char_count(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len));
    rl.cursor_pos = rl.orig_line_len;
}

static void cursor_end(void) {
    // Printing the rest of the line moves the terminal cursor to its end, so no movement sequence
    // is needed.
    zk_hal_stdout_tx_strn(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

static void reprint_prompt_and_line(void) {
    tx_str(rl.prompt);
    // Used when the cursor is on a fresh line or a cleared screen. Only the current line is
    // printed again, and the cursor then steps back to its former place.
    zk_hal_stdout_tx_strn(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    size_t save = rl.cursor_pos;
    zk_hal_stdout_tx_strn(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    move_cursor_back(char_count(rl.line->buf + save, rl.line->len - save));
}

static void do_tab(void) {
    if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
        // The first Tab after automatic indentation is swallowed. Zero also clears the enabled
        // flag, so indentation stays off until readline_init() is given an empty buffer.
        rl.auto_indent_state = 0;
        return;
    }
    // After whitespace there is no word to complete, so Tab indents. At the start of a
    // continuation line the byte before the cursor is the previous newline, which counts as well.
    if (rl.line->len > 0 && rl.cursor_pos > 0 && unichar_isspace((byte)rl.line->buf[rl.cursor_pos - 1])) {
        insert_bytes("    ", 4);
        return;
    }
    const char *compl_str;
    int n = zk_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len, &zk_plat_print, &compl_str);
    if (n == 0) {
        return;
    }
    // The candidates were printed over the display, so the prompt and line have to be drawn again
    // below them.
    if (n == -1) {
        reprint_prompt_and_line();
        return;
    }
    // compl_str may point into a longer name, so exactly n bytes are inserted rather than a whole
    // string.
    insert_bytes(compl_str, n);
}

static void auto_indent(void) {
    vstr_t *line = rl.line;
    // Indentation is added only after a finished line, one that ends in a newline.
    if (line->len < 2 || line->buf[line->len - 1] != '\n') {
        return;
    }
    // The last complete line L, between the previous newline and the final one.
    size_t end = line->len - 1;
    size_t start = end;
    while (start > 0 && line->buf[start - 1] != '\n') {
        start--;
    }
    size_t spaces = 0;
    while (start + spaces < end && line->buf[start + spaces] == ' ') {
        spaces++;
    }
    bool only_spaces = start + spaces == end;
    if (start > 0 && only_spaces) {
        // Previous line empty or only spaces too: two blank lines end the block.
        size_t pend = start - 1;
        size_t pstart = pend;
        while (pstart > 0 && line->buf[pstart - 1] != '\n') {
            pstart--;
        }
        bool prev_blank = true;
        for (size_t i = pstart; i < pend; i++) {
            if (line->buf[i] != ' ') {
                prev_blank = false;
                break;
            }
        }
        if (prev_blank) {
            return;
        }
    }
    // Incomplete levels are dropped, so 6 spaces count as one. The line "    if x:" gives 1 + 1
    // levels, and 8 spaces are added.
    size_t levels = spaces / 4;
    if (line->buf[line->len - 2] == ':') {
        levels++;
    }
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(line, "    ", 4);
        zk_hal_stdout_tx_strn("    ", 4);
        // orig_line_len stays where it is, so the added spaces belong to the editable part and can
        // be deleted.
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    // Set before auto_indent() runs; otherwise the indentation would count as fixed text.
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = rl.orig_line_len;
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_need = 0;
    rl.utf8_pending = false;
    rl.prompt = prompt;
    tx_str(prompt);
    // An empty buffer marks the start of a new input. For continuation lines the state carries
    // over, so indentation switched off by the user stays off.
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    if (rl.auto_indent_state & AUTO_INDENT_ENABLED) {
        auto_indent();
    }
}

static void history_move(int dir) {
    const char **hist = ZK_STATE_VM(readline_hist);
    if (dir < 0) {   // older
        // Stops at the last slot or at the first unused one, and the line then stays unchanged.
        if (rl.hist_cur < ZARNIK_READLINE_HISTORY_SIZE - 1 && hist[rl.hist_cur + 1] != NULL) {
            rl.hist_cur++;
            replace_with_history(hist[rl.hist_cur]);
        }
    } else {
        if (rl.hist_cur >= 0) {
            rl.hist_cur--;
            // Moving past the newest entry gives an empty line; text typed before browsing began
            // is not kept.
            replace_with_history(rl.hist_cur >= 0 ? hist[rl.hist_cur] : NULL);
        }
    }
}

// Returns -1 to go on reading, 0 when the line is complete, and 1 to 5 for the matching control
// key. Apart from Ctrl-C, those keys end the call only if the editable part is empty.
static int process_normal_char(int c) {
    bool empty = rl.line->len == rl.orig_line_len;
    bool keep_just_added = false;
    int ret = -1;
    switch (c) {
        case 0x01:
            if (empty) {
                return 1;
            }
            cursor_home();
            break;
        case 0x02:
            if (empty) {
                return 2;
            }
            break;
        case 0x03:
            return 3;
        case 0x04:
            if (empty) {
                return 4;
            }
            break;
        case 0x05:
            if (empty) {
                return 5;
            }
            cursor_end();
            break;
        case 0x08:
        case 0x7f:
            delete_backwards();
            break;
        case 0x09:
            do_tab();
            return -1;   // tab handles the auto-indent state itself
        case 0x0c:
            tx_str("\x1b[;H\x1b[2J");
            reprint_prompt_and_line();
            break;
        case 0x0d: {
            tx_str("\r\n");
            // The history code treats the line as a C string, so it must be terminated first. Only
            // the part after orig_line_len is stored.
            vstr_null_terminated_str(rl.line);
            readline_push_history(rl.line->buf + rl.orig_line_len);
            return 0;
        }
        case 0x1b:
            rl.escape_seq = ESEQ_ESC;
            // The rest of the sequence is still unknown, so the flag is kept here and cleared once
            // a recognised sequence ends.
            keep_just_added = true;
            break;
        default:
            if (c < 0x20) {
                break;
            }
            if (c == ' ' && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED)) {
                // Exchange one level of automatic indentation for the typed space.
                rl.auto_indent_state = 0;
                // Four spaces were added last, so cutting three leaves the one that was typed.
                // Indentation is also switched off for the following lines.
                vstr_cut_tail_bytes(rl.line, 3);
                rl.cursor_pos -= 3;
                move_cursor_back(3);
                erase_line_from_cursor();
                return -1;
            }
            if (UTF8_IS_CONT((byte)c)) {
                if (rl.utf8_cont_chars >= rl.utf8_cont_need) {
                    break;   // a continuation byte without a lead byte: dropped
                }
                // The lead byte sits at the cursor itself, so the first continuation byte belongs
                // at cursor_pos + 1.
                vstr_ins_byte(rl.line, rl.cursor_pos + 1 + rl.utf8_cont_chars, (byte)c);
                rl.utf8_cont_chars++;
            } else {
                byte b = (byte)c;
                if (b == 0xc0 || b == 0xc1 || b >= 0xf5) {
                    break;   // never valid in UTF-8: keep the line valid text
                }
                vstr_ins_byte(rl.line, rl.cursor_pos, b);
                rl.utf8_cont_chars = 0;
                // The lead byte tells the length: E2 82 AC starts with E2, so two more bytes are
                // awaited. An ASCII byte needs none and is drawn at once.
                rl.utf8_cont_need = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
            }
            // Draw only once the whole character has arrived.
            if (rl.utf8_cont_chars >= rl.utf8_cont_need) {
                size_t n = rl.utf8_cont_chars + 1;
                rl.utf8_cont_chars = 0;
                rl.utf8_cont_need = 0;
                // The buffer already holds the new character, so one is subtracted to get the
                // count before it.
                size_t old_chars = line_chars() - 1;
                redraw(old_chars, n);
            } else {
                rl.utf8_pending = true;
            }
            break;
    }
    if (!keep_just_added) {
        rl.auto_indent_state &= ~AUTO_INDENT_JUST_ADDED;
    }
    return ret;
}

// Removes the stored bytes of a character whose continuation bytes never came, so that
// the line stays valid UTF-8 whatever key follows.
static void drop_incomplete_char(void) {
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, 1 + rl.utf8_cont_chars);
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_need = 0;
    rl.utf8_pending = false;
}

int readline_process_char(int c) {
    if (rl.utf8_pending) {
        if (rl.escape_seq == ESEQ_NONE && UTF8_IS_CONT((byte)c)) {
            // The byte in hand has not been counted yet, hence the + 1; the last one ends the
            // pending state before it is stored.
            if (rl.utf8_cont_chars + 1 >= rl.utf8_cont_need) {
                rl.utf8_pending = false;
            }
        } else {
            // After the partial character is removed, the new byte is still handled below as a key
            // in its own right.
            drop_incomplete_char();
        }
    }
    switch (rl.escape_seq) {
        case ESEQ_NONE:
            return process_normal_char(c);
        case ESEQ_ESC:
            // Any other byte after ESC is discarded together with it.
            rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
            return -1;
        case ESEQ_ESC_BRACKET:
            rl.escape_seq = ESEQ_NONE;
            if (c >= '0' && c <= '9') {
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
                // Only the first digit is kept, enough for sequences such as ESC [ 3 ~.
                rl.escape_seq_buf[0] = (char)c;
            } else if (c == 'A') {
                history_move(-1);
            } else if (c == 'B') {
                history_move(1);
            } else if (c == 'C') {
                // By whole characters: a cursor inside a UTF-8 sequence would let an
                // insertion split it.
                if (rl.cursor_pos < rl.line->len) {
                    // One column on the screen stands for the whole character, while the loop
                    // below moves over all its bytes.
                    zk_hal_stdout_tx_strn("\x1b[C", 3);
                    do {
                        rl.cursor_pos++;
                    } while (rl.cursor_pos < rl.line->len && UTF8_IS_CONT((byte)rl.line->buf[rl.cursor_pos]));
                }
            } else if (c == 'D') {
                if (rl.cursor_pos > rl.orig_line_len) {
                    move_cursor_back(1);
                    do {
                        rl.cursor_pos--;
                    } while (rl.cursor_pos > rl.orig_line_len && UTF8_IS_CONT((byte)rl.line->buf[rl.cursor_pos]));
                }
            } else if (c == 'H') {
                cursor_home();
            } else if (c == 'F') {
                cursor_end();
            }
            rl.auto_indent_state &= ~AUTO_INDENT_JUST_ADDED;
            return -1;
        case ESEQ_ESC_BRACKET_DIGIT:
            if ((c >= '0' && c <= '9') || c == ';') {
                // A longer sequence (ESC [ 1 ; 5 C, ESC [ 1 5 ~): swallow it whole so its
                // tail is not typed into the line, and ignore it.
                rl.escape_seq_buf[0] = 0;
                return -1;
            }
            rl.escape_seq = ESEQ_NONE;
            if (c == '~') {
                char d = rl.escape_seq_buf[0];
                if (d == '1' || d == '7') {
                    cursor_home();
                } else if (d == '4' || d == '8') {
                    cursor_end();
                } else if (d == '3') {
                    delete_forwards();
                }
            }
            rl.auto_indent_state &= ~AUTO_INDENT_JUST_ADDED;
            return -1;
        case ESEQ_ESC_O:
        default:
            rl.escape_seq = ESEQ_NONE;
            if (c == 'H') {
                cursor_home();
            } else if (c == 'F') {
                cursor_end();
            }
            rl.auto_indent_state &= ~AUTO_INDENT_JUST_ADDED;
            return -1;
    }
}

bool readline_plain_input = false;
// Kept between calls because a CR returns at once; the LF that belongs to it arrives in the next
// call.
static bool plain_last_was_cr;

// Input that is not a terminal we drive (a pipe, a cooked terminal): no echo and no
// editing; a line ends at CR, LF or CR LF, and end of input (Ctrl-D) ends the last line.
static int readline_plain(vstr_t *line, const char *prompt) {
    tx_str(prompt);
    size_t start = line->len;
    for (;;) {
        int c = zk_hal_stdin_rx_chr();
        bool after_cr = plain_last_was_cr;
        plain_last_was_cr = c == '\r';
        if (c == '\n' && after_cr) {
            continue;   // the LF of a CR LF pair
        }
        if (c == '\r' || c == '\n') {
            return 0;
        } else if (c == 0x03) {
            return 3;
        } else if (c == 0x04) {
            // End of input on an empty line is reported as 4. After some text it completes that
            // line with 0, and the next call can report the end.
            return line->len == start ? 4 : 0;
        }
        vstr_add_byte(line, (byte)c);
    }
}

int readline(vstr_t *line, const char *prompt) {
    // Checked on each call, so a change of the flag takes effect from the next line.
    if (readline_plain_input) {
        return readline_plain(line, prompt);
    }
    readline_init(line, prompt);
    for (;;) {
        int c = zk_hal_stdin_rx_chr();
        int r = readline_process_char(c);
        if (r >= 0) {
            return r;
        }
    }
}

// ---- completion ----
static bool attr_exists(zk_obj_t obj, qstr q) {
    zk_obj_t dest[2] = {ZK_OBJ_NULL, ZK_OBJ_NULL};
    uint8_t saved = ZK_STATE_THREAD(warnings_action);
    // Probing many names could set off warnings in the middle of the user's line, so they are
    // silenced for the lookup and the former setting is put back.
    ZK_STATE_THREAD(warnings_action) = 2;   // ignore
    zk_load_method_protected(obj, q, dest, true);
    ZK_STATE_THREAD(warnings_action) = saved;
    return dest[0] != ZK_OBJ_NULL;
}

// Returns the number of bytes at *compl_str to insert, 0 if there is nothing to add, or -1 after
// printing a list of candidates. The text is split at dots: for "x = foo.ba" the word is "foo.ba",
// foo is resolved to an object, and "ba" is the prefix sought among its attributes.
int zk_repl_autocomplete(const char *str, size_t len, const zk_print_t *print, const char **compl_str) {
    const char *org_str = str;
    const char *top = str + len;
    // Find the start of the word.
    for (const char *s = top; s > str; s--) {
        char c = s[-1];
        if (!(unichar_isalnum((byte)c) || c == '_' || c == '.')) {
            str = s;
            break;
        }
    }
    // True when the scan found no separator, so the word is the first thing typed.
    bool at_line_start = str == org_str;
    zk_obj_t obj = ZK_OBJ_FROM_PTR(&ZK_STATE_VM(dict_main));
    bool complete_modules = len > 6 && strncmp(org_str, "import ", 7) == 0;
    // Resolve the complete components of a dotted name.
    for (;;) {
        const char *s_start = str;
        while (str < top && *str != '.') {
            str++;
        }
        if (str < top) {
            qstr q = qstr_find_strn(s_start, str - s_start);
            // A name that was never interned cannot be found by the lookups below, so the search
            // ends here.
            if (q == ZK_QSTRnull) {
                return 0;
            }
            zk_obj_t dest[2] = {ZK_OBJ_NULL, ZK_OBJ_NULL};
            // The first component is looked up among the main globals and then the builtins; later
            // ones are attributes of the object found so far.
            if (obj == ZK_OBJ_FROM_PTR(&ZK_STATE_VM(dict_main))) {
                zk_map_elem_t *e = zk_map_lookup(&ZK_STATE_VM(dict_main).map, ZK_OBJ_NEW_QSTR(q), ZK_MAP_LOOKUP);
                if (e == NULL) {
                    zk_obj_t b = zk_builtins_lookup(q);
                    if (b == ZK_OBJ_NULL) {
                        return 0;
                    }
                    obj = b;
                } else {
                    obj = e->value;
                }
            } else {
                zk_load_method_protected(obj, q, dest, true);
                if (dest[0] == ZK_OBJ_NULL) {
                    return 0;
                }
                obj = dest[0];
            }
            str++;
            continue;
        }
        str = s_start;
        break;
    }
    const char *prefix = str;
    size_t prefix_len = top - str;
    size_t n_found = 0;
    const char *match_str = NULL;
    size_t match_len = 0;
    // Read once, so both passes cover the same range of names.
    size_t total = QSTR_TOTAL();
    bool in_main = obj == ZK_OBJ_FROM_PTR(&ZK_STATE_VM(dict_main));
    // The first pass counts the matches and finds their common beginning; the second runs only if
    // that adds nothing to the prefix, and prints them.
    for (int pass = 0; pass < 2; pass++) {
        size_t line_len = 0;
        for (qstr q = 2; q < total; q++) {
            size_t d_len;
            const char *d_str = (const char *)qstr_data(q, &d_len);
            // With an empty prefix, names starting with an underscore are left out; typing the
            // underscore brings them back.
            if (prefix_len > 0 ? (d_len < prefix_len || strncmp(prefix, d_str, prefix_len) != 0) : d_str[0] == '_') {
                continue;
            }
            bool ok;
            if (complete_modules) {
                ok = zk_module_lookup_builtin(q, false) != ZK_OBJ_NULL || zk_module_lookup_builtin(q, true) != ZK_OBJ_NULL;
            } else if (in_main) {
                ok = zk_map_lookup(&ZK_STATE_VM(dict_main).map, ZK_OBJ_NEW_QSTR(q), ZK_MAP_LOOKUP) != NULL
                    || zk_builtins_lookup(q) != ZK_OBJ_NULL;
            } else {
                ok = attr_exists(obj, q);
            }
            if (!ok) {
                continue;
            }
            if (pass == 0) {
                if (match_str == NULL) {
                    match_str = d_str;
                    match_len = d_len;
                } else {
                    // Every candidate shares the prefix, so comparison starts after it. For "sl",
                    // the names sleep_ms and sleep_us shrink match_len to 6, and "eep_" is
                    // offered.
                    size_t j = prefix_len;
                    while (j < match_len && j < d_len && match_str[j] == d_str[j]) {
                        j++;
                    }
                    match_len = j;
                }
                n_found++;
            } else {
                // Print the candidates in 16-column slots, wrapping before column 64.
                size_t gap = 0;
                if (line_len > 0) {
                    // Rounds up to the next slot: after 5 columns the gap is 11. After 15 it would
                    // be 1, so a whole slot is added to keep names at least two spaces apart.
                    gap = (line_len + 15) / 16 * 16 - line_len;
                    if (gap < 2) {
                        gap += 16;
                    }
                }
                if (line_len + gap + d_len > 64) {
                    zk_print_str(print, "\n");
                    line_len = 0;
                    gap = 0;
                }
                for (size_t k = 0; k < gap; k++) {
                    zk_print_str(print, " ");
                }
                zk_print_strn(print, d_str, d_len, 0, ' ', 0);
                line_len += gap + d_len;
            }
        }
        if (pass == 0) {
            if (n_found == 0) {
                // With no matching name, a first word that begins "import " is completed to it:
                // "im" yields the five bytes "port ".
                if (at_line_start && prefix_len >= 1 && prefix_len <= 6 && strncmp(prefix, "import ", prefix_len) == 0) {
                    *compl_str = "import " + prefix_len;
                    return (int)(7 - prefix_len);
                }
                return 0;
            }
            // A single match that is already complete returns 0, so nothing is inserted and no
            // list appears.
            if (n_found == 1 || match_len > prefix_len) {
                *compl_str = match_str + prefix_len;
                return (int)(match_len - prefix_len);
            }
            zk_print_str(print, "\n");
        } else {
            zk_print_str(print, "\n");
        }
    }
    return -1;
}
