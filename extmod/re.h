// The regular-expression engine shared by the re module and its fuzz target: a two-pass
// compiler from pattern text to a compact byte program, and a backtracking matcher.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum re_opcode_t : uint8_t {
    RE_OP_CHAR = 0x01,          // byte c: next subject byte must equal c
    RE_OP_ANY = 0x02,           // consume any one byte
    RE_OP_CLASS = 0x03,         // count n, n (lo, hi) pairs
    RE_OP_CLASSNOT = 0x04,      // count n, n pairs, inverted
    RE_OP_NAMED_CLASS = 0x05,   // letter of \d \D \s \S \w \W
    RE_OP_BOL = 0x50,
    RE_OP_EOL = 0x51,
    RE_OP_JMP = 0x60,           // signed offset from the end of the instruction
    RE_OP_SPLIT = 0x61,         // next instruction first, then the target
    RE_OP_RSPLIT = 0x62,        // target first, then the next instruction
    RE_OP_SAVE = 0x7E,          // capture slot
    RE_OP_MATCH = 0x7F,
};

// Bytes of the fixed search prefix (RSPLIT +3, ANY, JMP -5, SAVE 0) and suffix (SAVE 1, MATCH).
#define RE_PREFIX_LEN (7)
#define RE_SUFFIX_LEN (3)
// Offset of the SAVE 0 that anchored matching starts at.
#define RE_ANCHORED_START (5)

typedef struct _re_prog_t {
    int bytelen;      // bytes of code
    int len;          // instructions
    int sub;          // capture groups
    uint8_t insts[];
} re_prog_t;

typedef enum {
    RE_COMPILE_OK,
    RE_COMPILE_BAD,        // syntax error, or an offset, slot or count that does not fit a signed byte
    RE_COMPILE_LEFTOVER,   // text after the top-level expression (an unbalanced ')')
} re_compile_status_t;

// Sizing pass: the code size of the pattern in *bytelen (prefix and suffix included).
re_compile_status_t re_compile_size(const char *pat, size_t pat_len, int *bytelen);
// Emitting pass into prog->insts, which has room for prog->bytelen bytes (from the sizing pass);
// fills len and sub.
re_compile_status_t re_compile_emit(const char *pat, size_t pat_len, re_prog_t *prog);

typedef struct _re_subject_t {
    const char *begin_line;   // start of the whole subject (what ^ matches)
    const char *begin;        // where matching starts
    const char *end;          // one past the last byte that may be consumed
} re_subject_t;

// Runs the program over the subject; caps has nslots entries (cleared by the caller).
// Raises RuntimeError when backtracking goes too deep, and a pending exception (Ctrl-C).
bool re_exec(const re_prog_t *prog, const re_subject_t *subj, const char **caps, int nslots, bool anchored);
