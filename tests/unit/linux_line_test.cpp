// The Linux caller's line: the telnet filter, output buffering and flushing,
// carrier at the end of input and on errors, listen: with a real client,
// serial ports on a pseudo-terminal, and raw mode on standard input.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux.h"
#include "platform/linux/line.h"
#include "platform/linux/posix.h"
#include "platform/telnet.h"
#include "support/fd_reader.h"
#include "support/free_port.h"

namespace {

using namespace platform::linux_backend;
using support::read_available;

// The bytes a filter lets through, the answers it gathered, and whether the
// client asked to be logged out.
struct filtered {
    std::string data;
    std::string replies;
    bool logout = false;
};

filtered run_filter(const std::string& input) {
    telnet_filter filter;
    filtered out;
    for (char c : input) {
        uint8_t byte;
        if (filter.feed(static_cast<uint8_t>(c), byte)) out.data += static_cast<char>(byte);
    }
    out.replies = filter.take_replies();
    out.logout = filter.logout_asked();
    return out;
}

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(linux_line_telnet, filter_passes_data_and_answers_negotiations) {
    struct row {
        const char* what;
        std::string input;
        std::string data;
        std::string replies;
        bool logout = false;
    };
    using namespace std::string_literals;
    const std::string sb = "\xFF\xFA";  // the option and what follows: 512 bytes at most
    const row rows[] = {
        {"plain bytes", "abc", "abc", ""},
        {"CR NUL is CR", "a\r\0b"s, "a\rb", ""},
        {"CR LF is CR", "a\r\nb", "a\rb", ""},
        {"CR CR LF", "\r\r\n", "\r\r", ""},
        {"CR then a key", "\rx", "\rx", ""},
        {"lone LF and NUL stay", "\n\0"s, "\n\0"s, ""},
        {"IAC IAC is 0xFF", "\xFF\xFFz", "\xFFz", ""},
        {"CR then IAC IAC", "\r\xFF\xFF", "\r\xFF", ""},
        {"one-byte commands", "a\xFF\xF1" "b\xFF\xF6" "c\xFF\xF9", "abc", ""},
        {"subnegotiation", "\xFF\xFA\x18\x00VT100\xFF\xF0x"s, "x", ""},
        {"0xFF inside subnegotiation", "\xFF\xFA\x1F\xFF\xFF\x00\xFF\xF0y"s, "y", ""},
        {"command ends subnegotiation", "\xFF\xFA\x01\x02\xFF\xFB\x1Fz", "z", "\xFF\xFE\x1F"},
        {"DO ECHO, DO SGA: already ours", "\xFF\xFD\x01\xFF\xFD\x03", "", ""},
        {"DO TTYPE refused", "\xFF\xFD\x18", "", "\xFF\xFC\x18"},
        {"WILL NAWS refused", "\xFF\xFB\x1F", "", "\xFF\xFE\x1F"},
        {"WILL SGA accepted once", "\xFF\xFB\x03\xFF\xFB\x03", "", "\xFF\xFD\x03"},
        {"binary both ways", "\xFF\xFD\x00\xFF\xFB\x00"s, "", "\xFF\xFB\x00\xFF\xFD\x00"s},
        {"DONT ECHO, again, then DO", "\xFF\xFE\x01\xFF\xFE\x01\xFF\xFD\x01", "", "\xFF\xFC\x01\xFF\xFB\x01"},
        {"WONT for an option never on", "\xFF\xFC\x1F", "", ""},
        {"negotiation between keys", "1\xFF\xFD\x18" "2", "12", "\xFF\xFC\x18"},
        {"subnegotiation never ended: over after 512 bytes", sb + std::string(512, 'x') + "ab", "ab", ""},
        {"0xFF doubled in it counts too", sb + repeated("\xFF\xFF", 256) + "ab", "ab", ""},
        {"511 bytes and its end", sb + std::string(511, 'x') + "\xFF\xF0" "ab", "ab", ""},
        {"DO LOGOUT: agreed, the client hangs up", "a\xFF\xFD\x12", "a", "\xFF\xFB\x12", true},
        {"WILL LOGOUT from a client refused", "\xFF\xFB\x12", "", "\xFF\xFE\x12"},
    };
    for (const auto& r : rows) {
        auto out = run_filter(r.input);
        EXPECT_EQ(out.data, r.data) << r.what;
        EXPECT_EQ(out.replies, r.replies) << r.what;
        EXPECT_EQ(out.logout, r.logout) << r.what;
    }
}

TEST(linux_line_telnet, encode_doubles_only_0xff) {
    std::string out;
    for (int b : {0x41, 0xFF, 0x0D, 0xFE, 0xFF}) telnet::encode(static_cast<uint8_t>(b), out);
    EXPECT_EQ(out, "\x41\xFF\xFF\x0D\xFE\xFF\xFF");
}

// A connected pair of sockets: the line gets one end, the test plays the caller.
struct socket_pair {
    int line_end = -1;
    int caller = -1;
    socket_pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            line_end = fds[0];
            caller = fds[1];
        }
    }
    ~socket_pair() {
        if (line_end >= 0) close(line_end);
        close_caller();
    }
    void close_caller() {
        if (caller >= 0) close(caller);
        caller = -1;
    }
    std::string setting(const char* kind) const { return std::string(kind) + ":" + std::to_string(line_end); }
};

bool readable_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What the line hands the kernel: status and receive until no data is ready.
std::string drain(platform::serial_line& line) {
    std::string out;
    while (line.status(0).data_ready) out += static_cast<char>(line.receive(0));
    return out;
}

// What the line has once `count` bytes have come (less after ten seconds):
// a pty passes bytes on through a kernel worker, and loopback TCP may too,
// so they can arrive late on a loaded machine.
std::string drain_at_least(platform::serial_line& line, size_t count) {
    std::string out = drain(line);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the line looks every few milliseconds
        out += drain(line);
    }
    return out;
}

std::unique_ptr<platform::serial_line> opened_line(const std::string& setting) {
    std::string error;
    auto line = make_line(setting.c_str(), error);
    EXPECT_NE(line, nullptr) << error;
    if (line) {
        EXPECT_TRUE(line->open(0));
    }
    return line;
}

void send_text(platform::serial_line& line, const std::string& text) {
    for (char c : text) line.send(0, static_cast<uint8_t>(c));
}

TEST(linux_line, fd_passes_bytes_both_ways_as_they_are) {
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    write_all(pair.caller, std::string("\xFF\r\0q", 4));
    EXPECT_EQ(drain(*line), std::string("\xFF\r\0q", 4));
    send_text(*line, "\xFF\r\n");
    line->flush();
    EXPECT_EQ(read_available(pair.caller), "\xFF\r\n");
    EXPECT_TRUE(line->status(0).carrier);
}

TEST(linux_line, telnet_fd_filters_input_doubles_output_and_answers) {
    socket_pair pair;
    auto line = opened_line(pair.setting("telnet"));
    write_all(pair.caller, std::string("a\r\0\xFF\xFD\x18q\r\n", 9));
    EXPECT_EQ(drain(*line), "a\rq\r");
    send_text(*line, "x\xFFy");
    line->flush();
    // The refusal of TTYPE goes out raw, ahead of the text.
    EXPECT_EQ(read_available(pair.caller), "\xFF\xFC\x18x\xFF\xFFy");
}

TEST(linux_line, telnet_logout_is_agreed_and_the_carrier_lost) {
    socket_pair pair;
    auto line = opened_line(pair.setting("telnet"));
    EXPECT_TRUE(line->status(0).carrier);
    write_all(pair.caller, "\xFF\xFD\x12");
    poll_gate::woke();  // as after the door's sleep: the line looks at once
    EXPECT_FALSE(line->status(0).carrier);
    EXPECT_EQ(read_available(pair.caller), "\xFF\xFB\x12") << "WILL LOGOUT";
}

TEST(linux_line, output_waits_for_a_tick_the_limit_or_a_flush) {
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    uint64_t writes = line_write_calls();

    send_text(*line, std::string(100, 'a'));
    line->turn(7);
    line->turn(7);
    EXPECT_FALSE(readable_now(pair.caller)) << "sent before its tick was over";
    line->turn(8);
    EXPECT_EQ(read_available(pair.caller), std::string(100, 'a'));
    EXPECT_EQ(line_write_calls(), writes + 1);

    // A screen's worth of small sends with turns between them: one write.
    writes = line_write_calls();
    for (int i = 0; i < 300; ++i) {
        line->turn(9);
        send_text(*line, "0123456789");
        line->turn(9);
    }
    EXPECT_FALSE(readable_now(pair.caller));
    line->flush();
    EXPECT_EQ(read_available(pair.caller).size(), 3000u);
    EXPECT_EQ(line_write_calls(), writes + 1);

    // 4 KB leave without being asked.
    writes = line_write_calls();
    send_text(*line, std::string(4096, 'b'));
    EXPECT_EQ(line_write_calls(), writes + 1);
    EXPECT_EQ(read_available(pair.caller), std::string(4096, 'b'));
}

// A block leaves as its bytes sent one by one would: the same bytes, in
// the same writes (4 KB ones included), with telnet's 0xFF doubled, also
// where a doubled 0xFF meets the 4 KB mark.
TEST(linux_line, a_block_goes_out_in_the_writes_its_bytes_one_by_one_would) {
    struct row {
        const char* what;
        const char* kind;
        std::vector<std::string> blocks;  // sent in turn, each read back before the next
    };
    std::string ffs(5000, '\xFF');
    std::string mixed;
    for (int i = 0; i < 9000; ++i) mixed += static_cast<char>(i * 37 % 256);
    const row rows[] = {
        {"short blocks stay until a flush", "fd", {"ab", "\x1B[1;33m", std::string(300, 'x')}},
        {"a block up to the mark leaves at it", "fd", {std::string(4095, 'a'), "b", "c"}},
        {"a block across the mark", "fd", {std::string(4000, 'a'), std::string(200, 'b'), std::string(9000, 'c')}},
        {"telnet doubles 0xFF", "telnet", {"x\xFFy\xFF", ffs, "z"}},
        {"telnet's 0xFF across the mark", "telnet", {std::string(4095, 'a'), "\xFF\xFF", mixed}},
    };
    for (const auto& r : rows) {
        socket_pair by_byte, by_block;
        auto one = opened_line(by_byte.setting(r.kind));
        auto block = opened_line(by_block.setting(r.kind));
        ASSERT_TRUE(one && block);
        for (const std::string& bytes : r.blocks) {
            uint64_t before = line_write_calls();
            send_text(*one, bytes);
            uint64_t one_writes = line_write_calls() - before;
            std::string one_out = read_available(by_byte.caller, 0);
            before = line_write_calls();
            block->send_block(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            EXPECT_EQ(line_write_calls() - before, one_writes) << r.what;
            EXPECT_EQ(read_available(by_block.caller, 0), one_out) << r.what;
        }
        one->flush();
        block->flush();
        EXPECT_EQ(read_available(by_block.caller, 0), read_available(by_byte.caller, 0)) << r.what;
    }
}

// Screens of 3 KB until the line says it is full, then a kernel turn at
// `tick`: the bytes sent. Every byte value, and no screen like another, so
// a byte lost, doubled or out of order shows.
std::string fill(platform::serial_line& line, uint32_t tick) {
    std::string sent;
    for (uint32_t screen = 0; !line.output_full() && sent.size() < (16u << 20); ++screen) {
        std::string bytes(3000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + screen * 13 + i / 256) & 0xFF);
        send_text(line, bytes);
        sent += bytes;
    }
    line.turn(tick);
    return sent;
}

// A caller who stops reading, on a socket, a pipe and a terminal: no send
// waits for them, the line fills up to its bound and says so, and once the
// caller reads again every byte arrives, in order.
TEST(linux_line, a_caller_who_does_not_read_holds_no_send_and_gets_every_byte) {
    socket_pair pair;
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const struct {
        const char* what;
        std::string setting;
        int caller;
    } rows[] = {
        {"socket", pair.setting("fd"), pair.caller},
        {"pipe", "fd:" + std::to_string(pipe_fds[1]), pipe_fds[0]},
        {"terminal", std::string("tty:") + name, master},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        alarm(60);  // a send that blocks ends the test here
        auto line = opened_line(r.setting);
        std::string sent = fill(*line, 1);
        EXPECT_TRUE(line->output_full());
        EXPECT_GE(sent.size(), 256u * 1024) << "the bound is some hundreds of KB";
        EXPECT_TRUE(line->status(0).carrier);

        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.size() < sent.size() && std::chrono::steady_clock::now() < until) {
            line->flush();
            support::read_some(r.caller, got, std::chrono::milliseconds(10));
        }
        EXPECT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "bytes lost, doubled or out of order";
        EXPECT_FALSE(line->output_full());
        line.reset();
        alarm(0);
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(slave);
    close(master);
}

// A minute of the kernel's ticks with output waiting and none of it taken
// is a lost carrier; a byte taken starts the minute again.
TEST(linux_line, a_caller_who_takes_nothing_for_a_minute_has_lost_the_carrier) {
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    uint32_t from = 100;
    fill(*line, from);
    line->turn(from + 1092);
    EXPECT_TRUE(line->status(0).carrier);

    // The caller takes what came, the door writes more before it sleeps,
    // more waits, and the minute counts from there.
    std::string got;
    support::read_ready(pair.caller, got);
    line->flush();
    from += 1092;
    fill(*line, from);
    line->turn(from + 1092);
    EXPECT_TRUE(line->status(0).carrier) << "the minute counts from the last byte taken";
    line->turn(from + 1093);
    EXPECT_FALSE(line->status(0).carrier);
    EXPECT_FALSE(line->output_full()) << "nothing waits for a caller who has gone";
}

// The session's end sends what waits as far as the caller takes it, and
// gives up soon on one who takes nothing.
TEST(linux_line, the_last_flush_gives_up_on_a_caller_who_takes_nothing) {
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    fill(*line, 1);
    alarm(60);
    auto before = std::chrono::steady_clock::now();
    line->drop_dtr(0);
    line->release(0);
    auto took = std::chrono::steady_clock::now() - before;
    alarm(0);
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_FALSE(line->status(0).carrier);
}

TEST(linux_line, carrier_lasts_until_the_last_byte_is_read_and_the_door_waits) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    write_all(fds[1], "ab");
    close(fds[1]);
    auto line = opened_line("fd:" + std::to_string(fds[0]));
    auto clock = make_clock(line.get(), nullptr);

    EXPECT_TRUE(line->status(0).carrier);
    EXPECT_EQ(drain(*line), "ab");
    EXPECT_TRUE(line->status(0).carrier) << "keys still on their way to the door";
    EXPECT_EQ(line->wait_fd(), -1) << "a closed input would wake every poll";

    clock->wait_for_input();
    EXPECT_FALSE(line->status(0).carrier);

    // Carrier checks switched off: the door keeps sleeping a tick at a time.
    uint32_t before = clock->ticks();
    clock->wait_for_input();
    EXPECT_GT(clock->ticks(), before);
    close(fds[0]);
}

TEST(linux_line, write_error_is_carrier_lost) {
    signal(SIGPIPE, SIG_IGN);
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    pair.close_caller();
    send_text(*line, "hello");
    line->flush();
    EXPECT_FALSE(line->status(0).carrier);
    send_text(*line, "more");  // dropped, not an error
    line->flush();
}

// Turns at one tick may leave the line unasked: output queued after the
// tick's first turn still leaves at the first turn of the next tick, and a
// caller lost in a write moves the turn count on, so the next kernel turn
// asks the line whatever the clock.
TEST(linux_line, output_after_a_ticks_turn_leaves_at_the_next_tick_and_a_loss_moves_the_count) {
    signal(SIGPIPE, SIG_IGN);
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    line->turn(7);
    send_text(*line, "abc");
    line->turn(8);
    EXPECT_EQ(read_available(pair.caller, 0), "abc");

    uint64_t count = platform::turn_count();
    send_text(*line, "def");
    line->flush();
    EXPECT_EQ(platform::turn_count(), count) << "a write that went moves nothing";
    pair.close_caller();
    send_text(*line, "ghi");
    line->flush();
    EXPECT_NE(platform::turn_count(), count);
    EXPECT_FALSE(line->status(0).carrier);
}

TEST(linux_line, drop_dtr_sends_what_waits_then_shuts_the_socket) {
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    send_text(*line, "bye");
    line->drop_dtr(0);
    EXPECT_EQ(read_available(pair.caller), "bye");
    char c;
    EXPECT_EQ(read(pair.caller, &c, 1), 0) << "the caller should see the end";
    EXPECT_FALSE(line->status(0).carrier);
    line->release(0);
}

TEST(linux_line, purge_discards_what_has_arrived) {
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    write_all(pair.caller, "typed during the shell");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    line->purge_input(0);
    EXPECT_EQ(drain(*line), "");
    write_all(pair.caller, "x");
    EXPECT_EQ(drain_at_least(*line, 1), "x");  // the line looks again within a few milliseconds
}

// A busy door's kernel turns look at the descriptor every few milliseconds;
// a door that slept looks at once, whatever the time since.
TEST(linux_line, looks_again_at_once_after_the_door_wakes) {
    socket_pair pair;
    auto line = opened_line(pair.setting("fd"));
    for (const char* key : {"a", "b", "c"}) {
        EXPECT_EQ(drain(*line), "");
        write_all(pair.caller, key);
        platform::linux_backend::poll_gate::woke();
        EXPECT_EQ(drain(*line), key);
    }
}

TEST(linux_line, hangup_signal_is_carrier_lost) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_handlers();
            socket_pair pair;
            auto line = opened_line(pair.setting("fd"));
            bool before = line->status(0).carrier;
            raise(SIGHUP);
            bool after = line->status(0).carrier;
            _exit(before && !after && hangup_signalled() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A local session has no carrier to lose: the host tells the kernel of the
// board's hang-up instead, and the line's own upkeep ends nothing.
TEST(linux_line, local_session_hears_of_termination_through_the_host) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_handlers();
            std::string error;
            auto line = make_line("none", error);
            auto host = make_host(nullptr, false);
            platform::services s;
            s.line = line.get();
            s.sys = host.get();
            platform::install(s);
            bool before = host->hangup_requested();
            raise(SIGTERM);
            line->turn(2);
            _exit(!before && host->hangup_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(linux_line, none_is_not_installed) {
    std::string error;
    auto line = make_line("none", error);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->open(0));
    EXPECT_FALSE(line->status(0).carrier);
    EXPECT_EQ(line->wait_fd(), -1);
}

TEST(linux_line, settings_understood_and_refused) {
    socket_pair pair;
    struct row {
        std::string setting;
        bool accepted;
        const char* message_part;
    };
    const row rows[] = {
        {"stdio", true, ""},
        {"", true, ""},
        {"none", true, ""},
        {pair.setting("fd"), true, ""},
        {pair.setting("telnet"), true, ""},
        {"serial", false, "is not stdio, fd:N"},
        {"fd:", false, "does not give a descriptor number"},
        {"fd:x1", false, "does not give a descriptor number"},
        {"fd:-1", false, "does not give a descriptor number"},
        {"telnet:987654", false, "descriptor 987654 is not open"},
        {"listen:", false, "does not give a port number"},
        {"listen:localhost:telnet", false, "does not give a port number"},
        {"listen:99999", false, "does not give a port number"},
        {"listen:no.such.host.invalid:2323", false, "cannot listen on no.such.host.invalid"},
        {"tty:", false, "does not name a device"},
        {"tty:/nonexistent/ttyS9", false, "cannot open /nonexistent/ttyS9"},
        {"tty:/dev/null", false, "/dev/null is not a terminal"},
        {"fd:3\x1b[2J", false, "\"fd:3?[2J\""},
    };
    for (const auto& r : rows) {
        std::string error;
        auto line = make_line(r.setting.c_str(), error);
        EXPECT_EQ(line != nullptr, r.accepted) << r.setting;
        if (!r.accepted) {
            EXPECT_NE(error.find(r.message_part), std::string::npos) << r.setting << ": " << error;
        }
    }
    std::string error;
    EXPECT_NE(make_line(nullptr, error), nullptr);
}

TEST(linux_line, which_settings_carry_the_caller_on_stdio) {
    const std::pair<const char*, bool> rows[] = {
        {nullptr, true},   {"", true},          {"stdio", true},    {"fd:0", true},        {"telnet:1", true},
        {"fd:5", false},   {"telnet:12", false}, {"none", false},    {"listen:2323", false}, {"tty:/dev/ttyS0", false},
        {"bogus", false},
    };
    for (const auto& [setting, stdio] : rows) EXPECT_EQ(line_uses_stdio(setting), stdio) << (setting ? setting : "null");
}

TEST(linux_line, listen_takes_the_first_client_and_speaks_telnet) {
    int port = free_port();
    int client = -1;
    std::thread caller([&] { client = connect_when_listening(port); });
    std::string error;
    auto line = make_line(("listen:127.0.0.1:" + std::to_string(port)).c_str(), error);
    caller.join();
    ASSERT_NE(line, nullptr) << error;
    ASSERT_GE(client, 0);
    ASSERT_TRUE(line->open(0));

    EXPECT_EQ(read_available(client), "\xFF\xFB\x01\xFF\xFB\x03") << "WILL ECHO, WILL SGA";
    EXPECT_EQ(connect_when_listening(port, 1), -1) << "only the first client is taken";

    write_all(client, std::string("\xFF\xFD\x01\xFF\xFD\x03q\r\0", 9));
    EXPECT_EQ(drain_at_least(*line, 2), "q\r");
    send_text(*line, "TOP TEN \xFF");
    line->flush();
    EXPECT_EQ(read_available(client), "TOP TEN \xFF\xFF") << "no answer to the agreed options";

    close(client);
    auto clock = make_clock(line.get(), nullptr);
    for (int i = 0; i < 200 && line->status(0).carrier; ++i) clock->wait_for_input();  // a hang guard of some 11 s
    EXPECT_FALSE(line->status(0).carrier);
}

TEST(linux_line, tty_sets_speed_and_raw_mode) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    auto line = opened_line(std::string("tty:") + name);
    line->set_speed(0, 0x23, 38400);

    termios mode;
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    EXPECT_EQ(cfgetospeed(&mode), B38400);
    EXPECT_EQ(cfgetispeed(&mode), B38400);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_iflag & ICRNL, 0u);
    EXPECT_EQ(mode.c_cflag & HUPCL, 0u) << "leaving without a hang-up must keep the caller";

    write_all(master, "x\r");
    EXPECT_EQ(drain_at_least(*line, 2), "x\r");
    EXPECT_TRUE(line->status(0).carrier);
    send_text(*line, "\n\r");
    line->flush();
    EXPECT_EQ(read_available(master), "\n\r");
    line.reset();
    close(slave);
    close(master);
}

// In a child process: a pseudo-terminal as standard input and output; the
// exit code has a bit for each thing that went wrong.
[[noreturn]] void stdio_raw_mode_child() {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(64);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    termios before;
    tcgetattr(STDIN_FILENO, &before);
    auto line = opened_line("stdio");
    termios raw;
    tcgetattr(STDIN_FILENO, &raw);
    int failures = 0;
    if (raw.c_lflag & (ECHO | ICANON | ISIG)) failures |= 1;
    if (raw.c_iflag & (ICRNL | IXON)) failures |= 2;
    if (raw.c_oflag & OPOST) failures |= 4;

    if (write(master, "\r", 1) != 1) failures |= 32;
    if (drain_at_least(*line, 1) != "\r") failures |= 8;  // Enter arrives as 13

    platform::run_exit_restorers();
    termios after;
    tcgetattr(STDIN_FILENO, &after);
    if (after.c_lflag != before.c_lflag || after.c_oflag != before.c_oflag) failures |= 16;
    _exit(failures);
}

TEST(linux_line, stdio_terminal_raw_while_open_and_restored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stdio_raw_mode_child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
