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
// limit, the sysop's keys and a lost carrier still end the session. A
// call's bytes go in whole once there is room, and the kernel's own
// messages (sent inside a turn) go in beyond the line's bound: a call
// sends at most 32 KB, the bound is far above that.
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
    const auto* data = reinterpret_cast<const uint8_t*>(bytes);
    auto& console = platform::console();
    bool remote = od_control.baud != 0;
    if (!remote || platform::line().buffers_output()) {
        // Nothing reaches the caller before a flush: the call's bytes are
        // mirrored, then handed to the line at once (a screen is some 300
        // calls of a few bytes each).
        if (length != 0) {
            if (remote) wait_for_room();
            if (local_echo) console.write(data, length);
            if (remote) platform::line().send_block(od_control.port, data, length);
        }
    } else {
        for (size_t i = 0; i < length; ++i) {
            if (local_echo) console.putch(data[i]);
            wait_for_room();
            platform::line().send(od_control.port, data[i]);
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
