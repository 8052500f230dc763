// Small POSIX helpers the Linux backends share: a write that gets every byte
// out, and terminals put in raw mode with their modes saved and restored at
// release and on every exit path. The backends themselves are in line.cpp,
// host.cpp, terminal.cpp, door32.cpp and dos_file.cpp.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <cstddef>

namespace platform::linux_backend {

// write(2) until everything is out or it fails (EINTR retried).
bool write_all(int fd, const void* data, size_t size);

// Bytes in and out as they are: no echo, no line editing, no signal keys, no
// CR/LF changes, a read waits for one byte. The terminal's mode is saved
// first and comes back with restore_raw or at exit. Not a terminal, or one
// already made raw here: nothing changes.
void make_raw(int fd);
// The mode make_raw saved for `fd` put back (async-signal-safe).
void restore_raw(int fd);

}  // namespace platform::linux_backend
