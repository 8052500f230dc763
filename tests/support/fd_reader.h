// Reading the test's end of a pty, pipe or socket that a door (in process or
// a child) writes to: one read, what arrives within a wait, or everything
// until a condition holds. free_port.h is the other descriptor helper.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace support {

// Appends what one read(2) returns; false at end of input or on an error.
bool read_into(int fd, std::string& out);
// Waits up to `wait` for input, then reads once; false when nothing came.
bool read_some(int fd, std::string& out, std::chrono::milliseconds wait);
// Everything readable right now, appended.
void read_ready(int fd, std::string& out);
// What arrives: the first piece waited for up to `wait_ms` (generous, for a
// loaded machine; the kernel may pass pty and loopback bytes on late), the
// rest until a pause of 20 ms.
std::string read_available(int fd, int wait_ms = 10000);

// Reads, handing each piece to `sink`, until `done()` holds (true), the input
// ends (then whether `done()` holds) or `limit` passes (false).
bool read_until(int fd, std::chrono::milliseconds limit, const std::function<bool()>& done,
                const std::function<void(std::string_view)>& sink);
// The same, appending to `out`.
bool read_until(int fd, std::string& out, std::chrono::milliseconds limit, const std::function<bool()>& done);

}  // namespace support
