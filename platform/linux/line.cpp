// The caller's line on Linux, chosen by DOOR_LINE: standard input and output,
// an inherited descriptor (bytes as they are, or telnet), the first client on
// a TCP port, a serial port through termios, or none. Output is buffered here,
// leaves in few writes and never waits for a caller who does not read.
// Telnet itself is in telnet.cpp.
#include "line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "host.h"
#include "linux.h"
#include "posix.h"
#include "platform/log.h"
#include "platform/null_backends.h"
#include "platform/settings_file.h"
#include "platform/telnet.h"

namespace platform::linux_backend {

namespace {

uint64_t write_calls = 0;

// Output leaves at the latest when this much more is waiting.
constexpr size_t out_limit = 4096;
// A caller who does not read: past this much waiting, the line is full and
// the runtime sends no more until some of it has gone.
constexpr size_t out_bound = 256 * 1024;
// A caller who takes no byte for a minute (in ticks) has gone.
constexpr uint32_t stalled_ticks = 1092;
// At the session's end, what waits has this long to go out, and less when
// the caller takes nothing for a quarter of a second.
constexpr uint64_t final_flush_ns = 3 * ns_per_second;
constexpr uint64_t final_stall_ns = ns_per_second / 4;
constexpr size_t in_capacity = 4096;

// Whether two descriptors are the same terminal device.
bool same_terminal(int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// Put /dev/null where a descriptor was: the caller's end is let go, and the
// number cannot be reused by a file opened later.
void replace_with_null(int fd) {
    owned_fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.fd < 0) {
        close(fd);  // the caller's end let go, the number then free
        return;
    }
    dup2(null_fd.fd, fd);
}

// A line on descriptors: reads what is there without blocking, writes its
// buffer when told. Subclasses say how to hang up and what carrier means.
class fd_line : public serial_line {
public:
    fd_line(int in_fd, int out_fd, bool speaks_telnet) : in_fd_(in_fd), out_fd_(out_fd) {
        if (speaks_telnet) filter_.emplace();
        out_.reserve(out_limit + 64);
        struct stat st;
        out_is_socket_ = out_fd >= 0 && fstat(out_fd, &st) == 0 && S_ISSOCK(st.st_mode);
    }

    bool open(int8_t) override {
        opened_ = true;
        on_open();
        return true;
    }
    void set_speed(int8_t, uint8_t, uint32_t) override {}

    void send(int8_t, uint8_t byte) override {
        if (!can_send()) return;
        stamp_new_output();
        if (filter_)
            telnet::encode(byte, out_);
        else
            out_ += static_cast<char>(byte);
        // Counted from what was left the last time: a caller who does not
        // read costs one try per 4 KB, not one per byte.
        if (out_.size() >= tried_at_ + out_limit) flush();
    }

    // The bytes as that many sends would queue them, flushed at the same
    // points; telnet's 0xFF doubled as they go.
    void send_block(int8_t port, const uint8_t* bytes, size_t count) override {
        if (count != 0 && can_send()) stamp_new_output();
        while (count != 0 && can_send()) {
            size_t limit = tried_at_ + out_limit;
            size_t take = out_.size() < limit ? std::min(count, limit - out_.size()) : 1;
            if (filter_) {
                const void* iac = std::memchr(bytes, telnet::IAC, take);
                if (iac == bytes) {
                    send(port, *bytes++);
                    --count;
                    continue;
                }
                if (iac != nullptr) take = static_cast<size_t>(static_cast<const uint8_t*>(iac) - bytes);
            }
            out_.append(reinterpret_cast<const char*>(bytes), take);
            bytes += take;
            count -= take;
            if (out_.size() >= tried_at_ + out_limit) flush();
        }
    }

    // The descriptor and the modem lines are looked at when the gate says
    // so (after every wake, else every few milliseconds, and again at once
    // after a look that found bytes): the kernel asks twice a turn, and a
    // screen makes hundreds of turns.
    line_status status(int8_t) override {
        if (in_pos_ == in_len_ && look_.due()) {
            refill();
            if (in_len_ != 0) look_.again();
            modem_carrier_ = modem_carrier();
        }
        bool carrier = !lost_ && !hung_up_ && !eof_final_ && !hangup_signalled() && modem_carrier_;
        return {carrier, in_pos_ != in_len_};
    }

    uint8_t receive(int8_t) override {
        if (in_pos_ == in_len_) refill();
        if (in_pos_ == in_len_) return 0;
        return in_[in_pos_++];
    }

    void purge_input(int8_t) override {
        discard_pending_input();
        in_pos_ = in_len_ = 0;
        // Whatever has already arrived goes too; a bounded number of reads,
        // so a caller typing fast cannot keep the door here.
        for (int i = 0; i < 16; ++i) {
            refill();
            if (in_len_ == 0) break;
            in_pos_ = in_len_ = 0;
        }
    }

    void drop_dtr(int8_t) override {
        final_flush();
        if (hung_up_) return;
        hang_up();
        hung_up_ = true;
        platform::turn_count_moved();
    }

    void release(int8_t) override {
        final_flush();
        on_release();
        released_ = true;
        platform::turn_count_moved();
    }

    // Output that has waited since an earlier tick goes out now; output
    // that nothing of has gone for a minute means the caller has gone.
    void turn(uint32_t now) override {
        turned_ = true;
        last_turn_ = now;
        if (out_.empty()) {
            // Nothing waits: no stall, no stamp (what watch_stall would leave).
            stalling_ = taken_ = stamped_ = false;
            return;
        }
        watch_stall(now);
        if (!stamped_) {
            stamp_ = now;
            stamped_ = true;
        } else if (now != stamp_) {
            flush();
        }
    }

    // What the caller takes now goes; the rest waits. Never blocks.
    void flush() override {
        stamped_ = false;
        if (out_.empty()) {
            tried_at_ = 0;
            return;
        }
        if (!can_send() || hangup_signalled()) {
            out_.clear();
            tried_at_ = 0;
            return;
        }
        write_some();
        tried_at_ = out_.size();
    }

    bool buffers_output() const override { return true; }
    bool output_full() const override { return can_send() && out_.size() >= out_bound; }
    bool output_waiting() const override { return can_send() && !out_.empty(); }

    int wait_fd() const override {
        bool readable = opened_ && !lost_ && !hung_up_ && !released_ && !eof_seen_;
        return readable ? in_fd_ : -1;
    }

    bool opened() const override { return opened_; }
    bool on_stdio() const override {
        return (in_fd_ >= 0 && in_fd_ <= STDERR_FILENO) || (out_fd_ >= 0 && out_fd_ <= STDERR_FILENO);
    }

    // Looks at the descriptor's hang-up flags, reading nothing.
    bool gone() override {
        if (!opened_ || released_) return false;
        if (!lost_ && !hung_up_ && !eof_seen_ && modem_carrier() && in_fd_ >= 0) {
            pollfd p{in_fd_, POLLRDHUP, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) return false;
        }
        lose();
        return true;
    }

    // A descriptor's hang-up wakes a wait; a modem's carrier does not.
    bool carrier_polled() const override { return polls_carrier(); }

    // True the first time only.
    bool door_waits() override {
        if (!opened_ || eof_final_ || !eof_seen_ || in_pos_ != in_len_) return false;
        eof_final_ = true;
        return true;
    }

protected:
    virtual void on_open() {}
    virtual void hang_up() = 0;
    virtual void on_release() {}
    virtual bool modem_carrier() { return true; }
    virtual bool polls_carrier() const { return false; }
    virtual void discard_pending_input() {}

    void lose_carrier() { lose(); }

    // Send bytes that must not be doubled (telnet commands).
    void send_raw(std::string_view bytes) {
        if (can_send()) out_.append(bytes);
    }

    int in_fd_;
    int out_fd_;

private:
    bool can_send() const { return !lost_ && !hung_up_ && !released_ && out_fd_ >= 0; }

    // The caller is gone: the next turn asks the line, whatever the clock.
    void lose() {
        lost_ = true;
        platform::turn_count_moved();
    }

    // Output not yet stamped is stamped with the last turn's tick as it is
    // queued (a later turn at that tick may not come to the line: nothing
    // it would do can have changed), so it leaves at the first turn of a
    // later tick.
    void stamp_new_output() {
        if (stamped_ || !turned_) return;
        stamp_ = last_turn_;
        stamped_ = true;
    }

    // One write that never waits. A socket is asked so per call; a pipe or
    // terminal may be the board's own open file, so it is made non-blocking
    // only for the write, and left as it was.
    ssize_t write_now(const char* data, size_t size) {
        if (out_is_socket_) return ::send(out_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        int flags = fcntl(out_fd_, F_GETFL);
        bool toggle = flags >= 0 && !(flags & O_NONBLOCK);
        if (toggle) fcntl(out_fd_, F_SETFL, flags | O_NONBLOCK);
        ssize_t n = ::write(out_fd_, data, size);
        int saved = errno;
        if (toggle) fcntl(out_fd_, F_SETFL, flags);
        errno = saved;
        return n;
    }

    // Writes until everything is out or the caller takes no more for now.
    void write_some() {
        size_t done = 0;
        while (done < out_.size()) {
            ssize_t n = write_now(out_.data() + done, out_.size() - done);
            ++write_calls;
            if (n > 0) {
                done += static_cast<size_t>(n);
                taken_ = true;
                continue;
            }
            if (n < 0 && errno == EINTR && !hangup_signalled()) continue;
            if (n == 0 || (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))) break;
            lose();  // EPIPE, EIO, ECONNRESET: the caller is gone
            out_.clear();
            return;
        }
        out_.erase(0, done);
    }

    // The caller's last byte taken, counted in the kernel's ticks: a minute
    // with output waiting and none of it gone is a lost carrier.
    void watch_stall(uint32_t now) {
        if (out_.empty() || taken_ || !stalling_) {
            stalling_ = !out_.empty();
            stall_since_ = now;
            taken_ = false;
            return;
        }
        if (static_cast<int32_t>(now - stall_since_) > static_cast<int32_t>(stalled_ticks)) {
            log::line("the caller took no output for a minute: carrier taken as lost");
            lose();
            out_.clear();
        }
    }

    // At the end: what waits goes out as far as the caller takes it, in a
    // bounded time; what is left then is given up.
    void final_flush() {
        flush();
        uint64_t start = monotonic_ns();
        uint64_t last_taken = start;
        while (!out_.empty() && can_send() && !hangup_signalled()) {
            uint64_t now = monotonic_ns();
            uint64_t until = std::min(start + final_flush_ns, last_taken + final_stall_ns);
            if (now >= until) break;
            pollfd p{out_fd_, POLLOUT, 0};
            poll(&p, 1, static_cast<int>((until - now) / 1000000 + 1));
            size_t before = out_.size();
            flush();
            if (out_.size() < before) last_taken = monotonic_ns();
        }
        out_.clear();
        tried_at_ = 0;
    }

    // Read what has arrived, without blocking; only called with the buffer used up.
    void refill() {
        in_pos_ = in_len_ = 0;
        if (lost_ || hung_up_ || eof_seen_ || in_fd_ < 0) return;
        pollfd p{in_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        std::array<uint8_t, in_capacity> raw;
        ssize_t n = read(in_fd_, raw.data(), raw.size());
        if (n == 0) {
            eof_seen_ = true;
            return;
        }
        if (n < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) lose();
            return;
        }
        if (!filter_) {
            std::copy_n(raw.begin(), n, in_.begin());
            in_len_ = static_cast<size_t>(n);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t byte;
            if (filter_->feed(raw[i], byte)) in_[in_len_++] = byte;
        }
        std::string replies = filter_->take_replies();
        if (!replies.empty()) send_raw(replies);
        // The client logs out: its answer goes, and the caller has hung up.
        if (filter_->logout_asked()) {
            flush();
            log::line("the caller's telnet client logged out: taken as a hang-up");
            lose();
        }
    }

    std::optional<telnet_filter> filter_;
    poll_gate look_;
    bool modem_carrier_ = true;
    std::string out_;
    bool out_is_socket_ = false;
    size_t tried_at_ = 0;       // what was left to send after the last try
    bool taken_ = false;        // the caller took bytes since the last turn
    bool stalling_ = false;     // output waits since stall_since_
    uint32_t stall_since_ = 0;
    std::array<uint8_t, in_capacity> in_;
    size_t in_pos_ = 0;
    size_t in_len_ = 0;
    uint32_t stamp_ = 0;
    bool stamped_ = false;
    uint32_t last_turn_ = 0;  // the tick of the last turn
    bool turned_ = false;
    bool opened_ = false;
    bool lost_ = false;
    bool hung_up_ = false;
    bool released_ = false;
    bool eof_seen_ = false;
    bool eof_final_ = false;
};

// The caller on standard input and output, as Linux boards run native doors.
class stdio_line : public fd_line {
public:
    stdio_line() : fd_line(STDIN_FILENO, STDOUT_FILENO, false) {}
    ~stdio_line() override { restore_modes(); }

private:
    static void restore_modes() {
        restore_raw(STDIN_FILENO);
        restore_raw(STDOUT_FILENO);
    }
    // A pipe or socket on standard output is the board's connection to the
    // caller; a terminal is the caller's only when the door leads its
    // session (a board's pty made for it), else it is the sysop's.
    bool caller_waiting() const override {
        struct stat st;
        if (fstat(STDOUT_FILENO, &st) != 0) return false;
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return true;
        return isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) == getpid();
    }
    void on_open() override {
        make_raw(STDIN_FILENO);
        if (isatty(STDOUT_FILENO) && !same_terminal(STDIN_FILENO, STDOUT_FILENO)) make_raw(STDOUT_FILENO);
    }
    void hang_up() override {
        restore_modes();
        replace_with_null(STDIN_FILENO);
        replace_with_null(STDOUT_FILENO);
    }
    void on_release() override { restore_modes(); }
};

// An inherited connected socket or stream, bytes as they are or telnet.
class inherited_line : public fd_line {
public:
    inherited_line(int fd, bool speaks_telnet) : fd_line(fd, fd, speaks_telnet) {
        // The sysop's shell must not hold the caller's connection.
        if (fd > STDERR_FILENO) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }

    bool caller_waiting() const override { return true; }

private:
    void hang_up() override {
        if (shutdown(in_fd_, SHUT_RDWR) != 0 && errno == ENOTSOCK) replace_with_null(in_fd_);
    }
};

// The client accepted on a listening port: ours to close.
class client_line : public fd_line {
public:
    explicit client_line(owned_fd fd) : fd_line(fd.fd, fd.fd, true), client_(std::move(fd)) {
        if (client_.fd < 0) {
            lose_carrier();  // no client came
            return;
        }
        send_raw(std::string_view(telnet::offer, sizeof telnet::offer));
        flush();
    }
    bool caller_waiting() const override { return in_fd_ >= 0; }

private:
    void hang_up() override {
        if (in_fd_ >= 0) shutdown(in_fd_, SHUT_RDWR);
    }
    void on_release() override { close_client(); }
    void close_client() {
        client_.reset();
        in_fd_ = out_fd_ = -1;
    }

    owned_fd client_;
};

struct speed_entry {
    uint32_t bps;
    speed_t code;
};
constexpr speed_entry tty_speeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// A serial port: raw 8N1 with RTS/CTS flow control, carrier from DCD. Closing
// does not hang up (HUPCL off), so leaving the door without a hang-up keeps
// the caller on the line for the board.
class tty_line : public fd_line {
public:
    explicit tty_line(owned_fd fd) : fd_line(fd.fd, fd.fd, false), port_(std::move(fd)) {}
    // Not before the port is set up for the caller's speed.
    bool caller_waiting() const override { return false; }

    void set_speed(int8_t, uint8_t, uint32_t bps) override {
        termios mode;
        if (tcgetattr(in_fd_, &mode) != 0) return;
        for (const auto& entry : tty_speeds) {
            if (entry.bps != bps) continue;
            cfsetispeed(&mode, entry.code);
            cfsetospeed(&mode, entry.code);
            tcsetattr(in_fd_, TCSADRAIN, &mode);
            return;
        }
    }

private:
    void on_open() override {
        termios mode;
        if (tcgetattr(in_fd_, &mode) == 0) {
            cfmakeraw(&mode);
            mode.c_cflag |= CLOCAL | CREAD | CRTSCTS;
            mode.c_cflag &= ~HUPCL;
            mode.c_cc[VMIN] = 1;
            mode.c_cc[VTIME] = 0;
            tcsetattr(in_fd_, TCSANOW, &mode);
        }
        int bits = TIOCM_DTR | TIOCM_RTS;
        ioctl(in_fd_, TIOCMBIS, &bits);
    }
    void hang_up() override {
        int bits = TIOCM_DTR;
        ioctl(in_fd_, TIOCMBIC, &bits);
    }
    // A device without modem lines (a pseudo-terminal) has carrier while it is open.
    bool modem_carrier() override {
        int bits = 0;
        if (ioctl(in_fd_, TIOCMGET, &bits) != 0) return true;
        return (bits & TIOCM_CAR) != 0;
    }
    bool polls_carrier() const override { return true; }
    void discard_pending_input() override { tcflush(in_fd_, TCIFLUSH); }

    owned_fd port_;
};

std::unique_ptr<serial_line> make_inherited(int fd, bool speaks_telnet, std::string& error) {
    if (fcntl(fd, F_GETFD) < 0) {
        error = ": descriptor " + std::to_string(fd) + " is not open";
        return nullptr;
    }
    return std::make_unique<inherited_line>(fd, speaks_telnet);
}

// Waits for the first client; none when a hang-up or termination signal came first.
owned_fd accept_first(int listener) {
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        int ready = poll(&p, 1, -1);
        if (hangup_signalled()) return owned_fd();
        if (ready <= 0) continue;
        owned_fd client(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (client.fd >= 0) return client;
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return owned_fd();
    }
}

std::unique_ptr<serial_line> make_listening(const line_choice& where, std::string& error) {
    std::string host = where.host.empty() ? "127.0.0.1" : where.host;
    const std::string& port = where.port;
    auto shown = shown_value;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        error = ": cannot listen on " + shown(host) + ": " + gai_strerror(rc);
        return nullptr;
    }
    owned_fd listener;
    int saved_errno = 0;
    for (addrinfo* a = found; a != nullptr && listener.fd < 0; a = a->ai_next) {
        owned_fd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (fd.fd < 0) {
            saved_errno = errno;
            continue;
        }
        int on = 1;
        setsockopt(fd.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd.fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd.fd, 1) == 0)
            listener = std::move(fd);
        else
            saved_errno = errno;
    }
    freeaddrinfo(found);
    if (listener.fd < 0) {
        error = ": cannot listen on " + shown(host) + " port " + port + ": " + std::strerror(saved_errno);
        return nullptr;
    }

    sockaddr_storage bound{};
    socklen_t bound_len = sizeof bound;
    unsigned shown_port = static_cast<unsigned>(std::stoul(port));
    if (getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) == 0) {
        if (bound.ss_family == AF_INET) shown_port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        if (bound.ss_family == AF_INET6) shown_port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    std::fprintf(stderr, "RANKSCOPE: waiting for a telnet client on %s port %u\n", shown(host).c_str(), shown_port);
    std::fflush(stderr);

    owned_fd client = accept_first(listener.fd);
    listener.reset();
    if (client.fd >= 0) {
        int on = 1;
        setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return std::make_unique<client_line>(std::move(client));
}

std::unique_ptr<serial_line> make_tty(const std::string& path, std::string& error) {
    auto shown = shown_value;
    owned_fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd < 0) {
        error = ": cannot open " + shown(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!isatty(fd.fd)) {
        error = ": " + shown(path) + " is not a terminal";
        return nullptr;
    }
    // Opened without waiting for carrier; from here reads and writes may block.
    fcntl(fd.fd, F_SETFL, fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<tty_line>(std::move(fd));
}

}  // namespace

std::unique_ptr<serial_line> make_line(const line_choice& line, std::string& error) {
    using kind = line_choice::kind;
    switch (line.how) {
        case kind::stdio: return std::make_unique<stdio_line>();
        case kind::none: return std::make_unique<platform::no_line>();
        case kind::fd: return make_inherited(line.fd, false, error);
        case kind::telnet: return make_inherited(line.fd, true, error);
        case kind::listen: return make_listening(line, error);
        case kind::tty: return make_tty(line.device, error);
    }
    return nullptr;
}

std::unique_ptr<serial_line> make_line(const char* setting, std::string& error) {
    std::string_view text = setting != nullptr ? setting : "";
    std::string problem;
    std::optional<line_choice> line = parse_line_choice(text, problem);
    std::unique_ptr<serial_line> made = line ? make_line(*line, problem) : nullptr;
    if (!made) error = "\"" + shown_value(text) + "\"" + problem;
    return made;
}

bool line_uses_stdio(const char* setting) {
    std::string problem;
    std::optional<line_choice> line = parse_line_choice(setting != nullptr ? setting : "", problem);
    return line && line->on_stdio();
}

uint64_t line_write_calls() { return write_calls; }

}  // namespace platform::linux_backend
