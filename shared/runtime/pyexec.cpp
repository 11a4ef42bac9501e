// Runs sources under one protective handler and turns the way a run ended into a
// result code; the friendly REPL (prompt, continuation lines, paste mode) and the
// raw REPL with its raw-paste flow control for host tools.
#include "shared/runtime/pyexec.h"
#include "shared/readline/readline.h"
#include "py/runtime.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/objexcept.h"

// Both REPL loops store the new mode here just before they return 0 on a switch (Ctrl-A or
// Ctrl-B), so a 0 from either one means the other REPL is wanted next, while an exit or reload
// comes back as a non-zero code.
pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

#ifndef TOVRIN_VERSION
#define TOVRIN_VERSION "0.1.0"
#endif
const char pyexec_version_line[] = "Zelvar Tovrin " TOVRIN_VERSION " on " __DATE__ "; MAX32690 EvKit with max32690";

// Raw paste splits this in two: half of it, 128 bytes, is one flow-control window.
#define ZARNIK_REPL_STDIN_BUFFER_MAX (256)

static void write_eof_marker(unsigned exec_flags) {
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        zk_hal_stdout_tx_strn("\x04", 1);
    }
}

// Prints obj (or an exception with its traceback) without letting an error escape: a
// __str__ that raises must not take down the driver that is reporting the error.
static void print_protected(zk_obj_t obj, bool as_exception) {
    // This handler is nested inside the caller's error path. If printing raises, control lands in
    // the else branch, and the fixed message there needs no user code to run.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (as_exception) {
            zk_obj_print_exception(&zk_plat_print, obj);
        } else {
            zk_obj_print_helper(&zk_plat_print, obj, PRINT_STR);
            zk_print_str(&zk_plat_print, "\n");
        }
        nlr_pop();
    } else {
        zk_print_str(&zk_plat_print, "<exception str() failed>\n");
    }
}

// Refuses source text that is not UTF-8, reported like a syntax error of that line.
ZK_NORETURN static void raise_bad_utf8(size_t line) {
    zk_obj_t exc = zk_obj_new_exception_msg(&zk_type_SyntaxError, ZK_ERROR_TEXT("invalid UTF-8 in source"));
    // The entry is added by hand because no bytecode was running that could supply one. It also
    // gives parse_compile_execute a line number to copy into the result.
    zk_obj_exception_add_traceback(exc, ZK_QSTR__lt_stdin_gt_, line, ZK_QSTRnull);
    nlr_raise(exc);
}

// Counts from 1 by adding the newlines before offset: for "a\nb?" and offset 3 one newline has
// passed, giving 2. A newline at offset itself still belongs to the line it ends.
static size_t line_of(const char *buf, size_t offset) {
    size_t line = 1;
    for (size_t i = 0; i < offset; i++) {
        line += buf[i] == '\n';
    }
    return line;
}

// Length of the valid UTF-8 prefix (without NUL bytes) of buf.
static size_t utf8_valid_prefix(const byte *buf, size_t len) {
    size_t i = 0;
    while (i < len) {
        byte b = buf[i];
        size_t need;
        if (b < 0x80) {
            if (b == 0) {
                return i;
            }
            i++;
            continue;
        } else if (b >= 0xc2 && b <= 0xdf) {
            need = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            need = 2;
        } else if (b >= 0xf0 && b <= 0xf4) {
            need = 3;
        } else {
            return i;
        }
        // The character takes need + 1 bytes, so at least that many must remain. With 2 bytes left
        // and a lead of 0xe2 (need 2), the text is cut off; this test also keeps the loop below
        // inside the buffer.
        if (len - i <= need) {
            return i;
        }
        for (size_t k = 1; k <= need; k++) {
            if (!UTF8_IS_CONT(buf[i + k])) {
                return i;
            }
        }
        i += need + 1;
    }
    return len;
}

// Tests the type of the exception rather than its identity, so a user class derived from
// SystemExit still counts as an exit.
static bool exception_is_subclass(zk_obj_t exc, const zk_obj_type_t *type) {
    return zk_obj_is_subclass_fast(ZK_OBJ_FROM_PTR(zk_obj_get_type(exc)), ZK_OBJ_FROM_PTR(type));
}

// The flags decide what source points to: a pyexec_atexit_t, a vstr_t, a zk_reader_t or, with none
// of those flags, a file name. Loading, compiling and running share one handler, so a syntax error
// ends up in the same branch as a runtime error. Returns 0, PYEXEC_EXCEPTION, PYEXEC_RELOAD, or
// PYEXEC_FORCED_EXIT combined with an exit code. result may be NULL.
int parse_compile_execute(const void *source, int input_kind, unsigned exec_flags, pyexec_result_t *result) {
    int ret = 0;
    if (result != NULL) {
        result->return_code = 0;
        result->exception = zk_const_none;
        result->exception_line = 0;
        result->exception_filename[0] = '\0';
    }
    // Set only for reader input, so that the exception branch knows whether there is a stream to
    // close.
    zk_reader_t *reader = NULL;
    nlr_buf_t nlr;
    nlr.ret_val = NULL;
    if (nlr_push(&nlr) == 0) {
        zk_obj_t module_fun;
        if (exec_flags & EXEC_FLAG_SOURCE_IS_ATEXIT) {
            const pyexec_atexit_t *cb = (const pyexec_atexit_t *)source;
            module_fun = ZK_OBJ_NULL;
            if (exec_flags & EXEC_FLAG_NO_INTERRUPT) {
                // nothing to arm
            } else {
                zk_hal_set_interrupt_char(0x03);
            }
            // The callback has no source text, so it is called directly and input_kind plays no
            // part.
            zk_call_function_n_kw(cb->func, cb->n_pos, cb->n_kw, cb->args);
        } else {
            zk_lexer_t *lex;
            if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
                const vstr_t *vstr = (const vstr_t *)source;
                // Text objects assume valid UTF-8, so bad bytes are refused before lexing.
                size_t valid = utf8_valid_prefix((const byte *)vstr->buf, vstr->len);
                if (valid != vstr->len) {
                    raise_bad_utf8(line_of(vstr->buf, valid));
                }
                lex = zk_lexer_new_from_str_len(ZK_QSTR__lt_stdin_gt_, vstr->buf, vstr->len, 0);
            } else if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
                reader = (zk_reader_t *)source;
                // The lexer gets a copy of the reader struct, but the copy shares the data
                // pointer. State such as the end-of-upload flag is therefore seen by both the
                // lexer and the cleanup below.
                lex = zk_lexer_new(ZK_QSTR__lt_stdin_gt_, *reader);
            } else {
                lex = zk_lexer_new_from_file(qstr_from_str((const char *)source));
            }
            qstr source_name = lex->source_name;
            if (input_kind == ZK_PARSE_FILE_INPUT) {
                zk_store_global(ZK_QSTR___file__, ZK_OBJ_NEW_QSTR(source_name));
            }
            zk_parse_tree_t parse_tree = zk_parse(lex, (zk_parse_input_kind_t)input_kind);
            module_fun = zk_compile(&parse_tree, source_name, exec_flags & EXEC_FLAG_IS_REPL);
            if (input_kind == ZK_PARSE_FILE_INPUT) {
                // Collects between compiling and running, so that what the compiler left behind
                // does not take heap from the program. Single REPL statements skip this.
                gc_collect();
            }
            // Armed only once the source is fully read and compiled. During a raw paste, Ctrl-C
            // must still arrive as a plain byte, because raw_paste_readbyte handles it itself.
            if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
                zk_hal_set_interrupt_char(0x03);
            }
            zk_call_function_0(module_fun);
        }
        // Disarm first, then deal with what is pending, so no new Ctrl-C can slip in between. This
        // happens before nlr_pop, so an interrupt raised here is still caught and reported as the
        // outcome of this run.
        zk_hal_set_interrupt_char(-1);
        zk_handle_pending(true);
        nlr_pop();
        write_eof_marker(exec_flags);
        ret = 0;
    } else {
        // An uncaught exception.
        zk_hal_set_interrupt_char(-1);
        zk_handle_pending(false);
        // An error during lexing can leave the host in the middle of an upload. Closing drains the
        // rest, which would otherwise be read as raw REPL commands. Closing twice does no harm for
        // raw paste, since its eof flag makes the second call do nothing.
        if (reader != NULL && reader->close != NULL) {
            reader->close(reader->data);
        }
        // With EXEC_FLAG_PRINT_EOF a host sees two 0x04 bytes per run: this one ends the program's
        // output, the one at the end of the function ends the error text. On success nothing
        // stands between them. It must therefore come before the exception is printed.
        write_eof_marker(exec_flags);
        zk_obj_t exc = ZK_OBJ_FROM_PTR(nlr.ret_val);
        if (exception_is_subclass(exc, &zk_type_SystemExit)) {
            zk_obj_t val = zk_obj_exception_get_value(exc);
            zk_int_t code = 0;
            if (val == zk_const_none) {
                code = 0;
            } else if (zk_obj_is_int(val)) {
                code = zk_obj_get_int_truncated(val);
            } else {
                // An exit value that is neither None nor an integer is treated as a message:
                // exit("bad disk") prints the text and ends with code 1.
                print_protected(val, false);
                code = 1;
            }
            // Only the low byte is kept, leaving the higher bits to the flags: exit(257) yields
            // code 1 and exit(-1) yields 255.
            ret = (code & 0xff) | PYEXEC_FORCED_EXIT;
        } else if (exc == ZK_STATE_VM(zk_reload_exception)) {
            ret = PYEXEC_RELOAD;
        } else {
            print_protected(exc, true);
            ret = PYEXEC_EXCEPTION;
        }
        if (result != NULL) {
            result->exception = exc;
            // Stays -1 when the exception has no traceback, which sets it apart from the 0 of a
            // run without an exception.
            result->exception_line = -1;
            if (zk_obj_is_exception_instance(exc)) {
                size_t n, *values;
                zk_obj_exception_get_traceback(exc, &n, &values);
                // Traceback entries come in groups of three values, file name and line first. The
                // first group is the one reported.
                if (n >= 3) {
                    result->exception_line = (int32_t)values[1];
                    const char *fname = qstr_str(values[0]);
                    strncpy(result->exception_filename, fname, 32);
                    // strncpy writes no terminator when the name has 32 or more characters, so it
                    // is set here. The field must hold 33 bytes.
                    result->exception_filename[32] = '\0';
                }
            }
        }
    }
    if (result != NULL) {
        result->return_code = ret;
    }
    write_eof_marker(exec_flags);
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, ZK_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

// is_repl picks the grammar as well as the flag: a single interactive statement, or a whole module
// that also sets __file__.
int pyexec_vstr(vstr_t *vstr, bool is_repl, pyexec_result_t *result) {
    return parse_compile_execute(vstr, is_repl ? ZK_PARSE_SINGLE_INPUT : ZK_PARSE_FILE_INPUT,
        EXEC_FLAG_SOURCE_IS_VSTR | (is_repl ? EXEC_FLAG_IS_REPL : 0), result);
}

int pyexec_exit_handler(const pyexec_atexit_t *callback, pyexec_result_t *result) {
    return parse_compile_execute(callback, ZK_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_ATEXIT, result);
}

// ---- continuation test for the friendly REPL ----
static bool is_compound_keyword(const char *line) {
    static const char *const words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (line[0] == '@') {
        return true;
    }
    for (size_t i = 0; i < ZK_ARRAY_SIZE(words); i++) {
        size_t n = strlen(words[i]);
        if (strncmp(line, words[i], n) == 0) {
            // A match needs the word to end here: "if(x)" counts, while "iffy" and "format" do
            // not. Bytes from 0x80 up may belong to a non-ASCII identifier. Reading line[n] stays
            // in bounds, as the n matched characters are followed by at least the NUL.
            char c = line[n];
            if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (unsigned char)c >= 0x80)) {
                return true;
            }
        }
    }
    return false;
}

// Gets the whole statement typed so far, not just the newest line, and scans it afresh on each
// call. True means another line is needed. Only unfinished constructs are looked for; real syntax
// errors are left to the compiler.
bool zk_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    bool starts_compound = is_compound_keyword(input);
    // Track strings (single, double and triple quoted) and bracket depth.
    enum { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE } quote = Q_NONE;
    int depth = 0;
    const char *i = input;
    for (; *i; i++) {
        char c = *i;
        if (c == '\'') {
            // Tried before the single-quote cases, since a triple quote begins like an empty
            // string. For '' the third character differs, so the first quote opens and the second
            // closes. Checking i[1] before i[2] avoids reading past the NUL.
            if (quote == Q_NONE && i[1] == '\'' && i[2] == '\'') {
                i += 2;
                quote = Q_3_SINGLE;
            } else if (quote == Q_3_SINGLE && i[1] == '\'' && i[2] == '\'') {
                i += 2;
                quote = Q_NONE;
            } else if (quote == Q_NONE) {
                quote = Q_1_SINGLE;
            } else if (quote == Q_1_SINGLE) {
                quote = Q_NONE;
            }
        } else if (c == '"') {
            if (quote == Q_NONE && i[1] == '"' && i[2] == '"') {
                i += 2;
                quote = Q_3_DOUBLE;
            } else if (quote == Q_3_DOUBLE && i[1] == '"' && i[2] == '"') {
                i += 2;
                quote = Q_NONE;
            } else if (quote == Q_NONE) {
                quote = Q_1_DOUBLE;
            } else if (quote == Q_1_DOUBLE) {
                quote = Q_NONE;
            }
        } else if (c == '\\' && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            if (quote != Q_NONE) {
                i++;
            }
        } else if (c == '\n' && (quote == Q_1_SINGLE || quote == Q_1_DOUBLE)) {
            quote = Q_NONE;   // a single-quoted string never spans lines (it is an error)
        } else if (quote == Q_NONE) {
            if (c == '#') {
                // A comment: its quotes and brackets do not count.
                while (i[1] != '\0' && i[1] != '\n') {
                    i++;
                }
            } else if (c == '(' || c == '[' || c == '{') {
                depth++;
            } else if (c == ')' || c == ']' || c == '}') {
                // A surplus closing bracket makes depth negative, which does not ask for more
                // input; the statement goes to the compiler and fails there.
                depth--;
            }
        }
    }
    if (quote == Q_3_SINGLE || quote == Q_3_DOUBLE) {
        return true;
    }
    if (depth > 0) {
        return true;
    }
    // i stands on the NUL here, and empty input returned early, so i[-1] exists.
    if (i[-1] == '\\') {
        return true;
    }
    // A compound statement ends with an empty line; a line of nothing but the spaces the
    // editor indented it with counts as empty, so one Enter there ends the block.
    if (starts_compound && i[-1] != '\n') {
        const char *last = i;
        while (last > input && last[-1] != '\n') {
            last--;
        }
        if (last == input) {
            return true;   // still the first line
        }
        for (const char *c = last; c < i; c++) {
            if (*c != ' ' && *c != '\t') {
                return true;
            }
        }
    }
    return false;
}

// ---- friendly REPL ----
static int run_repl_buffer(vstr_t *line, int input_kind) {
    return parse_compile_execute(line, input_kind, EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR, NULL);
}

// A pending exception (an interrupt or reload request) delivered while waiting for input:
// drop any others and report it.
static void report_input_exception(nlr_buf_t *nlr) {
    zk_handle_pending(false);
    zk_hal_stdout_tx_str("\r\n");
    print_protected(ZK_OBJ_FROM_PTR(nlr->ret_val), true);
}

// Negative, so it cannot be confused with a result of parse_compile_execute, which paste_mode
// otherwise returns.
enum { PASTE_CANCELLED = -1 };

// Collects raw bytes until Ctrl-D (run) or Ctrl-C (cancel); no editing, no indentation.
static int paste_mode(vstr_t *line) {
    zk_hal_stdout_tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    nlr_buf_t nlr;
    // Guards the input loop only. It is popped on both ways out, before the pasted text runs under
    // the handler of parse_compile_execute.
    if (nlr_push(&nlr) != 0) {
        report_input_exception(&nlr);
        return PASTE_CANCELLED;
    }
    for (;;) {
        int c = zk_hal_stdin_rx_chr();
        if (c == 0x03) {
            nlr_pop();
            zk_hal_stdout_tx_str("\r\n");
            return PASTE_CANCELLED;
        } else if (c == 0x04) {
            nlr_pop();
            zk_hal_stdout_tx_str("\r\n");
            return run_repl_buffer(line, ZK_PARSE_FILE_INPUT);
        }
        vstr_add_byte(line, (byte)c);
        if (c == '\r') {
            zk_hal_stdout_tx_str("\r\n=== ");
        } else {
            char ch = (char)c;
            zk_hal_stdout_tx_strn(&ch, 1);
        }
    }
}

// Reads the continuation lines of a statement. Returns false when the statement was
// abandoned (Ctrl-C, or an exception delivered while waiting).
static bool read_continuation(vstr_t *line) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        report_input_exception(&nlr);
        return false;
    }
    // The newline is added before the next line is read, so the test sees the separator: after "if
    // x:" and an empty line the buffer is "if x:\n" and the loop ends. The terminator added for
    // the test is not part of the length.
    while (zk_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int ret = readline(line, "... ");
        if (ret == 3) {
            nlr_pop();
            zk_hal_stdout_tx_str("\r\n");
            return false;
        } else if (ret == 4) {
            break;   // Ctrl-D: run what has been typed
        }
    }
    nlr_pop();
    return true;
}

int pyexec_friendly_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
friendly_repl_reset:
    zk_hal_stdout_tx_str("\r\n");
    zk_hal_stdout_tx_str(pyexec_version_line);
    zk_hal_stdout_tx_str("\r\n");
    for (;;) {
        // Code run from the prompt may have left the heap locked, possibly several levels deep.
        // The prompt needs to allocate, so every level is undone.
        while (gc_is_locked()) {
            gc_unlock();
        }
        vstr_reset(&line);
        int ret;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ret = readline(&line, ">>> ");
            nlr_pop();
        } else {
            report_input_exception(&nlr);
            if (line.len == 0) {
                continue;
            }
            ret = 0;   // what was typed is taken as if Enter had been pressed
        }
        // readline returns 0 for Enter and otherwise the control key: 1 for Ctrl-A, 2 for Ctrl-B
        // and so on up to 5 for Ctrl-E.
        if (ret == 1) {
            zk_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        } else if (ret == 2) {
            zk_hal_stdout_tx_str("\r\n");
            goto friendly_repl_reset;
        } else if (ret == 3) {
            zk_hal_stdout_tx_str("\r\n");
            continue;
        } else if (ret == 4) {
            zk_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            return PYEXEC_FORCED_EXIT;
        } else if (ret == 5) {
            int r = paste_mode(&line);
            // The cancel test has to come first: -1 has all bits set, so the mask alone would take
            // a cancelled paste for an exit request.
            if (r != PASTE_CANCELLED && (r & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD))) {
                vstr_clear(&line);
                return r;
            }
            continue;
        }
        if (line.len == 0) {
            continue;
        }
        if (!read_continuation(&line)) {
            continue;
        }
        ret = run_repl_buffer(&line, ZK_PARSE_SINGLE_INPUT);
        // An ordinary exception has been printed already, so the loop just prompts again. Exit and
        // reload requests go to the caller, after the line buffer is freed.
        if (ret & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            vstr_clear(&line);
            return ret;
        }
    }
}

// ---- raw REPL and raw paste ----
typedef struct _raw_paste_t {
    bool eof;
    uint8_t utf8_need;   // continuation bytes the current character still needs
    size_t line;         // line being received, for error reports
    uint16_t window_max;
    uint16_t window_remain;
} raw_paste_t;
static raw_paste_t raw_paste;

static zk_uint_t raw_paste_readbyte(void *data) {
    raw_paste_t *rp = (raw_paste_t *)data;
    // Past the end, further reads must not touch stdin, since the next byte there already belongs
    // to the next raw REPL command.
    if (rp->eof) {
        return ZK_READER_EOF;
    }
    int c = zk_hal_stdin_rx_chr();
    if (c == 0x03 || c == 0x04) {
        // Set before anything is raised, so that raw_paste_close neither sends a second 0x04 nor
        // waits for an end byte that has already come.
        rp->eof = true;
        zk_hal_stdout_tx_strn("\x04", 1);
        if (c == 0x03) {
            zk_obj_t exc = zk_obj_new_exception(&zk_type_KeyboardInterrupt);
            nlr_raise(exc);
        }
        if (rp->utf8_need > 0) {
            raise_bad_utf8(rp->line);   // a cut-off character
        }
        return ZK_READER_EOF;
    }
    // After every 128 bytes of source the host is told it may send 128 more. The end bytes
    // returned above, so they do not use up the window.
    if (--rp->window_remain == 0) {
        zk_hal_stdout_tx_strn("\x01", 1);
        rp->window_remain = rp->window_max;
    }
    // The upload is checked as it streams in: text objects assume valid UTF-8.
    byte b = (byte)c;
    bool ok;
    // utf8_need carries the state between calls: 0xe2 sets it to 2, and two continuation bytes
    // bring it back to 0. NUL is refused, as it is for buffered text.
    if (rp->utf8_need > 0) {
        ok = UTF8_IS_CONT(b);
        rp->utf8_need--;
    } else if (b < 0x80) {
        ok = b != 0;
    } else {
        ok = b >= 0xc2 && b <= 0xf4;
        rp->utf8_need = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
    }
    if (!ok) {
        raise_bad_utf8(rp->line);
    }
    // Counted after the check, so a bad byte is reported on the line it stands in.
    rp->line += b == '\n';
    return (zk_uint_t)c;
}

// Reached with eof still false when reading stopped early, for instance on a syntax error. The
// 0x04 tells the host to stop, and the drain discards what it had already sent, up to its end
// byte.
static void raw_paste_close(void *data) {
    raw_paste_t *rp = (raw_paste_t *)data;
    if (!rp->eof) {
        rp->eof = true;
        zk_hal_stdout_tx_strn("\x04", 1);
        // Drain the rest of the upload. This may run outside any handler (after a
        // failed compile), so an exception delivered meanwhile just ends the drain.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            for (;;) {
                int c = zk_hal_stdin_rx_chr();
                if (c == 0x03 || c == 0x04) {
                    break;
                }
            }
            nlr_pop();
        } else {
            zk_handle_pending(false);
        }
    }
}

static int raw_paste_run(void) {
    // The reply is R and 0x01 for accepted, the window size of 128 as two bytes with the low one
    // first, and then the same 0x01 that readbyte sends per window. The host may thus start with
    // two windows, 256 bytes in all.
    static const char accept[] = {'R', 0x01, (char)(ZARNIK_REPL_STDIN_BUFFER_MAX / 2), 0x00, 0x01};
    zk_hal_stdout_tx_strn(accept, sizeof(accept));
    raw_paste.eof = false;
    raw_paste.utf8_need = 0;
    raw_paste.line = 1;
    raw_paste.window_max = ZARNIK_REPL_STDIN_BUFFER_MAX / 2;
    raw_paste.window_remain = raw_paste.window_max;
    static zk_reader_t reader;
    reader.data = &raw_paste;
    reader.readbyte = raw_paste_readbyte;
    reader.close = raw_paste_close;
    return parse_compile_execute(&reader, ZK_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER, NULL);
}

// Reads one command byte of the raw REPL; an exception delivered while waiting is
// reported and reads as Ctrl-C (the command being sent is dropped).
static int raw_repl_rx_chr(void) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int c = zk_hal_stdin_rx_chr();
        nlr_pop();
        return c;
    }
    report_input_exception(&nlr);
    return 0x03;
}

int pyexec_raw_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
raw_repl_reset:
    zk_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        vstr_reset(&line);
        zk_hal_stdout_tx_str(">");
        for (;;) {
            int c = raw_repl_rx_chr();
            if (c == 0x01) {
                // The request is the three bytes 0x05, 'A', 0x01. The first two were collected
                // like ordinary text, so they are recognised only when they are the entire line;
                // any other Ctrl-A drops the line and prints the banner again.
                if (line.len == 2 && line.buf[0] == 0x05) {
                    if (line.buf[1] != 'A') {
                        // Unsupported raw-paste command.
                        zk_hal_stdout_tx_strn("R\x00", 2);
                        vstr_reset(&line);
                        zk_hal_stdout_tx_str(">");
                        continue;
                    }
                    int ret = raw_paste_run();
                    if (ret & PYEXEC_FORCED_EXIT) {
                        vstr_clear(&line);
                        return ret;
                    }
                    vstr_reset(&line);
                    // The inner loop goes on without passing the prompt at the top of the outer
                    // one, so it is printed here.
                    zk_hal_stdout_tx_str(">");
                    continue;
                }
                goto raw_repl_reset;
            } else if (c == 0x02) {
                zk_hal_stdout_tx_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            } else if (c == 0x03) {
                vstr_reset(&line);
            } else if (c == 0x04) {
                break;
            } else {
                vstr_add_byte(&line, (byte)c);
            }
        }
        // Sent before the code runs, so a host can tell the acknowledgement from the program's
        // output. A full exchange reads OK, output, 0x04, error text, 0x04, and then the next
        // prompt.
        zk_hal_stdout_tx_str("OK");
        // Ctrl-D on an empty line asks to leave: the flag is returned with exit code 0 and the
        // mode stays raw.
        if (line.len == 0) {
            zk_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            return PYEXEC_FORCED_EXIT;
        }
        int ret = parse_compile_execute(&line, ZK_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR, NULL);
        if (ret & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            vstr_clear(&line);
            return ret;
        }
    }
}
