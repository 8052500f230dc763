// The sysop's log: one line at a session's start and end and one for each
// error a sysop needs to see, for a file every node appends to. The program
// installs the sink (platform/linux/log.cpp); with none, nothing is logged.
// Logging never blocks and never fails towards the caller.
#pragma once

#include <string>
#include <string_view>

namespace platform::log {

// Takes one finished line, without its newline. It must not block.
using sink = void (*)(std::string_view line);

void install(sink s);
bool on();

// Who is logging, put before every line: "node 3", "bulletins".
void set_source(std::string_view source);

// Logs "SOURCE: text"; control bytes in `text` become '?', so an event stays one line.
void line(std::string_view text);

// How the caller is reached ("stdio", "telnet:5"), told by the program that
// chose the line, for the session's first line.
void set_caller_line(std::string_view description);
const std::string& caller_line();

}  // namespace platform::log
