// Fuzz target: the telnet input filter, alone and inside the telnet line.
// The input's bytes, as a client's stream, go through a filter: its answers
// are whole option replies (IAC, a verb, the option asked about), and it
// never gives more data than it was fed. The same bytes, taken as what a
// caller typed and sent the way a telnet client sends them (IAC doubled, CR
// followed by NUL), come back out of the filter exactly. And through a
// telnet line on a socket pair the door receives what the filter gives, the
// client receives the filter's replies, then the door's bytes with IAC doubled;
// a client that logs out has hung up: the door gets at most what came until
// then, and the carrier is lost.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/linux/linux.h"
#include "platform/telnet.h"

namespace {

using platform::linux_backend::telnet_filter;
namespace telnet = platform::linux_backend::telnet;

struct filtered {
    std::string data;
    std::string replies;
    bool logout = false;  // the client asked to be logged out
};

filtered filter_all(std::string_view stream) {
    telnet_filter filter;
    filtered out;
    for (unsigned char c : stream) {
        uint8_t byte;
        if (filter.feed(c, byte)) out.data += static_cast<char>(byte);
    }
    out.replies = filter.take_replies();
    out.logout = filter.logout_asked();
    return out;
}

// Replies are whole: IAC, WILL/WONT/DO/DONT, an option.
bool whole_replies(const std::string& replies) {
    if (replies.size() % 3 != 0) return false;
    for (size_t i = 0; i < replies.size(); i += 3) {
        auto verb = static_cast<uint8_t>(replies[i + 1]);
        if (static_cast<uint8_t>(replies[i]) != telnet::IAC || verb < telnet::WILL) return false;
    }
    return true;
}

// What a telnet client sends for bytes its user typed.
std::string as_client_sends(std::string_view typed) {
    std::string out;
    for (unsigned char c : typed) {
        telnet::encode(c, out);
        if (c == '\r') out += '\0';
    }
    return out;
}

std::string read_all(int fd) {
    std::string out;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
    }
    return out;
}

void send_and_check(platform::serial_line& line, int client_fd, const filtered& expected);

void through_the_line(const std::string& stream, const filtered& expected) {
    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    const int door_fd = pair[0], client_fd = pair[1];
    std::string error;
    std::string setting = "telnet:" + std::to_string(door_fd);
    auto line = platform::linux_backend::make_line(setting.c_str(), error);
    FUZZ_CHECK(line != nullptr);
    FUZZ_CHECK(line->open(0));

    size_t written = 0;
    while (written < stream.size()) {
        ssize_t n = ::write(client_fd, stream.data() + written, stream.size() - written);
        FUZZ_CHECK(n > 0);
        written += static_cast<size_t>(n);
    }
    ::shutdown(client_fd, SHUT_WR);

    std::string received;
    for (size_t guard = 0; guard < 4 * stream.size() + 16; ++guard) {
        if (line->status(0).data_ready)
            received += static_cast<char>(line->receive(0));
        else if (line->door_waits())
            break;
    }
    if (expected.logout) {
        // The caller has hung up: the door got what came up to then, the
        // client the answers up to then, and nothing more goes either way.
        FUZZ_CHECK(expected.data.compare(0, received.size(), received) == 0);
        FUZZ_CHECK(!line->status(0).carrier);
        line->send(0, 'x');
        line->flush();
        ::fcntl(client_fd, F_SETFL, O_NONBLOCK);
        std::string to_client = read_all(client_fd);
        FUZZ_CHECK(expected.replies.compare(0, to_client.size(), to_client) == 0);
    } else {
        FUZZ_CHECK(received == expected.data);
        send_and_check(*line, client_fd, expected);
    }

    line->release(0);
    line.reset();
    ::close(door_fd);
    ::close(client_fd);
}

// The door's bytes reach the client after the filter's replies, IAC doubled.
void send_and_check(platform::serial_line& line, int client_fd, const filtered& expected) {
    for (unsigned char c : expected.data) line.send(0, c);
    line.flush();
    ::fcntl(client_fd, F_SETFL, O_NONBLOCK);
    std::string to_client = read_all(client_fd);
    std::string door_bytes;
    for (unsigned char c : expected.data) telnet::encode(c, door_bytes);
    FUZZ_CHECK(to_client == expected.replies + door_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stream(reinterpret_cast<const char*>(data), size);

    filtered as_stream = filter_all(stream);
    FUZZ_CHECK(as_stream.data.size() <= stream.size());
    FUZZ_CHECK(whole_replies(as_stream.replies));

    filtered typed = filter_all(as_client_sends(stream));
    FUZZ_CHECK(typed.data == stream);
    FUZZ_CHECK(typed.replies.empty());
    FUZZ_CHECK(!typed.logout);

    through_the_line(stream, as_stream);
    return 0;
}
