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

#include "platform/platform.h"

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
    // Closes it now; false when close(2) reports an error (a write that
    // did not reach the file).
    bool close();
    // Gives the descriptor up to a new owner.
    int release() {
        int d = fd;
        fd = -1;
        return d;
    }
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

// What the gates below go by: the platform's turn count, which moves on
// each time the coarse clock is seen to have stepped (the tick clock reads
// it once a kernel turn) and each time the door wakes from a wait.
struct look_clock {
    uint64_t coarse = 0;        // the coarse clock as last seen
    uint64_t wakes = 0;         // the door's wakes from a wait
    uint32_t unseen_looks = 0;  // gate questions since the coarse clock was last seen
};
extern look_clock looks;

// The coarse clock as read by someone (`ns`): a step moves the turn count on.
inline void saw_coarse(uint64_t ns) {
    looks.unseen_looks = 0;
    if (ns == looks.coarse) return;
    looks.coarse = ns;
    platform::turn_count_moved();
}

// Whether a backend's look for input (a poll, a modem-line query) is due:
// always after the door has slept (the clock's waits call woke()), else
// once the coarse clock has stepped (every few milliseconds), so a busy
// screen's many kernel turns cost no system calls and no clock reads
// between looks: the question is answered from the count alone. Asked many
// times while nothing reads the clock, a gate reads the coarse clock itself.
// Each backend keeps its own gate.
class poll_gate {
public:
    bool due() {
        if (looked_ && seen_ == platform::turn_count()) {
            if (++looks.unseen_looks < unseen_limit) return false;
            saw_coarse(coarse_ns());
            if (seen_ == platform::turn_count()) return false;
        }
        looked_ = true;
        seen_ = platform::turn_count();
        return true;
    }
    // The look found something (more may follow at once): the next is due.
    void again() { looked_ = false; }
    // The door slept and may have been woken by input: every gate is due.
    static void woke() {
        ++looks.wakes;
        platform::turn_count_moved();
    }
    // Whether the door has slept since the last call, whatever the time.
    bool woken() {
        if (wake_seen_ == looks.wakes) return false;
        wake_seen_ = looks.wakes;
        return true;
    }

private:
    static constexpr uint32_t unseen_limit = 256;
    uint64_t seen_ = 0;
    uint64_t wake_seen_ = 0;
    bool looked_ = false;
};

}  // namespace platform::linux_backend
