// Line-editor behaviour seen by a terminal: completion, automatic indentation, backspace
// over indentation, UTF-8 echo, Ctrl-C/Ctrl-D in a line, and the history rules.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <string>
extern "C++" {
#include "py/runtime.h"
#include "py/gc.h"
#include "shared/readline/readline.h"
}
#include "interp_env.h"

namespace {

constexpr size_t kPortHeapSize = 512 * 1024;
constexpr size_t kFirstAreaSize = 64 * 1024;
alignas(16) unsigned char port_heap_mem[kPortHeapSize];

// Collects what the editor writes to the console (file descriptor 1).
class Capture {
public:
    Capture() {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        FILE *f = tmpfile();
        fd_ = dup(fileno(f));
        fclose(f);
        dup2(fd_, STDOUT_FILENO);
    }
    std::string take() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::string out;
        lseek(fd_, 0, SEEK_SET);
        char buf[512];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof(buf))) > 0) {
            out.append(buf, (size_t)n);
        }
        close(fd_);
        return out;
    }
private:
    int saved_ = -1;
    int fd_ = -1;
};

class ReadlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        interp_ = zktest::start_interpreter_on_port_heap(port_heap_mem, sizeof(port_heap_mem), kFirstAreaSize);
        readline_init0();
        readline_plain_input = false;
        vstr_init(&line_, 32);
    }
    void TearDown() override {
        vstr_clear(&line_);
        zktest::stop_interpreter(interp_);
    }

    // Starts a line (with `prior` text already in the buffer, as the REPL's continuation
    // lines have) and types `keys`; returns the value of the last key processed, or -1
    // when the line is still open. `echo` receives what was written after the prompt.
    int type(const std::string &prior, const char *prompt, const std::string &keys, std::string *echo = nullptr) {
        vstr_reset(&line_);
        vstr_add_strn(&line_, prior.data(), prior.size());
        Capture cap;
        readline_init(&line_, prompt);
        int r = -1;
        for (unsigned char c : keys) {
            r = readline_process_char(c);
            if (r >= 0) {
                break;
            }
        }
        std::string out = cap.take();
        if (echo != nullptr) {
            *echo = out.substr(strlen(prompt));
        }
        return r;
    }
    std::string text() const {
        return std::string(line_.buf, line_.len);
    }

    vstr_t line_;
    zktest::PortInterpreter interp_{};
};

TEST_F(ReadlineTest, CompletionAndIndentation) {
    struct Case {
        const char *prior;
        const char *keys;
        const char *line;   // buffer once the keys are typed
    } cases[] = {
        {"", "pri\t", "print"},                                  // the only match is completed
        {"", "import rainb\t", "import rainbowio"},              // module names after import
        {"if 1:\n", "", "if 1:\n    "},                          // one level after a colon
        {"if 1:\n    if 2:\n", "", "if 1:\n    if 2:\n        "}, // two levels after an indented colon
        {"if 1:\n    x\n", "", "if 1:\n    x\n    "},            // indentation is kept
        {"if 1:\n", "\x7f", "if 1:\n"},                          // backspace removes one level (4 spaces)
        {"", "x   \x7f", "x  "},                                 // after a letter it removes one blank
        {"", "        \x7f", "    "},                            // in a line of 8 blanks it removes 4
    };
    for (const Case &c : cases) {
        type("", ">>> ", "");   // a fresh first line enables automatic indentation
        EXPECT_EQ(type(c.prior, "... ", c.keys), -1) << c.prior << c.keys;
        EXPECT_EQ(text(), c.line) << c.prior << c.keys;
    }
}

TEST_F(ReadlineTest, ControlKeysInALine) {
    struct Case {
        const char *keys;
        int result;
    } cases[] = {
        {"ab\x03", 3},   // Ctrl-C in the middle of a line
        {"ab\x04", -1},  // Ctrl-D in the middle of a line does nothing
        {"\x04", 4},     // Ctrl-D on an empty line
        {"\x01", 1},     // Ctrl-A on an empty line: raw REPL
        {"\x05", 5},     // Ctrl-E on an empty line: paste mode
        {"ab\r", 0},     // Enter
    };
    for (const Case &c : cases) {
        EXPECT_EQ(type("", ">>> ", c.keys), c.result) << c.keys;
    }
}

TEST_F(ReadlineTest, Utf8EchoWaitsForTheWholeCharacter) {
    std::string echo;
    EXPECT_EQ(type("", ">>> ", "\xc3", &echo), -1);
    EXPECT_EQ(echo, "");
    EXPECT_EQ(type("", ">>> ", "\xc3\xa9", &echo), -1);
    EXPECT_EQ(echo, "\xc3\xa9");
    EXPECT_EQ(text(), "\xc3\xa9");
}

TEST_F(ReadlineTest, History) {
    std::string echo;
    // Up arrow with an empty history does nothing.
    EXPECT_EQ(type("", ">>> ", "\x1b[A", &echo), -1);
    EXPECT_EQ(echo, "");
    EXPECT_EQ(text(), "");
    // The same line entered twice is stored once: the second Up finds nothing older.
    type("", ">>> ", "x=1\r");
    type("", ">>> ", "x=1\r");
    type("", ">>> ", "y=2\r");
    EXPECT_EQ(type("", ">>> ", "\x1b[A\x1b[A"), -1);
    EXPECT_EQ(text(), "x=1");
    EXPECT_EQ(type("", ">>> ", "\x1b[A\x1b[A\x1b[A"), -1);
    EXPECT_EQ(text(), "x=1");
    // Nine further lines: the oldest of them is pushed out, eight are kept.
    for (int i = 0; i < 9; i++) {
        std::string l = "a" + std::to_string(i) + "\r";
        type("", ">>> ", l);
    }
    std::string ups;
    for (int i = 0; i < 9; i++) {
        ups += "\x1b[A";
    }
    EXPECT_EQ(type("", ">>> ", ups), -1);
    EXPECT_EQ(text(), "a1");
}

} // namespace
