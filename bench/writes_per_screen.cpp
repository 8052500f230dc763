// Writes per screen: how many write() calls the caller's line makes for each
// full ranking screen (ANSI, 38400, a socket line), against the bytes sent and
// the output calls made. Usage: bench_writes_per_screen [BOARD_DIR]; without
// one, the sample board is written into a temporary directory. With
// DOOR_CHARSET=utf8 the line sends UTF-8, as for a caller on a UTF-8 terminal.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/rankscope.h"
#include "app/state.h"
#include "bench_session.h"
#include "platform/linux/linux.h"
#include "platform/linux/line.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "runtime/door.h"
#include "support/runtime_access.h"

namespace {

size_t drain(int fd) {
    size_t total = 0;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) total += static_cast<size_t>(n);
    return total;
}

std::string sample_board() {
    namespace fs = std::filesystem;
    fs::path tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "make-sample-board";
    char pattern[] = "/tmp/rankscope-bench-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string command = tool.string() + " " + dir + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not run %s\n", tool.c_str());
        std::exit(1);
    }
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    bool made = argc < 2;
    std::string board = made ? sample_board() : argv[1];

    static bench_session session;
    int caller = start_socket_session(session);
    if (caller < 0) return 1;
    od_control.caller_ansi = 1;
    use_door_charset();
    app.msg_path = board;
    platform::flush_all();
    drain(caller);

    struct screen_entry {
        const char* name;
        int16_t (*draw)();
    };
    const screen_entry screens[] = {
        {"callers", callers}, {"uploaders", uploaders}, {"downloaders", downloaders}, {"messages", message}};
    for (const auto& s : screens) {
        uint64_t writes = platform::linux_backend::line_write_calls();
        uint32_t turns = kernel_turns();
        s.draw();
        platform::flush_all();  // as the door does before it sleeps for the next key
        size_t bytes = drain(caller);
        std::printf("writes_per_screen: %-11s %3llu write() calls for %5zu bytes (%u kernel turns)\n", s.name,
                    static_cast<unsigned long long>(platform::linux_backend::line_write_calls() - writes), bytes, kernel_turns() - turns);
    }
    if (made) std::filesystem::remove_all(board);
    finish_bench_session(session);
    std::fflush(stdout);
    _exit(0);
}
