// Session end: od_exit gives the application its last word, writes the drop
// files back, hangs up when asked, releases the line, tidies the local screen
// and ends the process with the errorlevel. It never returns.
#include <cstdlib>

#include "door_internal.h"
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

}  // namespace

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
    auto& console = platform::console();
    console.window(1, 1, 80, 25);
    console.textattr(0x07);
    if (od_control.od_clear_on_exit) console.clrscr();
    platform::sys().exit(errorlevel);
    std::abort();  // a host exit that returned
}
