// The outside interface's USB host commands: the cable, bus reset, suspend, enumeration,
// control transfers and bulk / interrupt transfers on an endpoint, all in board time.
#include "sim/host/control.h"
#include "sim/host/usb_host.h"
#include "sim/chip/usbhs.h"

namespace {

// Turns each USB command of the interface into calls on the board's usb_host: a handler reads its
// fields from the request, runs the operation and fills the reply. A handler returns false with a
// text in *e when the request is refused or enumeration fails. A transfer that the device stalls
// or leaves unanswered still returns true, with the outcome in the reply's `result` field. The
// handlers are registered by the constructor of a static object at the end, so they are in place
// without an explicit call.
bool get_timeout(const json_value &q, uint64_t *ns, std::string *e) {
    uint64_t ms = 1000;
    if (!control_get_uint(q, "timeout_ms", &ms, false, e)) return false;
    // The limit is one hour, or 3.6e12 ns after the conversion, which fits easily in 64 bits.
    if (ms > 3600000) {
        *e = "'timeout_ms' is at most 3600000";
        return false;
    }
    *ns = ms * 1000000ull;
    return true;
}

// What the caller left in *out serves as the default for an optional key. The value is checked at
// 64 bits before it is narrowed, so 257 is refused instead of turning into 1, and *out changes
// only on success.
bool get_u8(const json_value &q, const char *key, uint8_t *out, bool required, uint64_t max, std::string *e) {
    uint64_t v = *out;
    if (!control_get_uint(q, key, &v, required, e)) return false;
    if (v > max) {
        *e = std::string("'") + key + "' is at most " + std::to_string(max);
        return false;
    }
    *out = (uint8_t)v;
    return true;
}

// Guards bus reset and suspend. Enumeration does without it, because usb_host::probe plugs the
// cable in itself.
bool need_cable(usb_host &h, std::string *e) {
    if (!h.cable()) {
        *e = "the USB cable is not plugged in (usb_attach)";
        return false;
    }
    return true;
}

std::string strings_json(const usb_device_info &info) {
    json_writer w;
    // JSON keys are strings, so each descriptor index is written in decimal as the key of its
    // text.
    for (const auto &kv : info.strings) w.field(std::to_string(kv.first).c_str(), kv.second);
    return w.str();
}

std::string interfaces_json(const usb_device_info &info) {
    std::string s = "[";
    for (const auto &i : info.interfaces) {
        // The string starts as a lone bracket, so a length above 1 means an entry is already there
        // and a comma is due.
        if (s.size() > 1) s += ",";
        std::string eps = "[";
        for (const auto &ep : i.endpoints) {
            if (eps.size() > 1) eps += ",";
            // The low two bits of the attributes are the transfer type: 0 control, 1 isochronous,
            // 2 bulk, 3 interrupt.
            eps += json_writer().field("address", ep.address).field("type", ep.attributes & 3)
                       .field("max_packet", ep.max_packet).field("interval", ep.interval).str();
        }
        eps += "]";
        s += json_writer().field("number", i.number).field("class", i.cls).field("subclass", i.subclass)
                 .field("protocol", i.protocol).raw("endpoints", eps).str();
    }
    return s + "]";
}

void register_usb_commands() {
    control_register("usb_attach", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        usb_host &h = usb_host_of(b);
        h.plug(true);
        const json_value *wait = q.get("wait");
        // Only a literal true waits. Otherwise the reply gives the state right after plugging,
        // which may still be false because the firmware has yet to attach. A wait that times out
        // is also a success, with `connected` false.
        if (wait && wait->kind == json_value::BOOL && wait->b) {
            uint64_t t;
            if (!get_timeout(q, &t, e)) return false;
            r.field("connected", h.wait_connected(t));
        } else {
            r.field("connected", h.connected());
        }
        return true;
    });
    control_register("usb_detach", [](host_board &b, const json_value &, json_writer &, std::string *) {
        usb_host_of(b).plug(false);
        return true;
    });
    control_register("usb_state", [](host_board &b, const json_value &, json_writer &r, std::string *) {
        usb_host &h = usb_host_of(b);
        sim_usb_t *u = sim_usb_state(b.record());
        // `address` is the one this host last assigned, while `device_address` comes from the
        // device's own state, so the two can differ.
        r.field("cable", h.cable()).field("connected", h.connected()).field("address", h.address)
            .field("high_speed", u->high_speed != 0).field("device_address", u->addr)
            .field("connect_seq", u->connect_seq).field("wakeups", u->wakeups)
            .field("packets", (unsigned long long)u->packets).field("bytes", (unsigned long long)u->bytes)
            .field("busy_ns", (unsigned long long)h.busy_ns);
        return true;
    });
    control_register("usb_reset", [](host_board &b, const json_value &, json_writer &r, std::string *e) {
        usb_host &h = usb_host_of(b);
        if (!need_cable(h, e)) return false;
        r.field("result", usb_status_name(h.bus_reset()));
        return true;
    });
    control_register("usb_suspend", [](host_board &b, const json_value &q, json_writer &, std::string *e) {
        usb_host &h = usb_host_of(b);
        if (!need_cable(h, e)) return false;
        const json_value *on = q.get("suspend");
        // Leaving `suspend` out means suspend; false, or a value that is not a boolean, resumes
        // the bus.
        h.suspend(on == nullptr || (on->kind == json_value::BOOL && on->b));
        return true;
    });
    control_register("usb_enumerate", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        usb_host &h = usb_host_of(b);
        // This limit covers only the wait for the device to attach, with a default of 30 s instead
        // of the usual 1 s. The requests that follow have their own limit of 500 ms per packet.
        uint64_t t = 30000000000ull;
        if (q.get("timeout_ms") && !get_timeout(q, &t, e)) return false;
        usb_device_info info;
        if (!h.enumerate(&info, e, t)) return false;
        r.field("address", info.address)
            .field("device", control_hex(info.device.data(), info.device.size()))
            .field("configuration", control_hex(info.configuration.data(), info.configuration.size()))
            .field("langids", control_hex(info.langids.data(), info.langids.size()))
            .raw("strings", strings_json(info))
            .raw("interfaces", interfaces_json(info));
        return true;
    });
    control_register("usb_control", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        usb_host &h = usb_host_of(b);
                uint64_t t;
        if (!get_timeout(q, &t, e)) return false;
        // The default is the host's current address: 0 after a bus reset or unplugging, 1 after
        // enumeration.
        uint8_t addr = h.address;
        if (!get_u8(q, "address", &addr, false, 127, e)) return false;
        usb_setup_packet s{};
        std::vector<uint8_t> data;
        const json_value *raw = q.get("setup");
        if (raw) {
            // Eight raw bytes, exactly as they go on the wire (hostile hosts included).
            std::vector<uint8_t> pkt;
            json_value wrap;
            wrap.kind = json_value::OBJ;
            // control_get_bytes reads from the fields of an object, so the bare value is wrapped
            // under the key `hex` to reuse its parser.
            wrap.obj["hex"] = *raw;
            if (raw->kind != json_value::STR || !control_get_bytes(wrap, &pkt, e)) {
                if (raw->kind != json_value::STR) *e = "'setup' is 16 hex digits";
                return false;
            }
            if (pkt.size() != 8) {
                *e = "'setup' is 8 bytes";
                return false;
            }
            // The 16-bit fields are little-endian: 80 06 00 01 00 00 12 00 gives wValue 0x0100,
            // wIndex 0 and wLength 18.
            s = {pkt[0], pkt[1], (uint16_t)(pkt[2] | pkt[3] << 8), (uint16_t)(pkt[4] | pkt[5] << 8),
                 (uint16_t)(pkt[6] | pkt[7] << 8)};
        } else {
            uint64_t v = 0;
            if (!control_get_uint(q, "request_type", &v, true, e)) return false;
            s.bmRequestType = (uint8_t)v;
            if (!control_get_uint(q, "request", &v, true, e)) return false;
            s.bRequest = (uint8_t)v;
            // Cleared before each optional field, since an absent one would otherwise inherit the
            // value of the field read before it.
            v = 0;
            if (!control_get_uint(q, "value", &v, false, e)) return false;
            s.wValue = (uint16_t)v;
            v = 0;
            if (!control_get_uint(q, "index", &v, false, e)) return false;
            s.wIndex = (uint16_t)v;
            v = 0;
            if (!control_get_uint(q, "length", &v, false, e)) return false;
            if (v > 0xFFFF) {
                *e = "'length' is at most 65535";
                return false;
            }
            s.wLength = (uint16_t)v;
        }
        bool in = (s.bmRequestType & 0x80) != 0;
        if (!in && (q.get("hex") || q.get("text"))) {
            if (!control_get_bytes(q, &data, e)) return false;
            // The length follows the data only when the request gives neither `length` nor a raw
            // `setup`. A length that was given is kept even if it disagrees with the data;
            // usb_host::control then sends the smaller of the two amounts.
            if (!q.get("setup") && !q.get("length")) s.wLength = (uint16_t)std::min<size_t>(data.size(), 0xFFFF);
        }
        int res = h.control(addr, s, &data, t);
        r.field("result", usb_status_name(res));
        // After a failed request this is empty, because usb_host::control fills the data only once
        // the status stage has succeeded.
        if (in) r.field("hex", control_hex(data.data(), data.size()));
        return true;
    });
    control_register("usb_in", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        usb_host &h = usb_host_of(b);
                uint64_t t, len = 512;
        uint8_t ep = 0, addr = h.address;
        if (!get_timeout(q, &t, e) || !get_u8(q, "ep", &ep, true, 15, e) || !get_u8(q, "address", &addr, false, 127, e)
            || !control_get_uint(q, "length", &len, false, e))
            return false;
        if (len > (16u << 20)) {
            *e = "'length' is at most 16 MiB";
            return false;
        }
        const json_value *one = q.get("one_packet");
        std::vector<uint8_t> data;
        // `ep` is a plain number from 0 to 15 and the IN direction bit is added here, so 1 becomes
        // 0x81.
        int res = h.transfer_in(addr, (uint8_t)(ep | 0x80), len, &data, t, one && one->kind == json_value::BOOL && one->b);
        // Bytes that arrived before a timeout or stall are still reported, next to the result that
        // ended the transfer.
        r.field("result", usb_status_name(res)).field("hex", control_hex(data.data(), data.size()));
        return true;
    });
    control_register("usb_out", [](host_board &b, const json_value &q, json_writer &r, std::string *e) {
        usb_host &h = usb_host_of(b);
                uint64_t t;
        uint8_t ep = 0, addr = h.address;
        std::vector<uint8_t> data;
        if (!get_timeout(q, &t, e) || !get_u8(q, "ep", &ep, true, 15, e) || !get_u8(q, "address", &addr, false, 127, e)
            || !control_get_bytes(q, &data, e))
            return false;
        const json_value *zlp = q.get("zlp");
        // `zlp` asks for an empty packet after data that exactly fills its last packet; without a
        // literal true none is added.
        int res = h.transfer_out(addr, ep, data, t, zlp && zlp->kind == json_value::BOOL && zlp->b);
        r.field("result", usb_status_name(res));
        return true;
    });
}

// The constructor runs during static initialisation, which adds the commands to the table before
// main reads any request.
struct registrar {
    registrar() { register_usb_commands(); }
} registered;

}  // namespace
