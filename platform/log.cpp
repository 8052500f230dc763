// The sysop's log (log.h): the installed sink and the source put before each line.
#include "log.h"

namespace platform::log {

namespace {
sink current = nullptr;
std::string source;
std::string caller;
}  // namespace

void install(sink s) { current = s; }

bool on() { return current != nullptr; }

void set_source(std::string_view s) { source = s; }

void line(std::string_view text) {
    if (current == nullptr) return;
    std::string out = source.empty() ? std::string() : source + ": ";
    for (char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    current(out);
}

void set_caller_line(std::string_view description) { caller = description; }

const std::string& caller_line() { return caller; }

}  // namespace platform::log
