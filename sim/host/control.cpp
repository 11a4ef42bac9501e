// The control protocol server and the board's commands.
#include "sim/host/control.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include "mxc_device.h"
#include "sim/host/devices_host.h"

// Holds the one command table, which control_register fills and control_handle_line searches. The
// map is a function-local static, built on the first call, so a command can be registered from
// another file's static initialiser whatever order the files are initialised in.
static std::map<std::string, control_handler> &commands() {
    static std::map<std::string, control_handler> table;
    return table;
}

// A name registered twice keeps the later handler, because the assignment replaces the entry. The
// built-in commands are registered at the first request, so they replace a command of the same
// name that was added before it.
void control_register(const std::string &name, control_handler handler) {
    commands()[name] = std::move(handler);
}

// Writes two lower-case digits per byte, high half first: 0x3F becomes "3f", and n bytes give 2n
// characters.
std::string control_hex(const uint8_t *data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; i++) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// When an optional key is absent this returns true and leaves *out alone, so the caller sets the
// default before the call. A key that is present with the wrong kind of value is an error even
// when it is optional.
bool control_get_uint(const json_value &req, const char *key, uint64_t *out, bool required, std::string *error) {
    const json_value *v = req.get(key);
    if (v == nullptr) {
        if (required) {
            *error = std::string("missing '") + key + "'";
        }
        return !required;
    }
    // The upper limit lies just under 2^64 (about 1.845e19), because converting a larger
    // floating-point value to uint64_t is undefined. Zero passes, while -1, 2.5 and 2e19 are
    // refused.
    if (v->kind != json_value::NUM || v->num < 0 || v->num != std::floor(v->num) || v->num > 1.8e19) {
        *error = std::string("'") + key + "' must be a whole number of at least 0";
        return false;
    }
    *out = (uint64_t)v->num;
    return true;
}

// "P2_12", "P2.12" or a board name (LED0, LED1, PB0).
bool control_get_pin(const json_value &req, int *port, int *pin, std::string *error) {
    const json_value *v = req.get("pin");
    if (v == nullptr || v->kind != json_value::STR) {
        *error = "missing 'pin' (a name such as \"P2_12\")";
        return false;
    }
    std::string name = v->str;
    if (name == "LED0") name = "P0_14";
    else if (name == "LED1") name = "P2_12";
    else if (name == "PB0") name = "P4_0";
    // Pins per port, indexed by port number: P3 ends at pin 9, so "P3_10" is refused. parse_pin in
    // devices_host.cpp works from an equal table and syntax, so change the two together.
    static const int pins[5] = {32, 32, 32, 10, 2};
    unsigned p, n;
    char sep;
    int used = 0;
    // %n stores how many characters were read and does not count towards the 3 conversions.
    // Comparing it with the length refuses trailing text: for "P2_123" the %2u stops after "12",
    // so used is 5 while the length is 6.
    if (name.size() >= 4 && name[0] == 'P' && sscanf(name.c_str(), "P%1u%c%2u%n", &p, &sep, &n, &used) == 3
        && (size_t)used == name.size() && (sep == '_' || sep == '.') && p < 5 && n < (unsigned)pins[p]) {
        *port = (int)p;
        *pin = (int)n;
        return true;
    }
    *error = "unknown pin '" + v->str + "'";
    return false;
}

// Takes the bytes from 'text' if that is a string, otherwise from 'hex'; when both are strings,
// 'hex' is ignored. On an error *out may hold the bytes decoded so far, so use it only after a
// true return.
bool control_get_bytes(const json_value &req, std::vector<uint8_t> *out, std::string *error) {
    const json_value *t = req.get("text");
    const json_value *h = req.get("hex");
    if (t != nullptr && t->kind == json_value::STR) {
        // The request's text arrives as UTF-8; each of its characters stands for one byte, so
        // only code points 0-255 can be sent this way (other bytes go as hex).
        const std::string &s = t->str;
        out->clear();
        for (size_t i = 0; i < s.size();) {
            unsigned char c = (unsigned char)s[i];
            unsigned cp;
            if (c < 0x80) {
                cp = c;
                i++;
            } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && ((unsigned char)s[i + 1] & 0xC0) == 0x80) {
                cp = ((c & 0x1Fu) << 6) | ((unsigned char)s[i + 1] & 0x3Fu);
                i += 2;
            } else {
                cp = 0x100;   // a longer sequence (or a broken one) is never a single byte
            }
            // Two-byte sequences reach up to 0x7FF, so this also refuses well-formed characters
            // such as C4 80, which is 0x100. The offset reported counts the characters decoded
            // before it, not bytes of the UTF-8 string.
            if (cp > 0xFF) {
                *error = "'text' holds a character above code point 255 at offset " + std::to_string(out->size())
                    + "; each character is one byte 0-255 (give other bytes as 'hex')";
                return false;
            }
            out->push_back((uint8_t)cp);
        }
        return true;
    }
    if (h != nullptr && h->kind == json_value::STR) {
        const std::string &s = h->str;
        // The loop below reads digits in pairs, so an even length is what keeps s[i + 1] inside
        // the string.
        if (s.size() % 2 != 0) {
            *error = "'hex' must have an even number of digits";
            return false;
        }
        out->clear();
        for (size_t i = 0; i < s.size(); i += 2) {
            auto val = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            int hi = val(s[i]), lo = val(s[i + 1]);
            if (hi < 0 || lo < 0) {
                *error = "'hex' holds a character that is not a hex digit";
                return false;
            }
            out->push_back((uint8_t)(hi * 16 + lo));
        }
        return true;
    }
    *error = "give the bytes as 'text' or 'hex'";
    return false;
}

static const char *level_name(int level) {
    return level == SIM_LEVEL_HIGH ? "1" : level == SIM_LEVEL_LOW ? "0" : "z";
}

// pin_read inserts this as raw JSON, so a pad that is neither high nor low is null; pin_log uses
// level_name and shows the same state as "z".
static std::string level_json(int level) {
    return level == SIM_LEVEL_HIGH ? "1" : level == SIM_LEVEL_LOW ? "0" : "null";
}

// Fills the table with the board's commands and then those for attached devices.
// control_handle_line calls it for every request, and the flag makes later calls return at once. A
// handler adds its results to the writer, or returns false with the message that goes into the
// error reply.
static void register_board_commands() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    control_register("info", [](host_board &b, const json_value &, json_writer &r, std::string *) {
        sim_board_t *rec = b.record();
        r.field("powered", b.powered())
            .field("time_mode", b.virtual_time() ? "virtual" : "real")
            .field("now_ns", (unsigned long long)b.now_ns())
            .field("boots", rec->boot_count)
            .field("reset_cause", sim_reset_cause_name(rec->reset_cause))
            .field("usn", control_hex(rec->usn, 13))
            .field("flash", b.options.flash_path);
        std::string err = b.last_error();
        if (!err.empty()) {
            r.field("last_error", err);
        }
        return true;
    });
    control_register("power_on", [](host_board &b, const json_value &, json_writer &r, std::string *e) {
        if (!b.power_on(e)) return false;
        r.field("now_ns", (unsigned long long)b.now_ns());
        return true;
    });
    control_register("power_off", [](host_board &b, const json_value &, json_writer &, std::string *e) {
        return b.power_off(e);
    });
    control_register("reset", [](host_board &b, const json_value &, json_writer &, std::string *e) {
        return b.press_reset(e);
    });
    control_register("brownout", [](host_board &b, const json_value &, json_writer &, std::string *e) {
        return b.brownout(e);
    });
    control_register("time", [](host_board &b, const json_value &, json_writer &r, std::string *) {
        r.field("now_ns", (unsigned long long)b.now_ns());
        return true;
    });
    control_register("advance", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        // The three units add up and an absent one counts as 0: ns 7, us 5 and ms 2 give 2,005,007
        // ns.
        uint64_t ns = 0, us = 0, ms = 0;
        if (!control_get_uint(q, "ns", &ns, false, e) || !control_get_uint(q, "us", &us, false, e)
            || !control_get_uint(q, "ms", &ms, false, e)) {
            return false;
        }
        // Each part and their sum stay within 10^18 ns, so the sum cannot wrap.
        const uint64_t most = 1000000000000000000ull;
        // The parts are checked by division before anything is multiplied. The || stops at the
        // first part that is too large, so the products in the last test come from values already
        // known to fit.
        if (ms > most / 1000000 || us > most / 1000 || ns > most || ns + us * 1000 + ms * 1000000 > most) {
            *e = "advance by at most 10^12 ms at a time";
            return false;
        }
        uint64_t total = ns + us * 1000 + ms * 1000000;
        if (!b.advance(total, e)) return false;
        r.field("now_ns", (unsigned long long)b.now_ns());
        return true;
    });
    control_register("run_to", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        uint64_t t;
        if (!control_get_uint(q, "t_ns", &t, true, e)) return false;
        uint64_t now = b.now_ns();
        // The subtraction below is unsigned, so a target in the past would wrap to an enormous
        // step. A target equal to the current time passes and advances by 0.
        if (t < now) {
            *e = "time cannot run backwards: the board is at " + std::to_string(now) + " ns";
            return false;
        }
        if (!b.advance(t - now, e)) return false;
        r.field("now_ns", (unsigned long long)b.now_ns());
        return true;
    });
    control_register("wait_serial", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        const json_value *t = q.get("text");
        // An empty string is refused because find would match it at once, even with no output.
        if (t == nullptr || t->kind != json_value::STR || t->str.empty()) {
            *e = "missing 'text' to wait for";
            return false;
        }
        uint64_t timeout_ms = 10000, step_ms = 10;
        if (!control_get_uint(q, "timeout_ms", &timeout_ms, false, e) || !control_get_uint(q, "step_ms", &step_ms, false, e)) {
            return false;
        }
        if (step_ms == 0) step_ms = 1;
        std::string want = t->str;
        // The result of run_until goes into 'found', so ending without a match still gives an ok
        // reply; a client has to test 'found' as well.
        bool found = b.run_until([&] { return b.serial_peek().find(want) != std::string::npos; },
            timeout_ms * 1000000ull, step_ms * 1000000ull);
        r.field("found", found).field("now_ns", (unsigned long long)b.now_ns());
        return true;
    });
    control_register("serial_write", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        std::vector<uint8_t> data;
        if (!control_get_bytes(q, &data, e)) return false;
        if (!b.powered()) {
            *e = "the board is off; its console does not receive";
            return false;
        }
        b.serial_write(data);
        r.field("written", (unsigned long long)data.size());
        return true;
    });
    control_register("serial_read", [](host_board &b, const json_value &q, json_writer &r, std::string *) {
        std::string s = b.serial_take();
        // Here 'hex' is a boolean that picks the reply format, unlike in control_get_bytes, where
        // it carries the data.
        const json_value *hex = q.get("hex");
        if (hex != nullptr && hex->kind == json_value::BOOL && hex->b) {
            r.field("hex", control_hex((const uint8_t *)s.data(), s.size()));
        } else {
            r.field("text", s);
        }
        return true;
    });
    control_register("pin_read", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        int port, pin;
        if (!control_get_pin(q, &port, &pin, e)) return false;
        sim_board_t *rec = b.record();
        // control_get_pin lets through no pin above 31, so the shift stays within 32 bits.
        uint32_t bit = 1u << pin;
        r.raw("level", level_json(b.pin_level(port, pin)))
            .field("driven_by_outside", (rec->pads[port].ext_en & bit) != 0)
            .field("contention", (rec->pads[port].contention & bit) != 0);
        return true;
    });
    control_register("pin_drive", [](host_board &b, const json_value &q, json_writer &, std::string *e) {
        int port, pin;
        if (!control_get_pin(q, &port, &pin, e)) return false;
        const json_value *lv = q.get("level");
        int level;
        // A missing 'level' means the same as null: pin_drive gets -1, which releases the pin.
        if (lv == nullptr || lv->kind == json_value::NUL) {
            level = -1;
        } else if (lv->kind == json_value::BOOL) {
            level = lv->b ? 1 : 0;
        } else if (lv->kind == json_value::NUM && (lv->num == 0 || lv->num == 1)) {
            level = (int)lv->num;
        } else {
            *e = "'level' must be 0, 1 or null (release)";
            return false;
        }
        return b.pin_drive(port, pin, level, e);
    });
    control_register("pin_log", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        const json_value *c = q.get("clear");
        // An absent 'clear' counts as true; when present, only the boolean true clears. The resets
        // command follows the same rule.
        bool clear = c == nullptr || (c->kind == json_value::BOOL && c->b);
        int fport = -1, fpin = -1;
        // The pin is parsed before the log is fetched, so a request with a bad pin name returns
        // without clearing anything. An fport of -1 means no filter.
        if (q.get("pin") != nullptr && !control_get_pin(q, &fport, &fpin, e)) return false;
        std::string list = "[";
        for (const host_pin_change &ev : b.pin_log(clear)) {
            if (fport >= 0 && (ev.port != fport || ev.pin != fpin)) continue;
            if (list.size() > 1) list += ",";
            // An entry looks like [1500,"P2_12","1"]: time in ns, pin, level.
            list += "[" + std::to_string((unsigned long long)ev.t_ns) + ",\"P" + std::to_string(ev.port) + "_"
                + std::to_string(ev.pin) + "\",\"" + level_name(ev.level) + "\"]";
        }
        r.raw("events", list + "]");
        return true;
    });
    control_register("flash_read", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        uint64_t off, len;
        if (!control_get_uint(q, "offset", &off, true, e) || !control_get_uint(q, "length", &len, true, e)) return false;
        // Both values are checked at 64 bits before the casts below. Without that, an offset of
        // 2^32 would be cut to 0 and the wrong place would be read.
        if (off > MXC_FLASH_MEM_SIZE || len > MXC_FLASH_MEM_SIZE) {
            *e = "flash range outside the 3 MiB flash";
            return false;
        }
        std::vector<uint8_t> data;
        if (!b.flash_read((uint32_t)off, (uint32_t)len, &data, e)) return false;
        r.field("hex", control_hex(data.data(), data.size()));
        return true;
    });
    control_register("flash_write", [](host_board &b, const json_value &q, json_writer &, std::string *e) {
        uint64_t off;
        std::vector<uint8_t> data;
        if (!control_get_uint(q, "offset", &off, true, e) || !control_get_bytes(q, &data, e)) return false;
        if (off > MXC_FLASH_MEM_SIZE) {
            *e = "flash range outside the 3 MiB flash";
            return false;
        }
        return b.flash_write((uint32_t)off, data, e);
    });
    control_register("flash_erase", [](host_board &b, const json_value &q, json_writer &, std::string *e) {
        // With neither key given, the range is the whole flash.
        uint64_t off = 0, len = MXC_FLASH_MEM_SIZE;
        if (!control_get_uint(q, "offset", &off, false, e) || !control_get_uint(q, "length", &len, false, e)) return false;
        if (off > MXC_FLASH_MEM_SIZE || len > MXC_FLASH_MEM_SIZE) {
            *e = "flash range outside the 3 MiB flash";
            return false;
        }
        return b.flash_erase((uint32_t)off, (uint32_t)len, e);
    });
    control_register("flash_fault", [](host_board &b, const json_value &q, json_writer &, std::string *e) {
        // A reference into the board record, so the assignments below change it directly. The
        // checks on the request come before the first assignment, so a refused request leaves the
        // faults as they were.
        sim_flash_faults_t &f = b.record()->flash.faults;
        const json_value *fail = q.get("fail");
        uint64_t after = 0, count = 1, cut = 0;
        if (!control_get_uint(q, "after", &after, false, e) || !control_get_uint(q, "count", &count, false, e)
            || !control_get_uint(q, "cut_power_at", &cut, false, e)) {
            return false;
        }
        if (after > 0xFFFFFFFFu || count > 0xFFFFFFFFu || cut > 0xFFFFFFFFu) {
            *e = "fault counts must fit 32 bits";
            return false;
        }
        // 'after' and 'count' take effect only together with 'fail'; without it a request can set
        // the power cut alone.
        if (fail != nullptr) {
            uint32_t kind;
            if (fail->kind == json_value::STR && fail->str == "erase") kind = 1;
            else if (fail->kind == json_value::STR && fail->str == "program") kind = 2;
            else if (fail->kind == json_value::STR && fail->str == "any") kind = 3;
            else if (fail->kind == json_value::NUL) kind = 0;
            else {
                *e = "'fail' must be \"erase\", \"program\", \"any\" or null";
                return false;
            }
            f.fail_kind = 0;
            f.fail_after = (uint32_t)after;
            f.fail_count = (uint32_t)count;
            // A count of 0 stores kind 0, just as null does.
            f.fail_kind = count == 0 ? 0 : kind;
        }
        // Presence is tested because cut is 0 both when the key is absent and when it is given as
        // 0, and only the second cancels. The stored value is an absolute operation number: with
        // 40 operations done, 3 stores 43.
        if (q.get("cut_power_at") != nullptr) {
            // The n-th flash operation from now (1 = the next one); 0 cancels.
            f.cut_at_op = cut == 0 ? 0 : b.record()->flash.ops + cut;
        }
        return true;
    });
    control_register("flash_stats", [](host_board &b, const json_value &, json_writer &r, std::string *) {
        const sim_flash_state_t &f = b.record()->flash;
        r.field("operations", (unsigned long long)f.ops)
            .field("erases", (unsigned long long)f.erases)
            .field("programs", (unsigned long long)f.programs)
            .field("failed", (unsigned long long)f.failed)
            .field("nor_violations", (unsigned long long)f.nor_violations);
        return true;
    });
    control_register("resets", [](host_board &b, const json_value &q, json_writer &r, std::string *) {
        const json_value *c = q.get("clear");
        bool clear = c == nullptr || (c->kind == json_value::BOOL && c->b);
        std::string list = "[";
        for (const host_reset_event &ev : b.resets(clear)) {
            if (list.size() > 1) list += ",";
            list += "{\"t_ns\":" + std::to_string((unsigned long long)ev.t_ns) + ",\"cause\":\""
                + sim_reset_cause_name(ev.cause) + "\",\"boot\":" + std::to_string(ev.boot) + "}";
        }
        r.raw("resets", list + "]");
        return true;
    });
    control_register("boot_timing", [](host_board &b, const json_value &, json_writer &r, std::string *) {
        r.field("spawn_to_main_ns", (unsigned long long)b.boot_latency_ns());
        return true;
    });
    devices_register_commands();
}

// A failure at any stage returns early with ok false and a message, and whatever the handler had
// put into its reply is dropped. *quit is set by "quit" and otherwise left alone, so the caller
// initialises it.
std::string control_handle_line(host_board &board, const std::string &line, bool *quit) {
    register_board_commands();
    json_value req;
    std::string error;
    json_writer reply;
    if (!json_parse(line, &req, &error)) {
        return json_writer().field("ok", false).field("error", "bad request: " + error).str();
    }
    const json_value *cmd = req.get("cmd");
    if (req.kind != json_value::OBJ || cmd == nullptr || cmd->kind != json_value::STR) {
        return json_writer().field("ok", false).field("error", "a request is an object with a \"cmd\" string").str();
    }
    // Handled before the table is searched, so a handler registered as "quit" would not be
    // reached.
    if (cmd->str == "quit") {
        *quit = true;
        return json_writer().field("ok", true).str();
    }
    auto it = commands().find(cmd->str);
    if (it == commands().end()) {
        return json_writer().field("ok", false).field("error", "unknown command '" + cmd->str + "'").str();
    }
    if (!it->second(board, req, reply, &error)) {
        return json_writer().field("ok", false).field("error", error).str();
    }
    std::string body = reply.str();
    // The body's opening brace is cut off and the ok field put in front: {"found":true} becomes
    // {"ok":true,"found":true}. An empty object needs its own case, since the same join would
    // leave a comma before the closing brace.
    return body == "{}" ? "{\"ok\":true}" : "{\"ok\":true," + body.substr(1);
}

int control_serve(host_board &board, FILE *in, FILE *out) {
    std::string line;
    int c;
    bool quit = false;
    const size_t max_line = 64u << 20;
    bool overlong = false;
    while (!quit && (c = fgetc(in)) != EOF) {
        if (c != '\n') {
            if (line.size() < max_line) {
                line += (char)c;
            } else {
                // Bytes past the limit are dropped while reading goes on to the newline. Memory
                // stays bounded, and the rest of a long request is not taken for the next one.
                overlong = true;
            }
            continue;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string reply;
        if (overlong) {
            reply = json_writer().field("ok", false).field("error", "request longer than 64 MiB").str();
        } else if (line.find_first_not_of(" \t") == std::string::npos) {
            // Blank lines get no reply, so replies match the non-blank lines one for one.
            line.clear();
            continue;
        } else {
            reply = control_handle_line(board, line, &quit);
        }
        fputs(reply.c_str(), out);
        fputc('\n', out);
        // Output to a pipe is buffered, so without the flush a client waiting for this reply
        // before sending its next request could wait for ever.
        fflush(out);
        line.clear();
        overlong = false;
    }
    return 0;
}
