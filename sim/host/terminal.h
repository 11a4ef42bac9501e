// The person's side of a board started by `tovrin`: the console on this terminal (or on a
// pseudo-terminal), the status LED as a coloured mark and the status bar as the title.
#pragma once
#include <string>
#include "sim/host/board_host.h"

struct terminal_options {
    bool pty = false;   // the console on a new pseudo-terminal instead of this terminal
    // The console as a computer sees it, over USB (the debug UART's until the board's USB
    // console is open, and whenever it is not).
    bool usb_console = false;
};

// The detach key: leaves tovrin (the board is switched off).
#define TERMINAL_DETACH_KEY 0x1D
#define TERMINAL_DETACH_NAME "Ctrl-]"

// Powers the board and joins it to the person until they leave; the exit status.
int terminal_run(host_board &board, const terminal_options &opt);

// An existing image that a tovrin board cannot have written (data where this board keeps
// no data of its own): true with the reason in *why. Missing or unreadable files are left
// to the board's own checks.
bool flash_image_is_foreign(const std::string &path, std::string *why);
