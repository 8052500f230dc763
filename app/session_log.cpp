// The door's own lines in the sysop's log (session_log.h).
#include "session_log.h"

#include <string>

#include "platform/cp437.h"
#include "platform/log.h"
#include "rankscope.h"
#include "state.h"
#include "runtime/door.h"
#include "userbase.h"

namespace {

// A CP437 text from the drop file as UTF-8, as the sysop's terminal shows it.
std::string utf8_of(const char* cp437) {
    std::string out;
    for (const char* c = cp437; *c != '\0'; ++c) {
        // Plain char may be signed: without the cast, byte 0x82 would read as -126, pass the test
        // below as ASCII and go out as invalid UTF-8.
        auto byte = static_cast<uint8_t>(*c);
        if (byte < 0x80) out += *c;
        else platform::cp437::append_utf8(out, platform::cp437::to_unicode(byte));
    }
    return out;
}

}  // namespace

std::string user_base_in_use() {
    std::string chosen = userbase::describe();
    // Only the bare word "ra" needs its directory added here; other descriptions go out unchanged.
    if (chosen != "ra") return chosen;
    // No value and an empty value differ: the first is a directory that did not fit, the second
    // the working directory, logged as "ra:.".
    if (!app.msg_path) return "ra (its directory too long to read)";
    return "ra:" + (!app.msg_path->empty() ? *app.msg_path : std::string("."));
}

void log_node(const char* node) { platform::log::set_source(std::string("node ") + node); }

// Reads od_control and the chosen user base, so both must be filled in before the call.
void log_session_start() {
    if (!platform::log::on()) return;
    std::string line = "session start: caller \"" + utf8_of(od_control.user_name) + "\"";
    line += ", drop file " + std::string(drop_file_read());
    // A baud of 0 marks a local session, which has no line or speed to report.
    if (od_control.baud == 0) {
        line += ", local session";
    } else {
        const std::string& caller = platform::log::caller_line();
        line += ", line " + (caller.empty() ? std::string("stdio") : caller) + " at " +
                std::to_string(od_control.baud) + " bps";
    }
    line += ", user base " + user_base_in_use();
    platform::log::line(line);
}
