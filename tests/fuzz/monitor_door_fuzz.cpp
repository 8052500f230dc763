// Fuzz target: the door's side of the node monitor, on a real socket. Each
// input is what one monitor sends after it attached; the door takes it in
// kernel-turn-sized bites. Whatever it is, the door takes at most one key per
// two bytes, never more than its queue holds, and keeps serving: a monitor
// attached all along still gets the screen as it changes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/monitor.h"
#include "platform/monitor_protocol.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "support/fakes.h"

namespace {

int connect_to(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    return fd;
}

struct door {
    door() {
        char pattern[] = "/tmp/rankscope-fuzz-monitor-XXXXXX";
        dir = mkdtemp(pattern);
        platform::session_facts f;
        f.node = 1;
        platform::set_facts(f);
        server = platform::linux_backend::make_monitor(model, dir + "/mon", nullptr, &keys, false);
        turn();
        watcher = connect_to(dir + "/mon/node1.sock");
        turn();
    }
    ~door() {
        server.reset();
        std::filesystem::remove_all(dir);
    }
    void turn() { server->turn(++tick); }

    std::string dir;
    platform::screen model;
    fake::keyboard keys;
    std::unique_ptr<platform::linux_backend::node_monitor> server;
    int watcher = -1;
    uint32_t tick = 1;
    platform::monitor::reader seen{platform::monitor::side::monitor};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static door d;
    int fd = connect_to(d.dir + "/mon/node1.sock");
    d.turn();
    size_t at = 0, keys = 0;
    while (at < size) {
        ssize_t n = send(fd, data + at, std::min<size_t>(size - at, 1024), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;  // the door let this monitor go
        at += static_cast<size_t>(n);
        d.turn();
        while (d.server->key_waiting()) {
            d.server->read_key();
            ++keys;
        }
    }
    close(fd);
    d.turn();
    if (keys > at / 2) std::abort();

    // The monitor attached all along sees a change made now.
    uint8_t mark = d.model.at(1, 1).ch == 'A' ? 'B' : 'A';
    d.model.gotoxy(1, 1);
    d.model.putch(mark);
    d.turn();
    bool seen = false;
    for (;;) {
        uint8_t buf[65536];
        ssize_t n = recv(d.watcher, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        d.seen.feed(buf, static_cast<size_t>(n));
        while (auto m = d.seen.next())
            if ((m->type == platform::monitor::kind::cells || m->type == platform::monitor::kind::screen) &&
                m->cells[0].ch == mark && (m->type == platform::monitor::kind::screen || (m->col == 1 && m->row == 1)))
                seen = true;
    }
    if (d.seen.failed() || !seen) std::abort();
    return 0;
}
