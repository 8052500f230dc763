// Session end: od_exit gives the application its last word, writes the drop
// files back, hangs up when asked, releases the line, tidies the local screen
// and ends the process with the errorlevel. It never returns.
#include <cstdlib>
#include <cstring>
#include <string>

#include "door_internal.h"
#include "platform/log.h"
#include "platform/platform.h"

using namespace runtime;

namespace {

// Holds the kernel off while od_exit runs, so output from od_before_exit
// cannot start a second exit (carrier loss, a sysop key) from inside the first.
// Undone only when a test's host exit unwinds through here.
struct kernel_held {
    uint8_t was = session.kernal_active;
    kernel_held() { session.kernal_active = 1; }
    ~kernel_held() { session.kernal_active = was; }
};

// Why the door ends, by errorlevel, for the log.
std::string exit_reason(int16_t errorlevel) {
    switch (errorlevel) {
        case 0: return "the caller quit";
        case 1: return "carrier lost";
        case 2: return od_control.user_security == 0 ? "locked out by the sysop" : "hung up by the sysop";
        case 3: return "time used up";
        case 4: return "inactivity";
        case 5: return "dropped back to the board by the sysop";
        default: return "ended by the door";
    }
}

// The session's last line in the log: errorlevel and why, time used, and
// which drop files went back.
void log_session_end(int16_t errorlevel) {
    if (!platform::log::on()) return;
    std::string text = "session end: errorlevel " + std::to_string(errorlevel) + " (" + exit_reason(errorlevel) + ")";
    if (session.inited) {
        uint32_t ticks = platform::ticks().ticks() - session.start_tick;
        uint32_t seconds = static_cast<uint32_t>(uint64_t{ticks} * 65536 / 1193182);
        text += ", " + std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s used";
        if (!session.written_back.empty()) text += ", written back: " + session.written_back;
        if (!session.not_written_back.empty()) text += ", NOT written back: " + session.not_written_back;
        if (session.written_back.empty() && session.not_written_back.empty()) text += ", no drop file to write back";
    }
    platform::log::line(text);
}

}  // namespace

void runtime::note_write_back(const std::string& path, bool written, int error) {
    std::string& list = written ? session.written_back : session.not_written_back;
    if (!list.empty()) list += ", ";
    list += path;
    if (!written) {
        std::string reason = error != 0 ? std::strerror(error) : "failed";
        list += " (" + reason + ")";
        platform::log::line("drop file " + path + " not written back: " + reason);
    }
}

void od_exit(int16_t errorlevel, uint8_t term_call) {
    kernel_held hold;
    if (od_control.od_before_exit != nullptr) od_control.od_before_exit();
    // A session that never started read no drop file and opened no line.
    if (session.inited) {
        write_drop_files();
        if (od_control.baud != 0) {
            auto& line = platform::line();
            line.flush();  // what the caller was last sent goes out before the line drops
            if (term_call) line.drop_dtr(od_control.port);
            line.release(od_control.port);
        }
    }
    log_session_end(errorlevel);
    // A program that ends before its session started, with no platform at all.
    if (platform::installed().sys == nullptr) std::exit(errorlevel);
    auto& console = platform::console();
    console.window(1, 1, 80, 25);
    console.textattr(0x07);
    if (od_control.od_clear_on_exit) console.clrscr();
    platform::sys().exit(errorlevel);
    std::abort();  // a host exit that returned
}
