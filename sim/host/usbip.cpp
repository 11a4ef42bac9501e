// The USB/IP server. One TCP connection per request: a device list, or an import that
// turns the connection into the stream of URBs (CMD_SUBMIT / CMD_UNLINK in, RET_SUBMIT /
// RET_UNLINK out) for the one device, bus id "1-1". Control transfers run one at a time,
// to completion; bulk and interrupt URBs wait in a queue per endpoint and are served a
// packet at a time, round robin, like a host controller: a NAKed endpoint is tried again
// on the next round, and a round where every endpoint NAKs lets a little board time pass.
#include "sim/host/usbip.h"
#include "sim/host/usb_host.h"
#include "sim/chip/usbhs.h"
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <set>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Serves one USB device to USB/IP clients over loopback TCP. usbip_start opens the listener and
// starts an accept thread, which gives each connection a detached thread running server::serve.
// serve answers one request, and after a successful import it stays in server::session, moving
// URBs between the socket and the USB host. The mutex in server guards the import claim, the
// cached probe result, the thread count and the socket set, while rounds of bulk and interrupt
// packets hold the host's own lock. usbip_stop shuts the sockets down to wake blocked threads,
// then waits for the thread count to reach zero.
constexpr uint16_t PROTOCOL_VERSION = 0x0111;
constexpr uint16_t OP_REQ_DEVLIST = 0x8005, OP_REP_DEVLIST = 0x0005;
constexpr uint16_t OP_REQ_IMPORT = 0x8003, OP_REP_IMPORT = 0x0003;
constexpr uint32_t CMD_SUBMIT = 1, CMD_UNLINK = 2, RET_SUBMIT = 3, RET_UNLINK = 4;
constexpr uint32_t ST_OK = 0, ST_DEV_BUSY = 2, ST_DEV_ERR = 3, ST_NODEV = 4;
constexpr uint32_t URB_SHORT_NOT_OK = 0x0001, URB_ZERO_PACKET = 0x0040;
constexpr uint32_t MAX_TRANSFER = 16u << 20;
constexpr uint64_t CONTROL_TIMEOUT_NS = 5000000000ull;
constexpr uint64_t PROBE_TIMEOUT_NS = 10000000000ull;

// Collects a whole reply so that it goes out through one write_all call. Numbers are stored high
// byte first, the protocol's order: u32(0x01020304) appends 01 02 03 04.
struct out_buf {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { u8((uint8_t)(v >> 8)); u8((uint8_t)v); }
    void u32(uint32_t v) { u16((uint16_t)(v >> 16)); u16((uint16_t)v); }
    // Writes exactly field bytes, padded with zeros or cut: "1-1" in a field of 32 gives three
    // characters and 29 zeros.
    void text(const char *s, size_t field) {
        size_t n = strlen(s);
        for (size_t i = 0; i < field; i++) u8(i < n ? (uint8_t)s[i] : 0);
    }
    void bytes(const uint8_t *p, size_t n) { b.insert(b.end(), p, p + n); }
};

uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }

// TCP may deliver a message in pieces, so this loops until n bytes are in. False means an error or
// that the peer closed first; n of 0 succeeds without touching the socket.
bool read_all(int fd, void *buf, size_t n) {
    uint8_t *p = (uint8_t *)buf;
    while (n) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

bool write_all(int fd, const std::vector<uint8_t> &b) {
    size_t off = 0;
    while (off < b.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole program.
        ssize_t r = send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        off += (size_t)r;
    }
    return true;
}

// What a Linux host controller would report for each outcome of a transfer.
int urb_status(int r) {
    switch (r) {
        case USB_OK: return 0;
        case USB_STALLED: return -EPIPE;
        case USB_BABBLE: return -EOVERFLOW;
        case USB_NAK_TIMEOUT: return -ETIMEDOUT;
        // Takes in USB_NO_DEVICE and values outside the enum.
        default: return -EPROTO;
    }
}

struct server {
    host_board &board;
    usb_host &host;
    int listen_fd = -1;
    std::mutex mu;
    bool busy = false;            // a client has imported the device
    bool have_info = false;
    uint32_t info_seq = 0;        // the device's connect count when it was probed
    usb_device_info info;

    server(host_board &b) : board(b), host(usb_host_of(b)) {}

    // Threads serving connections, and their sockets (shut down when the program ends).
    std::condition_variable cv;
    // Counts the accept thread as well as the connection threads, so zero means that no thread
    // still uses this object.
    int threads = 0;
    std::atomic<bool> stopping{false};
    std::set<int> fds;

    // The device as the last probe found it; probes again when it has re-attached since
    // (or always: fresh, by the client that holds the device).
    bool device(usb_device_info *out, bool fresh, std::string *why) {
        // Held during the probe too, so a second request waits and can then use the result just
        // stored.
        std::lock_guard<std::mutex> g(mu);
        if (!board.powered()) {
            *why = "the board is off";
            return false;
        }
        uint32_t seq = sim_usb_state(board.record())->connect_seq;
        if (fresh || !have_info || seq != info_seq || !host.connected()) {
            // A probe resets the bus, which would break the session of the client holding the
            // device. While busy, a device list can therefore be answered only from a cached
            // result that is still current.
            if (busy && !fresh) {
                *why = "in use";
                return false;
            }
            usb_device_info d;
            if (!host.probe(&d, why, PROBE_TIMEOUT_NS)) {
                have_info = false;
                return false;
            }
            info = d;
            have_info = true;
            // Read again after the probe, because the device may attach while the probe waits for
            // it; the earlier count would then make the new result look stale.
            info_seq = sim_usb_state(board.record())->connect_seq;
        }
        *out = info;
        return true;
    }

    // Appends the 312-byte device record that both replies share. The caller must have checked
    // that the device descriptor has at least 18 bytes, since byte 17 is read here.
    void put_device(out_buf &o, const usb_device_info &d) {
        const std::vector<uint8_t> &dd = d.device;
        o.text("/sys/devices/platform/tovrin/usb1/" USBIP_BUSID, 256);
        o.text(USBIP_BUSID, 32);
        o.u32(1);
        o.u32(d.address);
        o.u32(sim_usb_state(board.record())->high_speed ? 3 : 2);
        // Descriptor words are little-endian and the reply is big-endian: descriptor bytes 34 12
        // become 0x1234 and are sent as 12 34.
        o.u16((uint16_t)(dd[8] | dd[9] << 8));
        o.u16((uint16_t)(dd[10] | dd[11] << 8));
        o.u16((uint16_t)(dd[12] | dd[13] << 8));
        o.u8(dd[4]);
        o.u8(dd[5]);
        o.u8(dd[6]);
        o.u8(0);   // not configured yet: the client selects the configuration
        o.u8(dd[17]);
        o.u8(d.configuration.size() > 4 ? d.configuration[4] : 0);
    }

    void serve(int fd);
    void session(int fd);
};

void op_header(out_buf &o, uint16_t code, uint32_t status) {
    o.u16(PROTOCOL_VERSION);
    o.u16(code);
    o.u32(status);
}

// Handles one request and leaves closing fd to the calling thread. Only the code in the 8-byte
// header is examined; an unknown code gets no reply, just the shutdown at the end.
void server::serve(int fd) {
    int one = 1;
    // Sends small replies at once instead of letting TCP hold them back to merge them with later
    // data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t h[8];
    if (!read_all(fd, h, 8)) {
        shutdown(fd, SHUT_RDWR);
        return;
    }
    uint16_t code = be16(h + 2);
    out_buf o;
    std::string why;
    if (code == OP_REQ_DEVLIST) {
        usb_device_info d;
        bool ok = device(&d, false, &why) && d.device.size() >= 18;
        op_header(o, OP_REP_DEVLIST, ST_OK);
        // A device that is off, absent or in use without a current probe result is reported as an
        // empty list, not as an error status.
        o.u32(ok ? 1 : 0);
        if (ok) {
            put_device(o, d);
            for (const auto &i : d.interfaces) {
                o.u8(i.cls);
                o.u8(i.subclass);
                o.u8(i.protocol);
                o.u8(0);
            }
        }
        write_all(fd, o.b);
    } else if (code == OP_REQ_IMPORT) {
        // One byte longer than the field and zeroed, so the string ends even if the client fills
        // all 32 bytes.
        char busid[33] = {};
        if (read_all(fd, busid, 32)) {
            usb_device_info d;
            uint32_t st = ST_OK;
            if (strcmp(busid, USBIP_BUSID) != 0) {
                st = ST_NODEV;
            } else {
                // Remembers that this connection made the claim, so that a client refused with
                // ST_DEV_BUSY does not release the claim of another.
                bool mine = false;
                {
                    std::lock_guard<std::mutex> g(mu);
                    if (busy) st = ST_DEV_BUSY;
                    else busy = mine = true;
                }
                // The client enumerates the device itself: start from a fresh reset.
                if (st == ST_OK && (!device(&d, true, &why) || d.device.size() < 18)) st = ST_DEV_ERR;
                if (mine && st != ST_OK) {
                    std::lock_guard<std::mutex> g(mu);
                    busy = false;
                }
            }
            op_header(o, OP_REP_IMPORT, st);
            if (st == ST_OK) put_device(o, d);
            // The session starts only if the client got its reply; the claim is released below in
            // either case.
            if (write_all(fd, o.b) && st == ST_OK) session(fd);
            if (st == ST_OK) {
                std::lock_guard<std::mutex> g(mu);
                busy = false;
            }
        }
    }
    shutdown(fd, SHUT_RDWR);
}

// One queued transfer. OUT progress is counted in off, IN progress is the size of data, and zlp
// means that a closing empty packet is still owed.
struct urb {
    uint32_t seq = 0, flags = 0, len = 0;
    uint8_t ep = 0;    // with the direction bit
    std::vector<uint8_t> data;   // OUT: what to send; IN: what came
    size_t off = 0;
    bool sent = false, zlp = false;
};

// Sends the 48-byte reply header of twelve words, then the IN data if there is any. The status is
// a negative errno in two's complement, so -32 travels as FFFFFFE0.
void send_ret_submit(int fd, uint32_t seq, int status, const std::vector<uint8_t> *in_data, uint32_t actual) {
    out_buf o;
    o.u32(RET_SUBMIT);
    o.u32(seq);
    o.u32(0);
    o.u32(0);
    o.u32(0);
    o.u32((uint32_t)status);
    o.u32(actual);
    o.u32(0);
    o.u32(0);
    o.u32(0);
    o.u32(0);
    o.u32(0);
    if (in_data) o.bytes(in_data->data(), in_data->size());
    write_all(fd, o.b);
}

// Runs on the connection's thread, which alone touches the queues, so they need no lock. Each pass
// checks the device, then takes one command if one is waiting, and otherwise gives the queued URBs
// one round of packets. Returning drops whatever is still queued without a reply.
void server::session(int fd) {
    usb_host &h = host;
    sim_board_t *rec = board.record();
    uint32_t seq_at_start = sim_usb_state(rec)->connect_seq;
    // Keyed by endpoint number with the direction bit, so 0x01 and 0x81 are separate queues.
    std::map<uint8_t, std::deque<urb>> queues;
    // Total of URBs in all queues; each push, pop and erase must adjust it, because it decides
    // whether the loop sleeps in poll.
    size_t pending = 0;
    uint64_t idle_step = 0;
    bool open = true;

    // One packet of the URB at the head of an endpoint's queue: -1 NAKed, 0 moved on,
    // 1 finished (the reply is sent).
    auto step = [&](urb &u) -> int {
        bool in = (u.ep & 0x80) != 0;
        uint8_t ep = u.ep;
        uint32_t maxp = sim_usb_host_maxp(rec, ep, in);
        if (in) {
            uint8_t buf[SIM_USB_FIFO];
            uint32_t n = 0;
            int r = h.try_in(h.address, ep, buf, maxp ? maxp : 512, &n);
            // Nothing in the URB has changed, so the same packet can be tried again next round.
            if (r == USB_NAK_TIMEOUT) return -1;
            int status = urb_status(r);
            bool done = r != USB_OK;
            if (r == USB_OK) {
                size_t want = u.len - u.data.size();
                // The device sent more than the client's buffer can take: keep what fits and
                // report an overflow.
                if (n > want) {
                    status = -EOVERFLOW;
                    n = (uint32_t)want;
                    done = true;
                }
                u.data.insert(u.data.end(), buf, buf + n);
                // A short packet or a full buffer ends the transfer. With len 1000 and 512-byte
                // packets, 512 then 488 fills it; 512 then 100 ends it early at 612 bytes, an
                // error only if the client set URB_SHORT_NOT_OK.
                if (n < maxp || u.data.size() >= u.len) {
                    done = true;
                    if (status == 0 && u.data.size() < u.len && (u.flags & URB_SHORT_NOT_OK)) status = -EREMOTEIO;
                }
            }
            if (!done) return 0;
            send_ret_submit(fd, u.seq, status, &u.data, (uint32_t)u.data.size());
            return 1;
        }
        // A URB of length 0 still sends one empty packet, and finishes with it because off already
        // equals len.
        size_t n = u.zlp ? 0 : std::min<size_t>(maxp ? maxp : 512, u.len - u.off);
        int r = h.try_out(h.address, ep, u.data.data() + u.off, (uint32_t)n);
        if (r == USB_NAK_TIMEOUT) return -1;
        if (r != USB_OK) {
            // Reports the bytes the device had accepted before the failing packet.
            send_ret_submit(fd, u.seq, urb_status(r), nullptr, (uint32_t)u.off);
            return 1;
        }
        if (u.zlp) {
            u.zlp = false;
        } else {
            u.off += n;
            // A last packet of full size does not show the device that the transfer is over. With
            // 1024 bytes and 512-byte packets, the second packet sets zlp and an empty third one
            // follows; 1000 bytes end with a packet of 488 and need none.
            if (u.off == u.len && u.len > 0 && n == maxp && (u.flags & URB_ZERO_PACKET)) u.zlp = true;
        }
        if (u.off < u.len || u.zlp) return 0;
        send_ret_submit(fd, u.seq, 0, nullptr, (uint32_t)u.off);
        return 1;
    };

    auto control = [&](const urb &u, const uint8_t setup[8]) {
        usb_setup_packet s{setup[0], setup[1], (uint16_t)(setup[2] | setup[3] << 8),
                           (uint16_t)(setup[4] | setup[5] << 8), (uint16_t)(setup[6] | setup[7] << 8)};
        // A copy, because the host's control call writes IN data back through this pointer.
        std::vector<uint8_t> data = u.data;
        int r;
        if (s.bmRequestType == 0x00 && s.bRequest == 5) {
            r = USB_OK;   // the address is this server's business (the device keeps its own)
        } else if (s.bmRequestType == 0x23 && s.bRequest == 3 && s.wValue == 4) {
            // The client resets the port: reset and give the device its address again.
            std::vector<uint8_t> none;
            r = h.bus_reset();
            // After a bus reset a device answers at address 0, so the request that assigns address
            // 1 goes there.
            if (r == USB_OK) r = h.control(0, {0x00, 5, 1, 0, 0}, &none, CONTROL_TIMEOUT_NS);
            // Takes the current connect count as the new baseline, so that a change during this
            // requested reset does not end the session as a detach.
            seq_at_start = sim_usb_state(rec)->connect_seq;
        } else {
            r = h.control(h.address, s, &data, CONTROL_TIMEOUT_NS);
        }
        bool in = (s.bmRequestType & 0x80) != 0;
        if (in) {
            // The wLength in the setup packet and the URB's buffer length come separately from the
            // client; the reply must not exceed the buffer.
            if (data.size() > u.len) data.resize(u.len);
            send_ret_submit(fd, u.seq, urb_status(r), &data, (uint32_t)data.size());
        } else {
            send_ret_submit(fd, u.seq, urb_status(r), nullptr, r == USB_OK ? (uint32_t)data.size() : 0);
        }
    };

    // Reads one 48-byte command and any OUT data after it. False ends the session, since after a
    // failed read or an unacceptable command the position in the stream can no longer be relied
    // on.
    auto read_command = [&]() -> bool {
        uint8_t hd[48];
        if (!read_all(fd, hd, 48)) return false;
        uint32_t cmd = be32(hd), seq = be32(hd + 4), dir = be32(hd + 12), ep = be32(hd + 16);
        if (cmd == CMD_UNLINK) {
            uint32_t victim = be32(hd + 20);
            int status = 0;
            // A URB found in a queue is removed and gets only the unlink reply, with -ECONNRESET.
            // If it is not there, for example because it has already been answered, the status is
            // 0.
            for (auto &kv : queues) {
                for (auto it = kv.second.begin(); it != kv.second.end(); ++it) {
                    if (it->seq == victim) {
                        kv.second.erase(it);
                        pending--;
                        status = -ECONNRESET;
                        // Erasing invalidated the iterator, so the loop must not advance it; the
                        // check on status then leaves the outer loop.
                        break;
                    }
                }
                if (status) break;
            }
            out_buf o;
            o.u32(RET_UNLINK);
            o.u32(seq);
            o.u32(0);
            o.u32(0);
            o.u32(0);
            o.u32((uint32_t)status);
            for (int i = 0; i < 6; i++) o.u32(0);
            return write_all(fd, o.b);
        }
        if (cmd != CMD_SUBMIT || ep > 15 || dir > 1) return false;
        urb u;
        u.seq = seq;
        u.flags = be32(hd + 20);
        u.len = be32(hd + 24);
        uint32_t packets = be32(hd + 32);
        // The device has no isochronous endpoints; a client that sends such URBs is lost.
        if (u.len > MAX_TRANSFER || (packets != 0 && packets != 0xFFFFFFFFu)) return false;
        u.ep = (uint8_t)(ep | (dir ? 0x80 : 0));
        // OUT data follows its header directly in the stream and must be consumed before the next
        // command can be read.
        if (!dir && u.len) {
            u.data.resize(u.len);
            if (!read_all(fd, u.data.data(), u.len)) return false;
        }
        if (ep == 0) {
            // The setup packet is the last 8 bytes of the header. No other command or queued URB
            // is served until this transfer ends.
            control(u, hd + 40);
            return true;
        }
        queues[u.ep].push_back(std::move(u));
        pending++;
        return true;
    };

    while (open && !stopping) {
        // The device went away (unplugged, reset, powered off): the client sees it leave.
        if (!board.powered() || !h.connected() || sim_usb_state(rec)->connect_seq != seq_at_start) break;
        struct pollfd p = {fd, POLLIN, 0};
        // With URBs queued, poll only looks for input; otherwise it sleeps at most 50 ms, so that
        // a stop or a detached device is noticed even when the client is silent.
        int n = poll(&p, 1, pending ? 0 : 50);
        if (n < 0 && errno != EINTR) break;
        if (n > 0) {
            if (!read_command()) break;
            continue;   // take every waiting command before the next round
        }
        if (!pending) continue;
        bool progress = false;
        {
            // Keeps other users of the host from putting packets in the middle of a round.
            std::lock_guard<std::recursive_mutex> g(h.mu);
            for (auto &kv : queues) {
                auto &q = kv.second;
                // At most 16 packets per endpoint and round, 8192 bytes at 512 each, so that one
                // long transfer does not hold up the other endpoints.
                for (int k = 0; k < 16 && !q.empty(); k++) {
                    int r = step(q.front());
                    if (r < 0) break;
                    progress = true;
                    if (r == 1) {
                        q.pop_front();
                        pending--;
                        break;
                    }
                }
            }
            if (progress) {
                // Any packet that moved resets the back-off. Without progress the wait starts at
                // nak_step_ns and doubles up to 320000 ns: with the default step 5000, 10000,
                // 20000 and so on, reaching the cap at the seventh idle round.
                idle_step = 0;
            } else {
                // Retries back off while every endpoint NAKs, as in the host's own transfers.
                idle_step = idle_step ? std::min<uint64_t>(idle_step * 2, 320000) : h.nak_step_ns;
            }
            // After progress the minimum is 0, so only the wire time of the packets sent is let
            // pass.
            h.settle(idle_step);
        }
    }
}

// Set by usbip_start and not deleted on stop, because detached threads may still refer to it.
server *the_server = nullptr;

}  // namespace

int usbip_start(host_board &board, int port, std::string *error) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + strerror(errno);
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0 || listen(fd, 8) != 0) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    // Reads back the port actually bound, which the system chose if port was 0.
    getsockname(fd, (sockaddr *)&a, &len);
    server *s = new server(board);
    s->listen_fd = fd;
    // Set before the thread exists, so the count cannot be zero while the accept loop is running.
    s->threads = 1;
    std::thread([s] {
        for (;;) {
            int c = accept(s->listen_fd, nullptr, nullptr);
            // Taking the lock before looking at stopping closes a gap: either usbip_stop finds the
            // new socket in fds, or this loop sees stopping and closes it.
            std::lock_guard<std::mutex> g(s->mu);
            if (c < 0 && !s->stopping && (errno == EINTR || errno == ECONNABORTED)) continue;
            if (c < 0 || s->stopping) {
                if (c >= 0) close(c);
                s->threads--;
                s->cv.notify_all();
                return;
            }
            s->fds.insert(c);
            s->threads++;
            std::thread([s, c] {
                s->serve(c);
                std::lock_guard<std::mutex> g2(s->mu);
                // Removed and closed under one lock. Once closed, the number can be reused, and
                // usbip_stop must not shut down an unrelated descriptor.
                s->fds.erase(c);
                close(c);
                s->threads--;
                s->cv.notify_all();
            }).detach();
        }
    }).detach();
    the_server = s;
    return ntohs(a.sin_port);
}

// Does nothing if no server was started. The shutdowns make blocked accept, recv and poll calls
// return, and wait_for releases the lock so that the threads can sign off; after 10 seconds it
// returns even if some have not.
void usbip_stop() {
    server *s = the_server;
    if (!s) return;
    std::unique_lock<std::mutex> g(s->mu);
    s->stopping = true;
    shutdown(s->listen_fd, SHUT_RDWR);
    for (int c : s->fds) shutdown(c, SHUT_RDWR);
    s->cv.wait_for(g, std::chrono::seconds(10), [s] { return s->threads == 0; });
}
