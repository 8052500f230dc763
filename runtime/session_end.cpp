// Session end: od_exit gives the application its last word, writes the drop
// files back, hangs up when asked, releases the line, tidies the local screen
// and ends the process with the errorlevel. It never returns.
#include <cstdlib>

#include "door_internal.h"
#include "platform/platform.h"

void od_exit(int16_t errorlevel, uint8_t term_call) {
    if (od_control.od_before_exit != nullptr) od_control.od_before_exit();
    write_drop_files();
    if (od_control.baud != 0) {
        auto& line = platform::line();
        if (term_call) line.drop_dtr(od_control.port);
        line.release(od_control.port);
    }
    auto& console = platform::console();
    console.window(1, 1, 80, 25);
    console.textattr(0x07);
    if (od_control.od_clear_on_exit) console.clrscr();
    platform::sys().exit(errorlevel);
    std::abort();  // a host exit that returned
}
