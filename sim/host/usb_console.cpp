// The console CDC bridged to the person's terminal through the built-in USB host.
#include "sim/host/usb_console.h"
#include "sim/host/usb_host.h"
#include "sim/chip/usbhs.h"
#include <chrono>

// Runs one background thread with two phases: it brings the device up and opens the console, then
// alternates between sending typed bytes and polling for output. A failure in either phase leads
// back to the top of the loop, so a board reset needs no call from outside. Callers hand over
// typed bytes through typed_ under mu_, and received bytes reach the sink on this thread.
void usb_console::start() {
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void usb_console::stop() {
    // The thread looks at this flag between USB calls, so the join may have to wait for a running
    // transfer to time out.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    active_ = false;
}

void usb_console::write(const uint8_t *data, size_t n) {
    std::lock_guard<std::mutex> g(mu_);
    typed_.insert(typed_.end(), data, data + n);
}

void usb_console::run() {
    usb_host &h = usb_host_of(b_);
    const uint64_t ms = 1000000ull;
    while (!stop_) {
        active_ = false;
        if (!b_.powered()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        usb_device_info info;
        std::string err;
        uint8_t comm = 0, ep_in = 0, ep_out = 0;
        {
            std::lock_guard<std::recursive_mutex> g(h.mu);
            if (!h.enumerate(&info, &err, 200 * ms)) continue;   // not attached yet: try again   // not attached yet: try again
            const usb_interface_info *c = info.find(2, 2), *d = info.find(10);
            if (!c || !d) {
                // No console over USB (usb_cdc.disable() in boot.py): the debug UART is it.
                while (!stop_ && b_.powered() && h.connected()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            comm = c->number;
            // The top bit of an endpoint address marks the IN direction.
            for (const auto &e : d->endpoints) (e.address & 0x80 ? ep_in : ep_out) = e.address;
            std::vector<uint8_t> coding = {0x00, 0xC2, 0x01, 0x00, 0, 0, 8}, none;   // 115200 8N1
            if (h.control(info.address, {0x21, 0x20, 0, comm, 7}, &coding, 500 * ms) != USB_OK
                || h.control(info.address, {0x21, 0x22, 3, comm, 0}, &none, 500 * ms) != USB_OK)
                continue;
        }
        uint32_t seq = sim_usb_state(b_.record())->connect_seq;
        active_ = true;
        // A device that detached and came back between two checks looks connected, but a changed
        // connect_seq shows that it must be enumerated again.
        while (!stop_ && b_.powered() && h.connected() && sim_usb_state(b_.record())->connect_seq == seq) {
            std::vector<uint8_t> out, got;
            {
                std::lock_guard<std::mutex> g(mu_);
                // Swapping keeps the lock short, so write() is not held up by the transfer.
                out.swap(typed_);
            }
            if (!out.empty() && h.transfer_out(info.address, ep_out, out, 2000 * ms) != USB_OK) break;
            // The short timeout bounds how long newly typed bytes wait; running into it only means
            // the board had nothing to print.
            int r = h.transfer_in(info.address, ep_in, 4096, &got, 10 * ms);
            if (!got.empty()) sink_(got.data(), got.size());
            if (r != USB_OK && r != USB_NAK_TIMEOUT) break;
        }
    }
    active_ = false;
}
