// The outside interface's line protocol: one JSON request per line on stdin, one JSON
// reply per line on stdout (docs/outside-interface.md). Other parts of the simulator add
// their commands with control_register.
#pragma once
#include <functional>
#include <string>
#include "sim/host/board_host.h"
#include "sim/host/json.h"

// A command fills `reply` (the "ok" field is added by the server) or returns false with
// a message in *error.
typedef std::function<bool(host_board &board, const json_value &req, json_writer &reply, std::string *error)> control_handler;

void control_register(const std::string &name, control_handler handler);
// Serves requests from `in` until end of input or "quit"; returns the exit status.
int control_serve(host_board &board, FILE *in, FILE *out);
// Handles one request line and returns the reply line (no newline).
std::string control_handle_line(host_board &board, const std::string &line, bool *quit);

// Request helpers shared by command handlers.
bool control_get_uint(const json_value &req, const char *key, uint64_t *out, bool required, std::string *error);
bool control_get_pin(const json_value &req, int *port, int *pin, std::string *error);
bool control_get_bytes(const json_value &req, std::vector<uint8_t> *out, std::string *error);
std::string control_hex(const uint8_t *data, size_t n);
