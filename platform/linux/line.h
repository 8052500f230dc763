// Inside the Linux caller's line (line.cpp): its count of writes, for the
// benchmarks and tests. The factory itself is in linux.h; what the host asks
// a line is in its interface (platform.h); telnet is in telnet.h.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <cstdint>

#include "platform/platform.h"

namespace platform::linux_backend {

// Number of write() calls all lines have made (benchmarks and tests).
uint64_t line_write_calls();

}  // namespace platform::linux_backend
