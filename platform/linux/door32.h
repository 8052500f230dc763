// The caller's connection named in DOOR32.SYS, on Linux: the descriptor
// becomes the caller's line unless the sysop chose one with DOOR_LINE. The
// line backends are in line.cpp; main registers take_door32_line as the
// platform's take_line hook.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <cstdint>
#include <string>

namespace platform::linux_backend {

// The DOOR_LINE value for a connection named by comm type and handle:
// "telnet:N" for a socket, "stdio" for a terminal or pipe on standard input,
// output or error, "fd:N" for one on another descriptor; empty when the
// default line stays (not telnet, no descriptor, nothing usable open there).
std::string door32_line_setting(int comm_type, int32_t handle);

// Installs the line for that connection, with a clock that waits on it,
// unless DOOR_LINE is set. A terminal there is put in raw mode until exit.
void take_door32_line(int comm_type, int32_t handle);

}  // namespace platform::linux_backend
