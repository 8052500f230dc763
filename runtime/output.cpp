// The output path: every byte for the caller goes through od_disp, which can
// mirror it on the local screen and gives the kernel a turn before and after.
// od_disp_str and od_printf are the text front ends; they always mirror.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "door_internal.h"
#include "platform/platform.h"

using namespace runtime;

namespace {

// A caller who does not read: what was sent waits in the line, and the door
// waits with it a tick at a time, with kernel turns between, so the time
// limit, the sysop's keys and a lost carrier still end the session. The
// kernel's own messages (sent inside a turn) go in beyond the line's bound:
// a turn sends little.
void wait_for_room() {
    auto& line = platform::line();
    while (line.output_full() && !session.kernal_active) {
        platform::ticks().wait_for_input();
        od_kernal();
    }
}

}  // namespace

// What goes out is what was asked for at the call: the turn before it may
// run chat or an application's callback, whose output reuses the static
// buffer (a sequence's, od_printf's) that `buffer` may point into. The copy
// is on the stack for the short outputs a screen is made of.
void od_disp(const char* buffer, int16_t size, char local_echo) {
    if (!session.inited) od_init();
    size_t length = size > 0 ? static_cast<size_t>(size) : 0;
    char small[256];
    std::string large;
    const char* bytes = small;
    if (length <= sizeof small) {
        if (length != 0) std::memcpy(small, buffer, length);
    } else {
        large.assign(buffer, length);
        bytes = large.data();
    }
    od_kernal();
    auto& console = platform::console();
    for (size_t i = 0; i < length; ++i) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        if (local_echo) console.putch(byte);
        if (od_control.baud != 0) {
            wait_for_room();
            platform::line().send(od_control.port, byte);
        }
    }
    od_kernal();
}

void od_disp_str(const char* text) {
    size_t length = std::strlen(text);
    if (length > INT16_MAX) length = INT16_MAX;  // od_disp counts in 16 bits
    od_disp(text, static_cast<int16_t>(length), TRUE);
}

// Longer output is cut to the buffer's 254 characters.
void od_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The one od_printf buffer: at most 254 characters and the terminator.
    char(&buffer)[255] = session.printf_buffer;
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
    va_end(args);
    od_disp_str(buffer);
}
