// The tovrin program: one simulated board. Started by a person it powers the board and
// joins the terminal to its console; with --control it serves the outside interface on
// stdin/stdout; with --firmware (internal) it is the firmware process of one boot.
#include "sim/host/board_host.h"
#include "sim/host/control.h"
#include "sim/chip/chip.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

int tovrin_firmware_main(void);   // main.cpp, renamed in this build

static void usage(FILE *f) {
    fprintf(f,
        "usage: tovrin [options]\n"
        "  --flash FILE    the board's flash image (default tovrin-flash.bin; created erased\n"
        "                  when missing; must be exactly 3 MiB)\n"
        "  --no-flash-file an erased flash that lives only as long as the program\n"
        "  --usn HEX       the chip's 13-byte serial number (26 hex digits)\n"
        "  --virtual       virtual board time (moves only when the outside advances it)\n"
        "  --seed N        random generator seed in virtual time (default 1)\n"
        "  --control       serve the outside interface (JSON lines) on stdin/stdout\n"
        "  -h, --help      this text\n"
        "Without --control the board is powered and its console joined to the terminal;\n"
        "Ctrl-] leaves.\n");
}

static struct termios saved_tty;
static bool tty_raw;

static void restore_tty() {
    if (tty_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        tty_raw = false;
    }
}

static int interactive(host_board &board) {
    board.set_console_sink([](const uint8_t *data, size_t n) {
        while (n > 0) {
            ssize_t w = write(STDOUT_FILENO, data, n);
            if (w <= 0) {
                if (w < 0 && errno == EINTR) continue;
                return;
            }
            data += w;
            n -= (size_t)w;
        }
    });
    std::string err;
    if (!board.power_on(&err)) {
        fprintf(stderr, "tovrin: %s\n", err.c_str());
        return 1;
    }
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_tty) == 0) {
        struct termios t = saved_tty;
        cfmakeraw(&t);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) {
            tty_raw = true;
            atexit(restore_tty);
        }
    }
    for (;;) {
        uint8_t buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::vector<uint8_t> data;
        bool leave = false;
        for (ssize_t i = 0; i < n; i++) {
            if (tty_raw && buf[i] == 0x1D) {   // Ctrl-]
                leave = true;
                break;
            }
            data.push_back(buf[i]);
        }
        if (!data.empty() && board.powered()) {
            board.serial_write(data);
        }
        if (leave) break;
    }
    restore_tty();
    // Give the board a moment to finish what it was printing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "--firmware") == 0) {
        char *e1, *e2;
        long shared_fd = strtol(argv[2], &e1, 10), flash_fd = strtol(argv[3], &e2, 10);
        if (*e1 != '\0' || *e2 != '\0' || shared_fd < 0 || flash_fd < 0) {
            fprintf(stderr, "tovrin: bad --firmware arguments\n");
            return 2;
        }
        sim_firmware_run((int)shared_fd, (int)flash_fd, tovrin_firmware_main);
    }
    host_board_options opt;
    opt.flash_path = "tovrin-flash.bin";
    bool control = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "tovrin: %s needs %s\n", a.c_str(), what);
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--flash") {
            opt.flash_path = value("a file name");
        } else if (a == "--no-flash-file") {
            opt.flash_path.clear();
        } else if (a == "--usn") {
            opt.usn_hex = value("26 hex digits");
        } else if (a == "--virtual") {
            opt.virtual_time = true;
        } else if (a == "--seed") {
            const char *s = value("a number");
            char *end;
            errno = 0;
            opt.seed = strtoull(s, &end, 0);
            if (*end != '\0' || errno != 0 || *s == '-') {
                fprintf(stderr, "tovrin: bad --seed '%s'\n", s);
                return 2;
            }
        } else if (a == "--control") {
            control = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else {
            fprintf(stderr, "tovrin: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    host_board board;
    std::string err;
    if (!board.create(opt, &err)) {
        fprintf(stderr, "tovrin: %s\n", err.c_str());
        return 1;
    }
    if (control) {
        return control_serve(board, stdin, stdout);
    }
    return interactive(board);
}
