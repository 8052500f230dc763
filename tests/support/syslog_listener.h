// A stand-in syslog daemon for tests of the built door's syslog lines.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace support {

// A datagram socket at /dev/log for the test's length, as a syslog daemon
// keeps: only where there is none and the test may make one (root). It is
// read all the time, so that doors of other tests logging meanwhile never
// wait on a full socket.
class syslog_listener {
public:
    syslog_listener() {
        if (geteuid() != 0 || std::filesystem::exists("/dev/log")) return;
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::snprintf(at.sun_path, sizeof at.sun_path, "/dev/log");
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            if (fd_ >= 0) close(fd_);
            fd_ = -1;
            return;
        }
        reader_ = std::thread([this] {
            char buf[4096];
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) continue;
                std::lock_guard<std::mutex> hold(lock_);
                all_.append(buf, static_cast<size_t>(n)).append("\n");
            }
        });
    }
    ~syslog_listener() {
        if (fd_ < 0) return;
        stop_ = true;
        reader_.join();
        close(fd_);
        std::filesystem::remove("/dev/log");
    }
    bool on() const { return fd_ >= 0; }
    // The messages of process `pid` that came within a second, one a line.
    std::string from(pid_t pid, const std::string& awaited) {
        std::string tag = "rankscope[" + std::to_string(pid) + "]: ";
        for (int i = 0; i < 100; ++i) {
            std::string mine;
            {
                std::lock_guard<std::mutex> hold(lock_);
                std::istringstream in(all_);
                for (std::string line; std::getline(in, line);)
                    if (line.find(tag) != std::string::npos) mine += line + "\n";
            }
            if (mine.find(awaited) != std::string::npos) return mine;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string all_;
};

}  // namespace support
