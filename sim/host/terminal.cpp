// The person's side of a board started by `tovrin`.
//
// The console runs on this terminal in raw mode (Ctrl-C and every other key go to the
// board; only the detach key stays here) or, with --pty, on a new pseudo-terminal whose
// path is printed. The firmware's status bar arrives as terminal title sequences in the
// console output: they pass through to a terminal and are dropped on a pipe. The status
// LED (P2_12, lit while low) is drawn as a coloured mark on the terminal's bottom line,
// kept out of the console's scrolling region, and follows the pad's level.
#include "sim/host/terminal.h"
#include "sim/host/usb_console.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The drive and its rewrite journal: the only part of the flash this board writes.
constexpr uint32_t kBoardDataStart = 0x2D4000;
constexpr uint32_t kFlashSize = 3u << 20;
constexpr int kLedPort = 2, kLedPin = 12;

void write_all(int fd, const char *data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return;   // nobody listens (a closed pipe, a full pseudo-terminal)
        }
        data += w;
        n -= (size_t)w;
    }
}

void write_all(int fd, const std::string &s) {
    write_all(fd, s.data(), s.size());
}

// Follows the console byte stream so that the LED line is only drawn between escape
// sequences and characters, and picks out the title sequences (ESC ] 0 ; text ESC \).
class stream_filter {
public:
    // Appends to *out what the console should show; keep_title: title sequences stay.
    void feed(const uint8_t *data, size_t n, bool keep_title, std::string *out) {
        for (size_t i = 0; i < n; i++) {
            uint8_t c = data[i];
            switch (state_) {
                case text:
                    if (c == 0x1B) {
                        state_ = esc;
                        pending_.assign(1, (char)c);
                        continue;
                    }
                    if (utf8_left_ > 0 && (c & 0xC0) == 0x80) {
                        utf8_left_--;
                    } else if ((c & 0xE0) == 0xC0) {
                        utf8_left_ = 1;
                    } else if ((c & 0xF0) == 0xE0) {
                        utf8_left_ = 2;
                    } else if ((c & 0xF8) == 0xF0) {
                        utf8_left_ = 3;
                    } else {
                        utf8_left_ = 0;
                    }
                    out->push_back((char)c);
                    break;
                case esc:
                    pending_.push_back((char)c);
                    if (c == ']') {
                        state_ = osc;
                        osc_text_.clear();
                    } else if (c == '[') {
                        state_ = csi;
                    } else {
                        flush_pending(out);
                    }
                    break;
                case csi:
                    pending_.push_back((char)c);
                    if (c >= 0x40 && c <= 0x7E) {
                        flush_pending(out);
                    }
                    break;
                case osc:
                    pending_.push_back((char)c);
                    if (c == 0x1B) {
                        state_ = osc_esc;
                    } else if (c == 0x07) {
                        end_osc(keep_title, out);
                    } else if (osc_text_.size() < 4096) {
                        osc_text_.push_back((char)c);
                    }
                    break;
                case osc_esc:
                    pending_.push_back((char)c);
                    if (c == '\\') {
                        end_osc(keep_title, out);
                    } else {
                        state_ = osc;
                        osc_text_.push_back((char)0x1B);
                        osc_text_.push_back((char)c);
                    }
                    break;
            }
        }
    }

    // True between whole characters and sequences: another sequence may go in here.
    bool at_boundary() const { return state_ == text && utf8_left_ == 0; }
    bool title_changed() {
        bool c = title_changed_;
        title_changed_ = false;
        return c;
    }
    const std::string &title() const { return title_; }

private:
    enum { text, esc, csi, osc, osc_esc } state_ = text;

    void flush_pending(std::string *out) {
        out->append(pending_);
        pending_.clear();
        state_ = text;
        utf8_left_ = 0;
    }

    void end_osc(bool keep_title, std::string *out) {
        bool is_title = osc_text_.size() >= 2 && (osc_text_[0] == '0' || osc_text_[0] == '2') && osc_text_[1] == ';';
        if (is_title) {
            title_ = osc_text_.substr(2);
            title_changed_ = true;
        }
        if (keep_title || !is_title) {
            out->append(pending_);
        }
        pending_.clear();
        state_ = text;
        utf8_left_ = 0;
    }

    std::string pending_, osc_text_, title_;
    int utf8_left_ = 0;
    bool title_changed_ = false;
};

struct termios saved_tty;
bool tty_raw;
std::atomic<bool> stop_requested{false};
std::atomic<bool> winch{false};

void restore_tty() {
    if (tty_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        tty_raw = false;
    }
}

void on_stop_signal(int) {
    stop_requested = true;
}

void on_winch(int) {
    winch = true;
}

int terminal_rows() {
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row >= 3) {
        return ws.ws_row;
    }
    return 0;
}

// Everything written to the person's terminal goes through here, one writer at a time.
class screen {
public:
    screen(int console_fd, bool console_is_tty, bool led_line)
        : console_fd_(console_fd), console_is_tty_(console_is_tty), led_line_(led_line) {}

    void start() {
        std::lock_guard<std::mutex> g(mu_);
        if (led_line_) {
            set_region();
            draw();
        }
    }

    // Board output: to the console, the LED line redrawn when it waits for a boundary.
    void console_output(const uint8_t *data, size_t n) {
        std::lock_guard<std::mutex> g(mu_);
        std::string out;
        filter_.feed(data, n, console_is_tty_, &out);
        write_all(console_fd_, out);
        if (filter_.title_changed()) {
            dirty_ = true;
        }
        if (dirty_ && filter_.at_boundary()) {
            draw();
        }
    }

    void set_led(bool lit) {
        std::lock_guard<std::mutex> g(mu_);
        if (lit != lit_ || first_) {
            lit_ = lit;
            first_ = false;
            dirty_ = true;
        }
        if (winch.exchange(false) && led_line_) {
            set_region();
            dirty_ = true;
        }
        if (dirty_ && filter_.at_boundary()) {
            draw();
        }
    }

    void finish() {
        std::lock_guard<std::mutex> g(mu_);
        if (led_line_ && rows_ > 0) {
            // The whole screen scrolls again; the LED line goes.
            write_all(STDOUT_FILENO, "\x1b" "7\x1b[r\x1b" "8\x1b" "7\x1b[" + std::to_string(rows_) + ";1H\x1b[2K\x1b" "8");
        }
        if (status_only_ && drawn_) {
            write_all(STDOUT_FILENO, "\r\n");
        }
    }

    // With the console elsewhere (a pseudo-terminal), this terminal shows the LED and the
    // title on one line of its own.
    void set_status_only(bool on) { status_only_ = on; }

private:
    void set_region() {
        rows_ = terminal_rows();
        if (rows_ == 0) {
            return;
        }
        // Make sure the cursor is above the last line, then keep that line out of the
        // scrolling region (setting the region homes the cursor, so save it around).
        write_all(STDOUT_FILENO, "\n\x1b[A\x1b" "7\x1b[1;" + std::to_string(rows_ - 1) + "r\x1b" "8");
    }

    std::string mark() const {
        // Lit: a bright filled mark; dark: a dim hollow one.
        return lit_ ? "\x1b[1;92m\u25CF\x1b[0m LED1 lit " : "\x1b[2m\u25CB\x1b[0m LED1 dark";
    }

    void draw() {
        dirty_ = false;
        if (status_only_) {
            std::string line = "\r\x1b[2K" + mark();
            if (!filter_.title().empty()) {
                line += "  " + filter_.title();
            }
            write_all(STDOUT_FILENO, line);
            drawn_ = true;
            return;
        }
        if (!led_line_ || rows_ == 0) {
            return;
        }
        write_all(STDOUT_FILENO, "\x1b" "7\x1b[" + std::to_string(rows_) + ";1H\x1b[2K" + mark()
            + "  \x1b[2m(" TERMINAL_DETACH_NAME " leaves)\x1b[0m\x1b" "8");
    }

    std::mutex mu_;
    stream_filter filter_;
    int console_fd_;
    bool console_is_tty_;
    bool led_line_;
    bool status_only_ = false;
    bool drawn_ = false;
    int rows_ = 0;
    bool lit_ = false, first_ = true, dirty_ = false;
};

// A pseudo-terminal for the console: the master stays here, the path goes to the person.
bool open_pty(int *master, int *slave_keep, std::string *path, std::string *error) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        *error = std::string("cannot create a pseudo-terminal: ") + strerror(errno);
        if (m >= 0) close(m);
        return false;
    }
    const char *name = ptsname(m);
    if (name == nullptr) {
        *error = std::string("cannot name the pseudo-terminal: ") + strerror(errno);
        close(m);
        return false;
    }
    *path = name;
    // Holding the other end open keeps the console alive between terminal programs; it
    // starts raw, as a serial line is.
    int s = open(name, O_RDWR | O_NOCTTY);
    if (s >= 0) {
        struct termios t;
        if (tcgetattr(s, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(s, TCSANOW, &t);
        }
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    *master = m;
    *slave_keep = s;
    return true;
}

}  // namespace

bool flash_image_is_foreign(const std::string &path, std::string *why) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != kFlashSize) {
        return false;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::vector<uint8_t> buf(64 * 1024);
    uint32_t off = 0;
    bool foreign = false;
    while (off < kBoardDataStart && !foreign) {
        size_t want = std::min<size_t>(buf.size(), kBoardDataStart - off);
        size_t got = fread(buf.data(), 1, want, f);
        if (got == 0) {
            break;
        }
        for (size_t i = 0; i < got; i++) {
            if (buf[i] != 0xFF) {
                char at[32];
                snprintf(at, sizeof(at), "0x%06x", (unsigned)(off + i));
                *why = "flash image '" + path + "' holds data at " + at
                    + ", below the drive, where a tovrin board keeps none: it looks like another program's file."
                    " It was left unchanged; give another --flash name (a missing file becomes a fresh board)";
                foreign = true;
                break;
            }
        }
        off += (uint32_t)got;
    }
    fclose(f);
    return foreign;
}

int terminal_run(host_board &board, const terminal_options &opt) {
    int console_fd = STDOUT_FILENO, input_fd = STDIN_FILENO, pty_slave = -1;
    std::string pty_path, err;
    bool stdout_tty = isatty(STDOUT_FILENO) != 0;
    if (opt.pty) {
        if (!open_pty(&console_fd, &pty_slave, &pty_path, &err)) {
            fprintf(stderr, "tovrin: %s\n", err.c_str());
            return 1;
        }
        input_fd = console_fd;
        printf("tovrin: the console is on %s (connect a terminal program to it; Ctrl-C here leaves)\n",
            pty_path.c_str());
        fflush(stdout);
    }
    bool console_is_tty = opt.pty || stdout_tty;
    screen scr(console_fd, console_is_tty, !opt.pty && stdout_tty && isatty(STDIN_FILENO));
    scr.set_status_only(opt.pty && stdout_tty);

    std::unique_ptr<usb_console> usb;
    if (opt.usb_console) {
        usb.reset(new usb_console(board, [&scr](const uint8_t *data, size_t n) { scr.console_output(data, n); }));
    }
    // The debug UART shows while the USB console is not open (the same text goes to both).
    board.set_console_sink([&scr, &usb](const uint8_t *data, size_t n) {
        if (!usb || !usb->active()) scr.console_output(data, n);
    });

    if (!opt.pty && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_tty) == 0) {
        struct termios t = saved_tty;
        cfmakeraw(&t);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) {
            tty_raw = true;
            atexit(restore_tty);
        }
    }
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);   // only reaches us when the console is elsewhere
    sa.sa_handler = on_winch;
    sigaction(SIGWINCH, &sa, nullptr);

    scr.start();
    if (!board.power_on(&err)) {
        scr.finish();
        restore_tty();
        fprintf(stderr, "tovrin: %s\n", err.c_str());
        return 1;
    }

    if (usb) usb->start();
    std::atomic<bool> leds_stop{false};
    std::thread leds([&] {
        while (!leds_stop) {
            scr.set_led(board.powered() && board.pin_level(kLedPort, kLedPin) == SIM_LEVEL_LOW);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });

    bool input_open = true;
    while (!stop_requested) {
        struct pollfd p = {input_fd, POLLIN, 0};
        int r = poll(&p, input_open ? 1 : 0, 100);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        uint8_t buf[256];
        ssize_t n = read(input_fd, buf, sizeof(buf));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            if (opt.pty) {
                // The terminal program went away; the console stays for the next one.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            break;   // the input ended
        }
        std::vector<uint8_t> data;
        bool leave = false;
        for (ssize_t i = 0; i < n; i++) {
            if (tty_raw && buf[i] == TERMINAL_DETACH_KEY) {
                leave = true;
                break;
            }
            data.push_back(buf[i]);
        }
        if (!data.empty() && usb && usb->active()) {
            usb->write(data.data(), data.size());
        } else if (!data.empty() && board.powered()) {
            board.serial_write(data);
        }
        if (leave) {
            break;
        }
    }
    // Give the board a moment to finish what it was printing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    leds_stop = true;
    leds.join();
    if (usb) usb->stop();
    board.set_console_sink(nullptr);
    scr.finish();
    restore_tty();
    if (pty_slave >= 0) {
        close(pty_slave);
    }
    return 0;
}
