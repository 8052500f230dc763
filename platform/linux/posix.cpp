// The POSIX helpers of posix.h: whole writes and saved raw terminal modes.
#include "posix.h"

#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform::linux_backend {

namespace {

// Modes changed by make_raw, restored on release and at exit (possibly from
// a signal handler: only async-signal-safe calls there).
struct saved_mode {
    int fd;
    termios mode;
    // Marks a slot as taken. A slot with this false is free for the next make_raw, and whatever fd
    // and mode it still holds are ignored.
    bool active;
};
saved_mode saved_modes[4];
bool restorer_registered = false;

// Run (once) by the exit restorers, which then forget it: a later make_raw
// registers it again.
void restore_all() {
    for (auto& saved : saved_modes)
        if (saved.active) restore_raw(saved.fd);
    restorer_registered = false;
}

}  // namespace

look_clock looks;

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits: 2
    // s and 5 ns give 2000000005.
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t coarse_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

void owned_fd::reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool owned_fd::close() {
    // Giving up the descriptor first means the destructor cannot close the same number again, even
    // when close reports an error. An owner that holds nothing counts as success.
    int d = release();
    return d < 0 || ::close(d) == 0;
}

bool links_followable(const std::string& path) {
    uid_t self = ::geteuid();
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (st.st_uid != self && st.st_uid != 0) return false;
        // The spare byte shows truncation: a link of 10 characters gets 11 bytes, and a read that
        // fills all 11 means it grew since lstat. Links that report size 0, as some in /proc do,
        // get 4096.
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size()) return true;  // opening it says the rest
        to.resize(static_cast<size_t>(n));
        if (to.front() == '/') {
            at = to;
        } else {
            // A relative target starts from the link's own directory: "/a/b" pointing to "c"
            // continues at "/a/c".
            size_t slash = at.rfind('/');
            at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + to;
        }
    }
    return true;
}

bool write_all(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, since retrying it could loop for ever.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void make_raw(int fd) {
    if (!isatty(fd)) return;
    for (auto& saved : saved_modes)
        if (saved.active && saved.fd == fd) return;
    for (auto& saved : saved_modes) {
        if (saved.active) continue;
        termios mode;
        if (tcgetattr(fd, &mode) != 0) return;
        saved.fd = fd;
        saved.mode = mode;
        saved.active = true;
        if (!restorer_registered) {
            platform::on_exit_restore(restore_all);
            restorer_registered = true;
        }
        // Only the local copy is made raw; the slot keeps the original mode.
        cfmakeraw(&mode);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &mode);
        return;
    }
}

void restore_raw(int fd) {
    for (auto& saved : saved_modes) {
        if (!saved.active || saved.fd != fd) continue;
        tcsetattr(saved.fd, TCSANOW, &saved.mode);
        saved.active = false;
    }
}

}  // namespace platform::linux_backend
