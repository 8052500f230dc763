// What the benchmarks share: the real Linux platform installed around a
// caller's line (no sysop terminal, the node published for monitors as the
// door publishes it, none attached), and a remote session at 38400 started
// on it without drop files, with time to spare; with DOOR_CHARSET=utf8 the
// line in UTF-8.
#pragma once

#include <stdlib.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/caller_charset.h"
#include "platform/linux/linux.h"
#include "platform/linux/monitor.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "runtime/door.h"
#include "support/board_users.h"

struct bench_session {
    std::unique_ptr<platform::serial_line> line;
    std::unique_ptr<platform::keyboard> keyboard;
    std::unique_ptr<platform::linux_backend::node_monitor> monitor;
    std::string monitor_dir;
    std::unique_ptr<platform::clock> clock;
    std::unique_ptr<platform::host> host;
    platform::screen model;
};

// Install the platform around `line` and run od_init for a remote session.
inline void start_bench_session(bench_session& s, std::unique_ptr<platform::serial_line> line,
                                bool caller_on_stdout) {
    using namespace platform::linux_backend;
    s.line = std::move(line);
    s.keyboard = make_null_keyboard();
    char pattern[] = "/tmp/rankscope-bench-monitor-XXXXXX";
    if (mkdtemp(pattern) != nullptr) s.monitor_dir = pattern;
    s.monitor = make_monitor(s.model, s.monitor_dir.empty() ? "" : s.monitor_dir + "/mon", nullptr, s.keyboard.get(), false);
    platform::keyboard* keys = s.monitor ? static_cast<platform::keyboard*>(s.monitor.get()) : s.keyboard.get();
    s.clock = make_clock(s.line.get(), keys);
    s.host = make_host(nullptr, caller_on_stdout);
    platform::services services;
    services.line = s.line.get();
    services.keys = keys;
    services.local_display = s.monitor.get();
    services.ticks = s.clock.get();
    services.sys = s.host.get();
    services.console = &s.model;
    services.quiet_turns = true;
    platform::install(services);

    od_control.od_disable = DIS_INFOFILE;
    od_control.baud = 38400;
    od_control.port = 0;
    od_control.caller_timelimit = 60;
    od_init();
}

// A remote session whose caller is the far end of a socket pair, on an fd:
// line: the caller's descriptor, or -1 when no socket pair could be made.
inline int start_socket_session(bench_session& s) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    using namespace platform::linux_backend;
    install_signal_handlers();
    std::string error;
    start_bench_session(s, make_line(("fd:" + std::to_string(fds[0])).c_str(), error), false);
    return fds[1];
}

// The monitor directory removed (the benchmarks end with _exit).
inline void finish_bench_session(bench_session& s) {
    s.monitor.reset();
    if (!s.monitor_dir.empty()) std::filesystem::remove_all(s.monitor_dir);
}

// With DOOR_CHARSET=utf8, put the UTF-8 line around the installed one.
inline void use_door_charset() {
    const char* charset = std::getenv("DOOR_CHARSET");
    if (charset == nullptr || platform::parse_caller_charset(charset) != platform::caller_charset::utf8) return;
    static std::unique_ptr<platform::charset_line> utf8_line;
    utf8_line = std::make_unique<platform::charset_line>(platform::line(), platform::caller_charset::utf8, [] {
        return platform::caller_terminal{od_control.caller_ansi != 0, od_control.od_avatar != 0};
    });
    platform::services services = platform::installed();
    services.line = utf8_line.get();
    platform::install(services);
}

// A new directory in /tmp holding an RA 1.1x USERS.BBS of `count` users
// with calls spread so that ties are few (the other figures 0): its path.
inline std::string make_calls_board(int count) {
    char pattern[] = "/tmp/rankscope-bench-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::vector<board::user> users;
    for (int i = 0; i < count; ++i)
        users.push_back({"User Number " + std::to_string(i), static_cast<uint16_t>((i * 7919) % 5000), 0, 0, 0});
    std::string bytes = board::users_bbs(users);
    std::FILE* f = std::fopen((dir + "/USERS.BBS").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return dir;
}
