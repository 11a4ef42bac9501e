// The outside interface's view of the firmware's memory use: the port heap's live blocks
// as the firmware counts them, and the fixed parts of SRAM around it.
#include "sim/host/control.h"
#include "py/gc.h"

namespace {

// The chip's SRAM layout as the port uses it.
constexpr unsigned kStaticBytes = 0x84C0;   // static data and the saved word
constexpr unsigned kStackBytes = 25600;

struct registrar {
    registrar() {
        control_register("memory", [](host_board &b, const json_value &, json_writer &r, std::string *e) {
            if (!b.powered()) {
                *e = "the board is off; power it on first";
                return false;
            }
            b.wait_quiet();
            auto *u = (const port_heap_usage_t *)sim_board_ext(b.record(), "port_heap", sizeof(port_heap_usage_t));
            if (u == nullptr) {
                *e = "the firmware publishes no memory use";
                return false;
            }
            port_heap_usage_t now = *u;
            r.field("port_heap_size", (unsigned)now.pool_bytes)
                .field("port_heap_used", (unsigned)now.used_bytes)
                .field("port_heap_blocks", (unsigned)now.blocks)
                .field("port_heap_peak", (unsigned)now.peak_used_bytes)
                .field("sram_static", kStaticBytes)
                .field("sram_stack", kStackBytes)
                .field("sram_used", kStaticBytes + kStackBytes + (unsigned)now.used_bytes);
            return true;
        });
    }
} registered;

}  // namespace
