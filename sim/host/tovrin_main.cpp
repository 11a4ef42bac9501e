// The tovrin program: one simulated board. Started by a person it powers the board and
// joins the terminal to its console; with --control it serves the outside interface on
// stdin/stdout; with --firmware (internal) it is the firmware process of one boot.
#include "sim/host/board_host.h"
#include "sim/host/control.h"
#include "sim/host/drive_tool.h"
#include "sim/host/terminal.h"
#include "sim/host/usbip.h"
#include "sim/host/devices_host.h"
#include "sim/chip/chip.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Reads the whole command line into option structs first, then acts in a fixed order: image check,
// board creation, USB/IP server, devices, pin trace, and last one foreground job whose result
// becomes the exit status. That job is a drive command, the control server or the terminal. Setup
// errors go to stderr, which leaves stdout to the JSON replies in control mode. Exit status 2 is
// used for rejected arguments and 1 for a board or server that could not be set up. The mirror and
// the USB/IP server are stopped once the control or terminal session has returned.
int tovrin_firmware_main(void);   // main.cpp, renamed in this build

// Takes the stream so that requested help goes to stdout with status 0, while an unknown option
// prints the same text to stderr with status 2.
static void usage(FILE *f) {
    // The text is itself the format string and has no arguments, so a percent sign added to it
    // must be written twice.
    fprintf(f,
        "usage: tovrin [options]\n"
        "Starts a simulated MAX32690 EvKit running Tovrin, its USB console on this terminal\n"
        "(the debug UART's until the USB console is open).\n"
        "\n"
        "  --flash FILE    the board's flash image, which holds its drive (default\n"
        "                  tovrin-flash.bin; a missing file is a fresh board; a file of\n"
        "                  another size or from another program is refused, never changed)\n"
        "  --no-flash-file an erased flash that lives only as long as the program\n"
        "  --usn HEX       the chip's 13-byte serial number (26 hex digits)\n"
        "  --virtual       virtual board time (moves only when the outside advances it)\n"
        "  --seed N        random generator seed in virtual time (default 1)\n"
        "  --uart          the console of the debug UART on this terminal, not the USB one\n"
        "  --pty           put the console on a new pseudo-terminal (its path is printed)\n"
        "                  instead of this terminal\n"
        "  --usbip [PORT]  serve the board's USB device over USB/IP on 127.0.0.1 (port\n"
        "                  3240; 0 picks a free one), bus id 1-1: on Linux, `modprobe\n"
        "                  vhci-hcd; usbip --tcp-port PORT attach -r 127.0.0.1 -b 1-1`\n"
        "  --mirror DIR    copy every file saved in DIR (and its folders) onto the board's\n"
        "                  drive over USB, as a computer writes it; the board reloads\n"
        "  --control       serve the outside interface (JSON lines) on stdin/stdout\n"
        "                  (docs/outside-interface.md)\n");
    fputs(devices_help, f);
    fprintf(f,
        "  -h, --help      this text\n"
        "\n"
        "The drive over USB mass storage (the board runs in virtual time meanwhile):\n"
        "  tovrin [options] ls [PATH]           list a folder of the drive\n"
        "  tovrin [options] get PATH [LOCAL]    copy a file from the drive\n"
        "  tovrin [options] put LOCAL [PATH]    copy a file onto the drive\n"
        "  tovrin [options] rm PATH             remove a file from the drive\n"
        "\n"
        "On the terminal every key goes to the board: Ctrl-C interrupts the program,\n"
        "Ctrl-D reloads, a key at the waiting prompt enters the REPL; " TERMINAL_DETACH_NAME " leaves\n"
        "tovrin (the board is switched off). The bottom line shows the status LED (LED1 on\n"
        "P2_12) and the title bar the board's status bar.\n");
}

int main(int argc, char **argv) {
    // Tested before normal parsing and only with exactly three arguments, the last two being
    // descriptor numbers already open in this process. With another count, `--firmware` falls
    // through to the loop and is refused as an unknown option.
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
    // -1 means no server was asked for, because 0 is a valid request for a free port.
    int usbip_port = -1;
    bool uart = false;
    std::string mirror, sub;
    std::vector<std::string> sub_args;
    std::vector<std::string> device_specs;
    std::string vcd_spec;
    terminal_options term;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next word as the option's value by advancing the loop's own i, so the loop
        // does not read that word again as an option. The word itself is not examined: `--flash
        // --uart` makes `--uart` the file name.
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
            // An empty path stands for no file and also skips the `.devices` file further down.
            // Whichever of `--flash` and `--no-flash-file` comes last wins.
            opt.flash_path.clear();
        } else if (a == "--usn") {
            opt.usn_hex = value("26 hex digits");
        } else if (a == "--virtual") {
            opt.virtual_time = true;
        } else if (a == "--seed") {
            const char *s = value("a number");
            char *end;
            // strtoull reports overflow through errno and does not clear it on success, so an old
            // error must be wiped first. Base 0 reads 0x10 as 16. A leading minus is tested on the
            // text, since strtoull would accept -1 and wrap it to the largest 64-bit value.
            errno = 0;
            opt.seed = strtoull(s, &end, 0);
            if (*end != '\0' || errno != 0 || *s == '-') {
                fprintf(stderr, "tovrin: bad --seed '%s'\n", s);
                return 2;
            }
        } else if (a == "--uart") {
            uart = true;
        } else if (a == "--pty") {
            term.pty = true;
        } else if (a == "--usbip") {
            usbip_port = USBIP_DEFAULT_PORT;
            // The port is optional, so the next word is taken only when it starts with a digit.
            // `--usbip --uart` keeps the default port, while `--usbip 3240x` takes the word and
            // then refuses it.
            if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
                char *end;
                long p = strtol(argv[++i], &end, 10);
                if (*end != '\0' || p < 0 || p > 65535) {
                    fprintf(stderr, "tovrin: bad --usbip port '%s'\n", argv[i]);
                    return 2;
                }
                usbip_port = (int)p;
            }
        } else if (a == "--device") {
            // Only collected here, because attaching needs the board, which is created after
            // parsing.
            device_specs.push_back(value("a device description"));
        } else if (a == "--vcd") {
            vcd_spec = value("FILE=NAME=PIN,...");
        } else if (a == "--mirror") {
            mirror = value("a folder");
        } else if (drive_is_command(a)) {
            // A drive command ends option parsing and takes all the words after it: `--seed 3 ls
            // --uart` hands `--uart` to ls, so options for the board must come first.
            sub = a;
            sub_args.assign(argv + i + 1, argv + argc);
            break;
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
    // Writing to a pipe or socket whose reader has gone then returns an error instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);
    std::string why;
    // Comes before the board is created, so that a file from another program is refused before the
    // board gets its path.
    if (!control && flash_image_is_foreign(opt.flash_path, &why)) {
        fprintf(stderr, "tovrin: %s\n", why.c_str());
        return 1;
    }
    // Must be set before create() receives the options. In virtual time the waits of the USB host
    // advance the board's clock instead of sleeping.
    if (!sub.empty()) opt.virtual_time = true;
    host_board board;
    std::string err;
    if (!board.create(opt, &err)) {
        fprintf(stderr, "tovrin: %s\n", err.c_str());
        return 1;
    }
    if (usbip_port >= 0) {
        int port = usbip_start(board, usbip_port, &err);
        if (port < 0) {
            fprintf(stderr, "tovrin: USB/IP: %s\n", err.c_str());
            return 1;
        }
        // Prints the port that was returned, not the one requested, since a request for 0 gets its
        // number only when the server starts.
        fprintf(stderr, "tovrin: USB/IP server on 127.0.0.1:%d, bus id " USBIP_BUSID "\n", port);
        fflush(stderr);
    }
    // Devices from the file next to the flash image, then from the command line.
    if (!opt.flash_path.empty() && !devices_load_file(board, opt.flash_path + ".devices", &err)) {
        fprintf(stderr, "tovrin: %s\n", err.c_str());
        return 1;
    }
    for (const std::string &desc : device_specs) {
        std::string id, note;
        if (!devices_attach(board, desc, &id, &note, &err)) {
            fprintf(stderr, "tovrin: --device %s: %s\n", desc.c_str(), err.c_str());
            return 2;
        }
        if (!note.empty()) {
            fprintf(stderr, "tovrin: %s on %s\n", id.c_str(), note.c_str());
        }
    }
    if (!vcd_spec.empty()) {
        // Only the first equals sign splits the value, because the pin list may hold more of them:
        // `out.vcd=LED=P2_12` gives the file `out.vcd` and the pins `LED=P2_12`.
        size_t eq = vcd_spec.find('=');
        if (eq == std::string::npos || !devices_trace_start(board, vcd_spec.substr(0, eq), vcd_spec.substr(eq + 1), &err)) {
            fprintf(stderr, "tovrin: --vcd %s: %s\n", vcd_spec.c_str(), eq == std::string::npos ? "give FILE=PINS" : err.c_str());
            return 2;
        }
    }
    // The drive command is then the whole job, so `--mirror`, `--control` and the console options
    // have no effect from here on.
    if (!sub.empty()) return drive_command(board, sub, sub_args);
    if (!mirror.empty() && !drive_mirror_start(board, mirror, &err)) {
        fprintf(stderr, "tovrin: %s\n", err.c_str());
        return 2;
    }
    // The built-in host opens the USB console unless another host has the device.
    term.usb_console = !uart && usbip_port < 0 && mirror.empty();
    int status = control ? control_serve(board, stdin, stdout) : terminal_run(board, term);
    // The stop calls are made whether or not the services were started, and while the board they
    // use still exists; it is destroyed when main returns.
    drive_mirror_stop();
    usbip_stop();
    if (!vcd_spec.empty()) {
        size_t changes;
        if (devices_trace_stop(board, &changes, &err)) {
            fprintf(stderr, "tovrin: %zu pin changes in %s\n", changes, vcd_spec.substr(0, vcd_spec.find('=')).c_str());
        }
    }
    return status;
}
