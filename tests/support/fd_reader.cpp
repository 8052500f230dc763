// The descriptor readers of fd_reader.h: poll, then read, until told to stop.
#include "fd_reader.h"

#include <poll.h>
#include <unistd.h>

namespace support {

namespace {

constexpr size_t piece = 16384;

bool wait_readable(int fd, int wait_ms) {
    // poll also reports a hang-up or error as ready, so a true result can still be followed by a
    // read that finds the end. A timeout and a failed poll both give false.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, wait_ms) > 0;
}

}  // namespace

bool read_into(int fd, std::string& out) {
    if (fd < 0) return false;
    char buffer[piece];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    out.append(buffer, static_cast<size_t>(n));
    return true;
}

bool read_some(int fd, std::string& out, std::chrono::milliseconds wait) {
    if (fd < 0 || wait.count() <= 0) return false;
    return wait_readable(fd, static_cast<int>(wait.count())) && read_into(fd, out);
}

void read_ready(int fd, std::string& out) {
    // A descriptor at its end keeps polling as ready, so the failed read has to leave the loop or
    // it would spin forever.
    while (wait_readable(fd, 0))
        if (!read_into(fd, out)) return;
}

std::string read_available(int fd, int wait_ms) {
    std::string out;
    // The long wait holds only until the first byte; after that each further piece gets 20 ms.
    while (wait_readable(fd, out.empty() ? wait_ms : 20))
        if (!read_into(fd, out)) break;
    return out;
}

bool read_until(int fd, std::chrono::milliseconds limit, const std::function<bool()>& done,
                const std::function<void(std::string_view)>& sink) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // A timeout goes round again: done is asked once more before the time left, counted from
        // the fixed deadline, ends the loop.
        if (!wait_readable(fd, static_cast<int>(left.count()))) continue;
        std::string got;
        if (!read_into(fd, got)) return done();
        sink(got);
    }
    return true;
}

bool read_until(int fd, std::string& out, std::chrono::milliseconds limit, const std::function<bool()>& done) {
    return read_until(fd, limit, done, [&](std::string_view got) { out.append(got); });
}

}  // namespace support
