// The caller's connection handed over in DOOR32.SYS: classify the descriptor
// (socket, terminal, pipe), build the matching line with the DOOR_LINE
// factory of line.cpp and install it in place of the default line.
#include "door32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "linux.h"
#include "posix.h"

namespace platform::linux_backend {

namespace {

constexpr int comm_telnet = 2;

// The handed line and the clock that waits on it live until the process ends.
std::unique_ptr<serial_line> handed_line;
std::unique_ptr<clock> handed_clock;

}  // namespace

std::string door32_line_setting(int comm_type, int32_t handle) {
    if (comm_type != comm_telnet || handle < 0) return "";
    struct stat st;
    if (fstat(handle, &st) != 0) return "";  // not inherited: the board's caller is elsewhere
    std::string n = std::to_string(handle);
    if (S_ISSOCK(st.st_mode)) return "telnet:" + n;
    if (!S_ISFIFO(st.st_mode) && !isatty(handle)) return "";
    return handle <= STDERR_FILENO ? "stdio" : "fd:" + n;
}

void take_door32_line(int comm_type, int32_t handle) {
    const char* chosen = std::getenv("DOOR_LINE");
    if (chosen != nullptr && *chosen != '\0') return;
    std::string setting = door32_line_setting(comm_type, handle);
    // Without DOOR_LINE the default line already is standard input and output.
    if (setting.empty() || setting == "stdio") return;
    std::string error;
    auto line = make_line(setting.c_str(), error);
    if (!line) return;
    make_raw(handle);  // a terminal there: raw until exit

    // The installed clock waits on the line it was made with; this one waits
    // on the new line. Nothing has stamped a tick yet, so its count may start anew.
    services now = installed();
    handed_line = std::move(line);
    handed_clock = make_clock(handed_line.get(), now.keys);
    now.line = handed_line.get();
    now.ticks = handed_clock.get();
    install(now);
}

}  // namespace platform::linux_backend
