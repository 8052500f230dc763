// Inside the Linux caller's line (line.cpp): the hooks the clock
// (host.cpp), main and the tests use. The factory itself is in
// linux.h; telnet is in telnet.h.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <cstdint>

#include "platform/platform.h"

namespace platform::linux_backend {

// Number of write() calls all lines have made (benchmarks and tests).
uint64_t line_write_calls();
// Whether the line has been opened by the runtime (a remote session).
bool line_opened(const serial_line& line);
// Whether the line is on standard input or output (the sysop's terminal
// then is not there).
bool line_on_stdio(const serial_line& line);
// Whether the caller has gone, seen without taking any input (for the time
// the sysop's shell runs and the kernel does not); from then on the carrier
// is lost.
bool line_gone(serial_line& line);
// The descriptor the caller's input arrives on, -1 when there is none.
int line_watch_fd(const serial_line& line);
// The door is about to sleep for input: an end of input seen after the last
// byte now counts as carrier lost. True when the door should not sleep.
bool line_door_waits(serial_line& line);

}  // namespace platform::linux_backend
