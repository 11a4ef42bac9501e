// The board's drive from the outside, as a computer sees it over USB mass storage: the
// `tovrin ls / get / put / rm` subcommands, and the folder mirror that copies every file
// saved in a host folder onto the drive (which makes the board reload its program).
#pragma once
#include <string>
#include <vector>
#include "sim/host/board_host.h"

// Runs one subcommand ("ls", "get", "put", "rm") on a powered-off board: powers it, lets
// the built-in host enumerate it, does the work over mass storage and powers it off again.
// Messages go to stdout / stderr; returns the exit status.
int drive_command(host_board &board, const std::string &cmd, const std::vector<std::string> &args);
bool drive_is_command(const std::string &word);

// Mirrors `folder` onto the drive of a running board until drive_mirror_stop: files that
// differ from the drive's copy are written at the start and whenever they change.
bool drive_mirror_start(host_board &board, const std::string &folder, std::string *error);
void drive_mirror_stop();
