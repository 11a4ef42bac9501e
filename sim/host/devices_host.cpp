// Attached devices from the outside: description parsing, values, UART pseudo-terminals, traces.
#include "sim/host/devices_host.h"
#include "sim/host/control.h"
#include "sim/chip/buses.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Usage text for the attach and trace options. devices_attach parses DESC and devices_trace_start
// parses PINS, so a change to either syntax belongs here too.
const char *const devices_help =
    "  --device DESC   attach a device (also one DESC a line in FLASH.devices):\n"
    "                  sensor|eeprom[:addr=N,scl=PIN,sda=PIN,stretch_us=N]\n"
    "                  spiflash[:sck=PIN,mosi=PIN,miso=PIN,cs=PIN,cpha=0|1]\n"
    "                  onewire:pin=PIN[,serial=N,temp=DEGC]  touch:pin=PIN[,pull=down|up]\n"
    "                  uart:n=0-3,peer=loopback|pty|script[,reply=REQ=>REPLY;...]\n"
    "  --vcd FILE=PINS record pins (NAME=PIN,...) with board time into a VCD file\n";

static const int port_pins[5] = {32, 32, 32, 10, 2};

// Accepts the pin names that control_get_pin describes and leaves *out alone when the name is bad.
// The %n count has to equal the length, so trailing characters are refused.
static bool parse_pin(const std::string &name_in, sim_pin_ref_t *out) {
    std::string name = name_in;
    if (name == "LED0") name = "P0_14";
    else if (name == "LED1") name = "P2_12";
    else if (name == "PB0") name = "P4_0";
    unsigned p, n;
    char sep;
    int used = 0;
    if (sscanf(name.c_str(), "P%1u%c%2u%n", &p, &sep, &n, &used) == 3 && (size_t)used == name.size()
        && (sep == '_' || sep == '.') && p < 5 && n < (unsigned)port_pins[p]) {
        *out = {(uint8_t)p, (uint8_t)n};
        return true;
    }
    return false;
}

// Base 0 lets the prefix choose the radix: "0x40" and "64" are equal, while "010" is 8. The whole
// string must be used up, and on failure *out keeps its value. errno is zeroed first because
// strtoll sets it on overflow but does not clear it.
static bool parse_num(const std::string &s, long long *out) {
    if (s.empty()) return false;
    char *end;
    errno = 0;
    long long v = strtoll(s.c_str(), &end, 0);
    if (*end != '\0' || errno != 0) return false;
    *out = v;
    return true;
}

static bool parse_real(const std::string &s, double *out) {
    if (s.empty()) return false;
    char *end;
    double v = strtod(s.c_str(), &end);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// "\r", "\n", "\t", "\\", "\xNN" in a scripted reply.
static std::string unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < s.size() + 0 && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
            // i stands on the x here, so the two digits are at i + 1 and i + 2: "\x41" gives A.
            // Without two hex digits the last branch emits a plain x, just as it turns a doubled
            // backslash into one.
            out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else out += c;
    }
    return out;
}

// Recomputes the pads of each GPIO port after the attached devices have changed. The wake comes
// last, so the new levels are in place by then.
static void refresh_pads(host_board &b) {
    for (int p = 0; p < SIM_GPIO_PORTS; p++) {
        sim_gpio_update(b.record(), b.periph(), p, b.now_ns());
    }
    b.wake();
}

// ---- pseudo-terminal peers ----
static std::atomic<bool> pty_stop{false};
// Thread body for one pty UART: it moves bytes between the terminal's master side and the two
// rings of that UART's link, which is reached through the board record. The thread is detached and
// keeps the pointer b, so the board has to outlive it.
static void pty_pump(host_board *b, int idx, int master) {
    sim_uart_link_t *link = &sim_uart_links(b->record())[idx];
    uint8_t buf[256];
    while (!pty_stop.load()) {
        struct pollfd pfd = {master, POLLIN, 0};
        // The 2 ms timeout also sets how often the outgoing ring is looked at, since poll cannot
        // wait on the ring.
        int r = poll(&pfd, 1, 2);
        if (r > 0 && (pfd.revents & POLLIN)) {
            ssize_t n = read(master, buf, sizeof(buf));
            if (n > 0) {
                size_t done = 0;
                while (done < (size_t)n && !pty_stop.load()) {
                    // The ring may take fewer bytes than offered. The rest is retried from buf +
                    // done, and when nothing fits the thread wakes the board and sleeps 1 ms
                    // before the next try, so input is delayed and not dropped.
                    size_t k = sim_uart_ring_put(&link->to_board, buf + done, (size_t)n - done);
                    done += k;
                    b->wake();
                    if (k == 0) usleep(1000);
                }
            }
        } else if (r > 0 && (pfd.revents & POLLHUP)) {
            // poll returns at once while the terminal is hung up, so without this pause the loop
            // would spin.
            usleep(2000);   // nobody has the terminal open yet
        }
        size_t n = sim_uart_ring_get(&link->to_host, buf, sizeof(buf));
        size_t off = 0;
        while (off < n) {
            // The master is non-blocking (set in start_pty), so a full terminal makes write fail
            // here instead of stalling the thread. After a short write the loop goes on from the
            // new offset.
            ssize_t w = write(master, buf + off, n - off);
            if (w <= 0) break;   // no reader: the bytes are lost, as on a wire
            off += (size_t)w;
        }
    }
}

static bool start_pty(host_board &b, int idx, std::string *path, std::string *error) {
    int master, slave;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + strerror(errno);
        return false;
    }
    struct termios t;
    // Raw mode turns off echo and line editing and leaves CR and LF as they are. Without it the
    // terminal would echo the board's own output back to it as input.
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // The slave stays open here so that the master does not hang up between users.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::thread(pty_pump, &b, idx, master).detach();
    *path = name;
    return true;
}

// ---- device descriptions ----
bool devices_attach(host_board &b, const std::string &desc_in, std::string *id, std::string *note, std::string *error) {
    // The text is split into a kind and key=value pairs, the keys are checked, and the branch for
    // the kind fills a slot. The slot's marker (`used`, or `peer` for a UART) is set after its
    // other fields, so an error return on the way leaves the slot free.
    std::string desc = desc_in;
    while (!desc.empty() && isspace((unsigned char)desc.back())) desc.pop_back();
    size_t colon = desc.find(':');
    // Without a colon, find gives npos and substr takes the entire text, so "sensor" alone is
    // valid and gets the defaults.
    std::string kind = desc.substr(0, colon);
    std::map<std::string, std::string> kv;
    std::vector<std::string> order;
    if (colon != std::string::npos) {
        std::string rest = desc.substr(colon + 1);
        size_t pos = 0;
        // The <= lets the loop see the empty item after a bare colon or a trailing comma, so
        // "sensor:" and "sensor:addr=0x40," are refused as not key=value.
        while (pos <= rest.size()) {
            // A reply script may hold commas and = signs, so it is taken whole, and 'reply' has to
            // be the last key.
            if (rest.compare(pos, 6, "reply=") == 0) {   // the reply script runs to the end
                kv["reply"] = rest.substr(pos + 6);
                order.push_back("reply");
                break;
            }
            size_t comma = rest.find(',', pos);
            std::string item = rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            size_t eq = item.find('=');
            if (eq == std::string::npos || eq == 0) {
                *error = "'" + item + "' in '" + desc + "' is not key=value";
                return false;
            }
            kv[item.substr(0, eq)] = item.substr(eq + 1);
            order.push_back(item.substr(0, eq));
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    }
    auto take = [&](const char *key) -> const std::string * {
        auto it = kv.find(key);
        return it == kv.end() ? nullptr : &it->second;
    };
    auto pin_arg = [&](const char *key, sim_pin_ref_t def, sim_pin_ref_t *out) -> bool {
        const std::string *v = take(key);
        if (v == nullptr) {
            *out = def;
            return true;
        }
        if (!parse_pin(*v, out)) {
            *error = "unknown pin '" + *v + "' for " + key;
            return false;
        }
        return true;
    };
    // One list serves all the device kinds, so a key known here but not read by the chosen kind
    // passes without effect. A new key has to be added here as well as to its branch.
    static const char *const known_keys[] = {"addr", "scl", "sda", "stretch_us", "sck", "mosi", "miso", "cs", "cpha",
                                             "pin", "serial", "temp", "pull", "idle", "touched", "n", "peer", "reply",
                                             "humidity"};
    for (const std::string &k : order) {
        if (std::find_if(std::begin(known_keys), std::end(known_keys), [&](const char *x) { return k == x; }) == std::end(known_keys)) {
            *error = "unknown key '" + k + "' in '" + desc + "'";
            return false;
        }
    }
    sim_attached_t *a = sim_attached(b.record());
    if (a == nullptr) {
        *error = "no room for devices in the board record";
        return false;
    }
    long long num;

    if (kind == "sensor" || kind == "eeprom") {
        long long addr = kind == "sensor" ? 0x40 : 0x50;
        if (const std::string *v = take("addr")) {
            // The I2C standard reserves the 7-bit addresses below 0x08 and above 0x77.
            if (!parse_num(*v, &addr) || addr < 0x08 || addr > 0x77) {
                *error = "addr must be an I2C address 0x08-0x77";
                return false;
            }
        }
        sim_pin_ref_t scl, sda;
        if (!pin_arg("scl", sim_i2c_pins[0][0], &scl) || !pin_arg("sda", sim_i2c_pins[0][1], &sda)) return false;
        long long stretch = 0;
        if (const std::string *v = take("stretch_us")) {
            if (!parse_num(*v, &stretch) || stretch < 0 || stretch > 1000000) {
                *error = "stretch_us must be 0-1000000";
                return false;
            }
        }
        int slot = -1;
        // The loop goes on after a free slot is found, because the same address may sit in a later
        // slot. Two devices count as sharing a bus when their SCL pin is the same.
        for (int i = 0; i < SIM_MAX_I2C_DEVICES; i++) {
            sim_i2c_wire_t &w = a->i2c[i];
            if (w.used && w.scl.port == scl.port && w.scl.pin == scl.pin && w.target.addr == addr) {
                *error = "address " + std::to_string(addr) + " is taken on that bus";
                return false;
            }
            if (!w.used && slot < 0) slot = i;
        }
        if (slot < 0) {
            *error = "no room for another I2C device";
            return false;
        }
        sim_i2c_wire_t &w = a->i2c[slot];
        memset(&w, 0, sizeof(w));
        w.scl = scl;
        w.sda = sda;
        w.stretch_us = (uint32_t)stretch;
        // An idle I2C bus has both lines high. The zeros left by memset would instead describe a
        // bus held low.
        w.scl_high = w.sda_high = true;
        sim_i2c_target_init(&w.target, kind == "sensor" ? sim_i2c_kind::sensor : sim_i2c_kind::eeprom, (uint8_t)addr);
        // Readings are kept in hundredths, so the defaults 21.5 and 40.0 become 2150 and 4000.
        // lround rounds to the nearest value, where a plain cast would cut 2149.999 to 2149.
        if (kind == "sensor") {
            double t = 21.5, h = 40.0;
            if (const std::string *v = take("temp")) if (!parse_real(*v, &t)) { *error = "bad temp"; return false; }
            if (const std::string *v = take("humidity")) if (!parse_real(*v, &h)) { *error = "bad humidity"; return false; }
            sim_i2c_sensor_set(&w.target, (int16_t)std::lround(t * 100), (uint16_t)std::lround(h * 100));
        }
        w.used = true;
        *id = "i2c" + std::to_string(slot);
    } else if (kind == "spiflash") {
        // Checked before the memset below, which would wipe the flash that is already attached.
        if (a->spi.used) {
            *error = "an SPI flash is attached already";
            return false;
        }
        sim_spi_wire_t &w = a->spi;
        memset(&w, 0, sizeof(w));
        if (!pin_arg("sck", sim_spi_pins[0][0], &w.sck) || !pin_arg("mosi", sim_spi_pins[0][1], &w.mosi)
            || !pin_arg("miso", sim_spi_pins[0][2], &w.miso) || !pin_arg("cs", sim_spi_pins[0][3], &w.cs)) return false;
        if (const std::string *v = take("cpha")) {
            if (!parse_num(*v, &num) || num < 0 || num > 1) { *error = "cpha must be 0 or 1"; return false; }
            w.cpha = (uint8_t)num;
        }
        sim_spi_flash_init(&w.flash);
        w.cs_high = true;
        w.used = true;
        *id = "spi";
    } else if (kind == "onewire") {
        sim_pin_ref_t pin;
        // The pin has no default here, so its absence is tested before pin_arg, which would
        // otherwise accept it.
        if (take("pin") == nullptr) { *error = "onewire needs pin=PIN"; return false; }
        if (!pin_arg("pin", pin, &pin)) return false;
        int slot = -1;
        for (int i = 0; i < SIM_MAX_ONEWIRE_DEVICES; i++) if (!a->onewire[i].used) { slot = i; break; }
        if (slot < 0) { *error = "no room for another 1-Wire device"; return false; }
        // 1-Wire devices are told apart by serial number, so the default includes the slot: slot 2
        // gets 0x1002.
        long long serial = 0x1000 + slot;
        if (const std::string *v = take("serial")) {
            if (!parse_num(*v, &serial) || serial < 0 || serial > 0xFFFFFFFFFFFFLL) { *error = "serial must be 48 bits"; return false; }
        }
        double t = 20.0;
        if (const std::string *v = take("temp")) if (!parse_real(*v, &t)) { *error = "bad temp"; return false; }
        sim_onewire_wire_t &w = a->onewire[slot];
        memset(&w, 0, sizeof(w));
        w.dq = pin;
        // The temperature is passed in sixteenths of a degree: 20.0 becomes 320.
        sim_onewire_therm_init(&w.dev, (uint64_t)serial, (int16_t)std::lround(t * 16));
        w.used = true;
        *id = "onewire" + std::to_string(slot);
    } else if (kind == "touch") {
        sim_pin_ref_t pin;
        if (take("pin") == nullptr) { *error = "touch needs pin=PIN"; return false; }
        if (!pin_arg("pin", pin, &pin)) return false;
        int slot = -1;
        for (int i = 0; i < SIM_MAX_TOUCH_PADS; i++) if (!a->touch[i].used) { slot = i; break; }
        if (slot < 0) { *error = "no room for another touch pad"; return false; }
        sim_touch_wire_t &w = a->touch[slot];
        memset(&w, 0, sizeof(w));
        w.pad = pin;
        const std::string *pull = take("pull");
        if (pull != nullptr && *pull != "up" && *pull != "down") { *error = "pull must be up or down"; return false; }
        w.pull_up = pull != nullptr && *pull == "up";
        long long idle = 40, touched = 160;
        // The limit of 60000 keeps this and the touched value within their uint16_t fields.
        if (const std::string *v = take("idle")) if (!parse_num(*v, &idle) || idle < 0 || idle > 60000) { *error = "idle must be 0-60000"; return false; }
        if (const std::string *v = take("touched")) if (!parse_num(*v, &touched) || touched < 0 || touched > 60000) { *error = "touched must be 0-60000"; return false; }
        w.idle_reads = (uint16_t)idle;
        w.touched_reads = (uint16_t)touched;
        w.used = true;
        *id = "touch" + std::to_string(slot);
    } else if (kind == "uart") {
        long long n = 0;
        if (const std::string *v = take("n")) {
            if (!parse_num(*v, &n) || n < 0 || n >= SIM_UART_COUNT) { *error = "n must be 0-3"; return false; }
        }
        sim_uart_wire_t &w = a->uart[n];
        // `peer` doubles as the in-use marker, so a UART takes one peer. The slot is the UART
        // number itself, not the first free one as with the other kinds that have several slots.
        if (w.peer != sim_uart_peer::none) { *error = "UART " + std::to_string(n) + " has a peer already"; return false; }
        const std::string *peer = take("peer");
        std::string p = peer ? *peer : "loopback";
        if (p == "loopback") {
            w.peer = sim_uart_peer::loopback;
        } else if (p == "script") {
            const std::string *reply = take("reply");
            if (reply == nullptr) { *error = "a script peer needs reply=REQUEST=>REPLY;..."; return false; }
            std::string packed;
            std::stringstream ss(*reply);
            std::string entry;
            // getline yields no entry after a final ';', so a script may end with one. An empty
            // entry between two of them is refused, as it has no arrow.
            while (std::getline(ss, entry, ';')) {
                size_t arrow = entry.find("=>");
                if (arrow == std::string::npos) { *error = "script entry '" + entry + "' has no =>"; return false; }
                // Escapes are decoded after the split at ';' and "=>", so a semicolon inside a
                // request or reply has to be written as \x3b.
                std::string req = unescape(entry.substr(0, arrow)), rep = unescape(entry.substr(arrow + 2));
                // NUL ends each string in the packed form: "AT=>OK" becomes AT, NUL, OK, NUL, 6
                // bytes. A NUL inside a string, such as from \x00, would shift the pairs that
                // follow.
                if (req.find('\0') != std::string::npos || rep.find('\0') != std::string::npos) { *error = "a script cannot hold NUL bytes"; return false; }
                packed += req + '\0' + rep + '\0';
            }
            // The extra 1 keeps at least one zero byte behind the last reply.
            if (packed.size() + 1 > SIM_UART_SCRIPT_SIZE) { *error = "the script is longer than 511 bytes"; return false; }
            memset(w.script, 0, sizeof(w.script));
            memcpy(w.script, packed.data(), packed.size());
            w.line_len = 0;
            w.peer = sim_uart_peer::script;
        } else if (p == "pty") {
            std::string path;
            // If the terminal cannot be opened, this returns with `peer` still none, so the UART
            // can be given a peer later.
            if (!start_pty(b, (int)n, &path, error)) return false;
            w.peer = sim_uart_peer::pty;
            *note = path;
        } else {
            *error = "peer must be loopback, pty or script";
            return false;
        }
        *id = "uart" + std::to_string(n);
    } else {
        *error = "unknown device kind '" + kind + "' (sensor, eeprom, spiflash, onewire, touch, uart)";
        return false;
    }
    // Reached only on success. The count goes up after the slot is written, and the release order
    // makes the filled slot visible to a reader that loads the new version with acquire.
    __atomic_add_fetch(&a->version, 1, __ATOMIC_ACQ_REL);
    refresh_pads(b);
    return true;
}

bool devices_load_file(host_board &b, const std::string &path, std::string *error) {
    std::ifstream in(path);
    // A file that cannot be opened counts as having no devices to attach, not as an error.
    if (!in) return true;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in an error message matches the
        // file.
        n++;
        size_t s = line.find_first_not_of(" \t\r");
        if (s == std::string::npos || line[s] == '#') continue;
        std::string id, note;
        // Loading stops at the first bad line; devices from the lines before it stay attached.
        if (!devices_attach(b, line.substr(s), &id, &note, error)) {
            *error = path + ":" + std::to_string(n) + ": " + *error;
            return false;
        }
        if (!note.empty()) fprintf(stderr, "tovrin: %s on %s\n", id.c_str(), note.c_str());
    }
    return true;
}

// ---- values ----
static bool find_device(host_board &b, const std::string &id, std::string *kind, int *index, std::string *error) {
    sim_attached_t *a = sim_attached(b.record());
    // Gives the number after the prefix, or -1 if the prefix differs, no number follows or the
    // number is outside the slots. The uses below test for that before indexing.
    auto num = [&](const char *prefix, int limit) -> int {
        size_t n = strlen(prefix);
        if (id.compare(0, n, prefix) != 0 || id.size() == n) return -1;
        long long v;
        if (!parse_num(id.substr(n), &v) || v < 0 || v >= limit) return -1;
        return (int)v;
    };
    int i;
    if ((i = num("i2c", SIM_MAX_I2C_DEVICES)) >= 0 && a->i2c[i].used) { *kind = "i2c"; *index = i; return true; }
    if (id == "spi" && a->spi.used) { *kind = "spi"; *index = 0; return true; }
    if ((i = num("onewire", SIM_MAX_ONEWIRE_DEVICES)) >= 0 && a->onewire[i].used) { *kind = "onewire"; *index = i; return true; }
    if ((i = num("touch", SIM_MAX_TOUCH_PADS)) >= 0 && a->touch[i].used) { *kind = "touch"; *index = i; return true; }
    *error = "no attached device '" + id + "'";
    return false;
}

static bool get_id(const json_value &q, std::string *id, std::string *error) {
    const json_value *v = q.get("id");
    if (v == nullptr || v->kind != json_value::STR) {
        *error = "missing 'id' (a device name such as \"i2c0\")";
        return false;
    }
    *id = v->str;
    return true;
}

// ---- trace ----
struct trace_session {
    bool on = false;
    std::string file;
    std::vector<std::pair<std::string, sim_pin_ref_t>> pins;
    std::vector<int> start_level;
    uint64_t t0 = 0;
    // Filled by the drainer thread while it runs; devices_trace_stop touches it only after joining
    // that thread.
    std::vector<sim_trace_event_t> events;
    std::atomic<bool> stop{false};
    std::thread drainer;
};
static trace_session trace;

// Moves events from the ring in the board record to trace.events. head and tail are running
// counts, reduced modulo the ring size for indexing. head is read once, so events added meanwhile
// wait for the next call.
static void trace_drain(sim_trace_t *tr) {
    uint32_t head = __atomic_load_n(&tr->head, __ATOMIC_ACQUIRE);
    while (tr->tail != head) {
        trace.events.push_back(tr->ev[tr->tail % SIM_TRACE_EVENTS]);
        // The slot is given back after its event has been copied. Release order keeps the copy
        // ahead of this store; otherwise the writer could reuse the slot too early.
        __atomic_store_n(&tr->tail, tr->tail + 1, __ATOMIC_RELEASE);
    }
    // seq changes before the wake, so a thread about to sleep on the old value finds it changed
    // and does not miss the wake.
    __atomic_add_fetch(&tr->seq, 1, __ATOMIC_ACQ_REL);
    sim_futex_wake(&tr->seq);
}

// Prepares the session and the ring first and switches recording on after that. The pin list is
// built in a local copy, so a refused request leaves the earlier session's data alone.
bool devices_trace_start(host_board &b, const std::string &file, const std::string &pins, std::string *error) {
    if (trace.on) {
        *error = "a trace is running already";
        return false;
    }
    sim_trace_t *tr = sim_trace(b.record());
    if (tr == nullptr) {
        *error = "no room for a trace in the board record";
        return false;
    }
    std::vector<std::pair<std::string, sim_pin_ref_t>> list;
    std::stringstream ss(pins);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (item.empty()) continue;
        size_t eq = item.find('=');
        std::string name = eq == std::string::npos ? item : item.substr(0, eq);
        std::string pin = eq == std::string::npos ? item : item.substr(eq + 1);
        sim_pin_ref_t ref;
        if (!parse_pin(pin, &ref)) {
            *error = "unknown pin '" + pin + "'";
            return false;
        }
        // The name goes into a $var line of the VCD file, where blanks separate the fields and $
        // begins a keyword.
        if (name.empty() || name.find_first_of(" \t$") != std::string::npos) {
            *error = "bad trace name '" + name + "'";
            return false;
        }
        list.push_back({name, ref});
    }
    // vcd_id gives one character per pin, from '!' (33) up to 33 + 63 = 96, which stays within
    // printable ASCII.
    if (list.empty() || list.size() > 64) {
        *error = "name 1-64 pins to trace";
        return false;
    }
    // Opened now so that a bad path is reported at the start and not after the run. An existing
    // file is emptied; devices_trace_stop writes the contents.
    FILE *f = fopen(file.c_str(), "w");
    if (f == nullptr) {
        *error = "cannot write '" + file + "': " + strerror(errno);
        return false;
    }
    fclose(f);
    trace.file = file;
    trace.pins = list;
    trace.events.clear();
    trace.start_level.clear();
    // The starting levels go into the file's $dumpvars block, and the first event of a pin is
    // compared with them.
    for (auto &p : list) trace.start_level.push_back(sim_gpio_level(b.record(), p.second.port, p.second.pin));
    trace.t0 = b.now_ns();
    tr->tail = tr->head = 0;
    tr->dropped = 0;
    memset(tr->mask, 0, sizeof(tr->mask));
    for (auto &p : list) tr->mask[p.second.port] |= 1u << p.second.pin;
    // The release store comes after the ring and the mask are set up, so code that sees `on` with
    // an acquire load also sees them.
    __atomic_store_n(&tr->on, 1u, __ATOMIC_RELEASE);
    trace.on = true;
    // devices_trace_stop leaves this true, so it has to be reset before the thread starts, or the
    // drainer of a second trace would end at once.
    trace.stop = false;
    trace.drainer = std::thread([tr]() {
        while (!trace.stop.load()) {
            trace_drain(tr);
            usleep(500);
        }
    });
    return true;
}

static char vcd_id(size_t i) {
    return (char)('!' + i);
}

bool devices_trace_stop(host_board &b, size_t *events, std::string *error) {
    if (!trace.on) {
        *error = "no trace is running";
        return false;
    }
    sim_trace_t *tr = sim_trace(b.record());
    // The order matters: recording goes off, the drainer is joined, and then the ring is drained
    // once more for events that came after its last pass. Draining before the join would have two
    // threads changing tail and trace.events.
    __atomic_store_n(&tr->on, 0u, __ATOMIC_RELEASE);
    trace.stop = true;
    trace.drainer.join();
    trace_drain(tr);
    trace.on = false;
    // Time in a VCD file must not run backwards. The stable sort keeps events with equal times in
    // recorded order, so the last level at that instant wins.
    std::stable_sort(trace.events.begin(), trace.events.end(),
                     [](const sim_trace_event_t &x, const sim_trace_event_t &y) { return x.t_ns < y.t_ns; });
    FILE *f = fopen(trace.file.c_str(), "w");
    if (f == nullptr) {
        *error = "cannot write '" + trace.file + "': " + strerror(errno);
        return false;
    }
    fprintf(f, "$comment tovrin pin trace, board time from %llu ns $end\n$timescale 1ns $end\n$scope module board $end\n",
            (unsigned long long)trace.t0);
    for (size_t i = 0; i < trace.pins.size(); i++) {
        fprintf(f, "$var wire 1 %c %s $end\n", vcd_id(i), trace.pins[i].first.c_str());
    }
    fprintf(f, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    // A floating pad is shown high: the idle level of every bus this board has.
    auto level_char = [](int lv) { return lv == SIM_LEVEL_LOW ? '0' : '1'; };
    // The last character written for each pin. Comparing with it below drops events that do not
    // change the output, such as high to floating, which are both shown as 1.
    std::vector<char> cur(trace.pins.size());
    for (size_t i = 0; i < trace.pins.size(); i++) {
        cur[i] = level_char(trace.start_level[i]);
        fprintf(f, "%c%c\n", cur[i], vcd_id(i));
    }
    fprintf(f, "$end\n");
    uint64_t last_t = 0;
    bool stamped = true;
    size_t written = 0;
    for (const sim_trace_event_t &e : trace.events) {
        // There is no break after a match, because one pin may be traced under several names.
        for (size_t i = 0; i < trace.pins.size(); i++) {
            if (trace.pins[i].second.port != e.port || trace.pins[i].second.pin != e.pin) continue;
            char c = level_char(e.level);
            if (c == cur[i]) continue;
            cur[i] = c;
            // Times in the file count from the start of the trace: with t0 at 1000, an event at
            // 1500 becomes #500. An earlier event is put at 0, since the unsigned subtraction
            // would wrap.
            uint64_t t = e.t_ns > trace.t0 ? e.t_ns - trace.t0 : 0;
            if (t != last_t || !stamped) {
                fprintf(f, "#%llu\n", (unsigned long long)t);
                last_t = t;
                stamped = true;
            }
            fprintf(f, "%c%c\n", c, vcd_id(i));
            written++;
        }
    }
    // A closing time stamp makes the trace reach the moment of stopping, even if the pins were
    // quiet before it.
    uint64_t end = b.now_ns() > trace.t0 ? b.now_ns() - trace.t0 : 0;
    if (end > last_t) fprintf(f, "#%llu\n", (unsigned long long)end);
    fclose(f);
    *events = written;
    trace.events.clear();
    return true;
}

// ---- commands ----
void devices_register_commands() {
    control_register("attach", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        const json_value *s = q.get("device");
        if (s == nullptr || s->kind != json_value::STR) {
            *e = "missing 'device' (such as \"sensor:addr=0x40\")";
            return false;
        }
        std::string id, note;
        if (!devices_attach(b, s->str, &id, &note, e)) return false;
        r.field("id", id);
        if (!note.empty()) r.field("pty", note);
        return true;
    });
    control_register("devices", [](host_board &b, const json_value &, json_writer &r, std::string *) {
        sim_attached_t *a = sim_attached(b.record());
        std::string list = "[";
        auto add = [&](const std::string &s) { if (list.size() > 1) list += ","; list += json_quote(s); };
        for (int i = 0; i < SIM_MAX_I2C_DEVICES; i++) if (a->i2c[i].used) add("i2c" + std::to_string(i));
        if (a->spi.used) add("spi");
        for (int i = 0; i < SIM_MAX_ONEWIRE_DEVICES; i++) if (a->onewire[i].used) add("onewire" + std::to_string(i));
        for (int i = 0; i < SIM_MAX_TOUCH_PADS; i++) if (a->touch[i].used) add("touch" + std::to_string(i));
        for (int i = 0; i < SIM_UART_COUNT; i++) if (a->uart[i].peer != sim_uart_peer::none) add("uart" + std::to_string(i));
        r.raw("devices", list + "]");
        return true;
    });
    control_register("device_set", [](host_board &b, const json_value &q, json_writer &, std::string *e) {
        std::string id, kind;
        int idx;
        if (!get_id(q, &id, e) || !find_device(b, id, &kind, &idx, e)) return false;
        sim_attached_t *a = sim_attached(b.record());
        const json_value *t = q.get("temperature"), *h = q.get("humidity"), *touched = q.get("touched");
        bool any = false;
        if (t != nullptr) {
            if (t->kind != json_value::NUM || t->num < -55 || t->num > 125) { *e = "'temperature' must be -55 to 125 (degrees C)"; return false; }
            if (kind == "i2c" && a->i2c[idx].target.kind == sim_i2c_kind::sensor) {
                sim_i2c_target_t *tg = &a->i2c[idx].target;
                // sim_i2c_sensor_set takes both readings, so the stored humidity is passed back
                // unchanged. 25.25 degrees goes in as 2525; the 1-Wire branch below sends 404
                // sixteenths for the same value.
                sim_i2c_sensor_set(tg, (int16_t)std::lround(t->num * 100), tg->u.sensor.humid_centi);
            } else if (kind == "onewire") {
                sim_onewire_therm_set(&a->onewire[idx].dev, (int16_t)std::lround(t->num * 16));
            } else { *e = id + " has no temperature"; return false; }
            any = true;
        }
        if (h != nullptr) {
            if (h->kind != json_value::NUM || h->num < 0 || h->num > 100) { *e = "'humidity' must be 0-100 (%)"; return false; }
            if (kind != "i2c" || a->i2c[idx].target.kind != sim_i2c_kind::sensor) { *e = id + " has no humidity"; return false; }
            sim_i2c_target_t *tg = &a->i2c[idx].target;
            sim_i2c_sensor_set(tg, tg->u.sensor.temp_centi, (uint16_t)std::lround(h->num * 100));
            any = true;
        }
        if (touched != nullptr) {
            if (touched->kind != json_value::BOOL) { *e = "'touched' must be true or false"; return false; }
            if (kind != "touch") { *e = id + " is not a touch pad"; return false; }
            a->touch[idx].touched = touched->b;
            any = true;
        }
        // Refused so that a misspelt key does not look like a success.
        if (!any) { *e = "nothing to set (temperature, humidity, touched)"; return false; }
        b.wake();
        return true;
    });
    control_register("device_memory", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        std::string id, kind;
        int idx;
        if (!get_id(q, &id, e) || !find_device(b, id, &kind, &idx, e)) return false;
        sim_attached_t *a = sim_attached(b.record());
        const uint8_t *mem;
        uint64_t size;
        if (kind == "spi") { mem = a->spi.flash.mem; size = SIM_SPI_FLASH_SIZE; }
        else if (kind == "i2c" && a->i2c[idx].target.kind == sim_i2c_kind::eeprom) { mem = a->i2c[idx].target.u.eeprom.mem; size = SIM_EEPROM_SIZE; }
        else { *e = id + " has no memory"; return false; }
        uint64_t off = 0, len = size;
        if (!control_get_uint(q, "offset", &off, false, e) || !control_get_uint(q, "length", &len, false, e)) return false;
        // Comparing len with size - off avoids the sum off + len, which could wrap for large
        // values. Testing off first keeps size - off from wrapping.
        if (off > size || len > size - off) { *e = "range outside the device's memory"; return false; }
        r.field("hex", control_hex(mem + off, (size_t)len));
        return true;
    });
    control_register("trace_start", [](host_board &b, const json_value &q, json_writer &, std::string *e) {
        const json_value *f = q.get("file"), *p = q.get("pins");
        if (f == nullptr || f->kind != json_value::STR || p == nullptr || p->kind != json_value::STR) {
            *e = "give 'file' and 'pins' (\"SCL=P2_8,SDA=P2_7\")";
            return false;
        }
        return devices_trace_start(b, f->str, p->str, e);
    });
    control_register("trace_stop", [](host_board &b, const json_value &, json_writer &r, std::string *e) {
        size_t n;
        if (!devices_trace_stop(b, &n, e)) return false;
        r.field("changes", (unsigned long long)n);
        return true;
    });
}
