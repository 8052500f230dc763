// Fuzz target: the monitor's side of the node monitor. The input is what a
// door (or anything listening on a node's socket) sends, fed in pieces whose
// sizes the first byte picks; every message is applied to the monitor's copy
// of the screen and drawn with the terminal renderer, as rankscope
// --monitor does. The copy's cursor stays on the screen, and a failed stream
// yields nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/monitor_protocol.h"
#include "platform/screen.h"
#include "platform/terminal_render.h"

namespace {

struct drawn : platform::screen_observer {
    platform::screen mirror;
    platform::terminal::renderer r;
    drawn() {
        mirror.add_observer(this);
        r.set_footer(" node 1");
        r.resize(80, 26);
    }
    ~drawn() override { mirror.remove_observer(this); }
    void cells_changed(int col, int row, int width) override { r.damage(col, row, width); }
    void bell() override { r.ring(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    drawn d;
    platform::monitor::reader in(platform::monitor::side::monitor);
    for (size_t at = 0; at < size; at += piece) {
        in.feed(data + at, std::min(piece, size - at));
        while (auto m = in.next()) {
            if (in.failed()) std::abort();
            if (m->type == platform::monitor::kind::keys) std::abort();  // never taken by a monitor
            platform::monitor::apply(*m, d.mirror);
            if (m->type == platform::monitor::kind::facts) platform::monitor::doing(m->facts);
        }
        if (d.mirror.cursor_col() < 1 || d.mirror.cursor_col() > 80 || d.mirror.cursor_row() < 1 ||
            d.mirror.cursor_row() > 25)
            std::abort();
        d.r.render(d.mirror);
    }
    return 0;
}
