// The log file of DOOR_LOG: opened once for appending without blocking, each
// line stamped with the local time and the process id and written with one
// write(2), so nodes sharing the file never interleave within a line. A
// write that fails or would block is dropped; the session goes on. A log
// file that does not open gives way to syslog (ident "rankscope").
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "linux.h"
#include "posix.h"
#include "platform/log.h"

namespace platform::linux_backend {

namespace {

int log_fd = -1;

void write_line(std::string_view text) {
    char stamp[40] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %z", &local);
    std::string out = std::string(stamp) + " rankscope[" + std::to_string(::getpid()) + "] ";
    out.append(text);
    out += '\n';
    ssize_t n;
    do n = ::write(log_fd, out.data(), out.size());
    while (n < 0 && errno == EINTR);
}

void write_syslog(std::string_view text) {
    ::syslog(LOG_INFO, "%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace

void use_syslog() {
    if (log_fd >= 0) ::close(log_fd);
    log_fd = -1;
    ::openlog("rankscope", LOG_PID, LOG_USER);
    log::install(write_syslog);
}

bool open_log(const char* path, std::string& error) {
    if (path == nullptr || *path == '\0') return true;  // off
    int fd = -1;
    if (links_followable(path))
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    else
        errno = EPERM;  // a link of another user's: the log is not written through it
    if (fd < 0) {
        error = std::string(path) + ": " + std::strerror(errno);
        use_syslog();
        return false;
    }
    if (log_fd >= 0) ::close(log_fd);
    log_fd = fd;
    // A log that is a pipe whose reader went away must not end the program
    // (the door ignores SIGPIPE already; --bulletins did not).
    ::signal(SIGPIPE, SIG_IGN);
    log::install(write_line);
    return true;
}

}  // namespace platform::linux_backend
