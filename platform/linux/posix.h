// Small POSIX helpers the Linux backends share: a write that gets every byte
// out, a descriptor closed with its owner, and terminals put in raw mode with
// their modes saved and restored at release and on every exit path. The backends themselves are in line.cpp,
// host.cpp, terminal.cpp, door32.cpp and dos_file.cpp.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::linux_backend {

// write(2) until everything is out or it fails (EINTR retried).
bool write_all(int fd, const void* data, size_t size);

// Whether every symbolic link on the way from `path` to its file belongs to
// this user or to root (true when `path` is no link). A link of another user
// is not followed to write: the owner of a board's directory could
// otherwise point a door or the nightly bulletins run as another user (as
// root) at that user's files.
bool links_followable(const std::string& path);

// A descriptor closed with its owner.
struct owned_fd {
    int fd = -1;
    owned_fd() = default;
    explicit owned_fd(int d) : fd(d) {}
    owned_fd(owned_fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    owned_fd& operator=(owned_fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~owned_fd() { reset(); }
    void reset();
};

// Nanoseconds on the monotonic clock.
uint64_t monotonic_ns();
// The same clock as the kernel last stepped it (every few milliseconds, or
// later on an idle machine): never ahead of monotonic_ns(), and a fraction
// of its cost, for telling whether time has moved at all.
uint64_t coarse_ns();

// Bytes in and out as they are: no echo, no line editing, no signal keys, no
// CR/LF changes, a read waits for one byte. The terminal's mode is saved
// first and comes back with restore_raw or at exit. Not a terminal, or one
// already made raw here: nothing changes.
void make_raw(int fd);
// The mode make_raw saved for `fd` put back (async-signal-safe).
void restore_raw(int fd);

// Whether a backend's look for input (a poll, a modem-line query) is due:
// always after the door has slept (the clock's waits call woke()), else
// once the coarse clock has moved on by a millisecond (a step of it, a few
// milliseconds), so a busy screen's many kernel turns cost no system calls
// and no fine clock reads between looks. Each backend keeps its own gate.
class poll_gate {
public:
    bool due();
    // The look found something (more may follow at once): the next is due.
    void again() { looked_ = false; }
    // The door slept and may have been woken by input: every gate is due.
    static void woke();
    // Whether the door has slept since the last call, whatever the time.
    bool woken();

private:
    uint64_t last_ns_ = 0;
    uint64_t wake_seen_ = 0;
    bool looked_ = false;
};

}  // namespace platform::linux_backend
