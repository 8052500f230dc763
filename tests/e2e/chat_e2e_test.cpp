// The sysop's chat through the built door: the sysop at the door's own
// terminal (a pseudo-terminal, read back through libvterm), the caller on a
// listen: telnet port, each in the character set of their terminal. What one
// side types, accented letters and pastes of a few KB included, reaches the
// other side whole.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/fd_reader.h"
#include "support/free_port.h"
#include "support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

class chat_e2e : public ::testing::Test {
protected:
    // The sample board made remote (COM1 at 38400), the door started on a
    // pty that is its sysop's terminal, and the caller connected.
    void start(const std::string& charset) {
        char pattern[] = "/tmp/rankscope-chat-e2e-XXXXXX";
        board_ = mkdtemp(pattern);
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board_ + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string drop = read_file(board_ + "/DORINFO1.DEF");
        for (auto [from, to] : {std::pair<std::string, std::string>{"\r\nCOM0\r\n", "\r\nCOM1\r\n"},
                                {"\r\n0 BAUD,N,8,1\r\n", "\r\n38400 BAUD,N,8,1\r\n"}}) {
            auto at = drop.find(from);
            ASSERT_NE(at, std::string::npos);
            drop.replace(at, from.size(), to);
        }
        std::ofstream(board_ + "/DORINFO1.DEF", std::ios::binary) << drop;

        int port = free_port();
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(board_.c_str()) != 0) _exit(120);
            for (const char* name : {"DOOR_LINE", "DOOR_LOCAL", "DOOR_MONITOR", "DOOR_CHARSET", "COMSPEC", "RANKSCOPE_INI"})
                unsetenv(name);
            setenv("DOOR_LINE", ("listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
            setenv("DOOR_MONITOR", "none", 1);
            setenv("DOOR_CHARSET", charset.c_str(), 1);
            execl(RANKSCOPE_BINARY, "rankscope", ".", "-", "1", static_cast<char*>(nullptr));
            _exit(121);
        }
        caller_ = connect_when_listening(port);
        ASSERT_GE(caller_, 0);
        ASSERT_TRUE(caller_gets("NUMBER ONE top caller"));
        ASSERT_TRUE(sysop_sees([&] { return row(25).find(U"[F9]=Help") != std::u32string::npos; }));
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (caller_ >= 0) close(caller_);
        if (master_ >= 0) close(master_);
        if (!board_.empty()) std::filesystem::remove_all(board_);
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Reads both sides until `done` holds; false after 20 s.
    bool both_until(const std::function<bool()>& done) {
        auto end = steady::now() + 20s;
        while (!done()) {
            if (steady::now() > end) return false;
            pollfd p[2] = {{master_, POLLIN, 0}, {caller_, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            std::string got;
            if (p[0].revents & POLLIN) {
                support::read_into(master_, got);
                sysop_.feed(got);
            }
            if (p[1].revents & POLLIN) support::read_into(caller_, received_);
        }
        return true;
    }
    bool caller_gets(const std::string& needle, size_t from = 0) {
        return both_until([&] { return received_.find(needle, from) != std::string::npos; });
    }
    bool sysop_sees(const std::function<bool()>& done) { return both_until(done); }
    bool sysop_sees(const std::u32string& text) {
        return sysop_sees([&] {
            for (int r = 1; r <= 23; ++r)
                if (row(r).find(text) != std::u32string::npos) return true;
            return false;
        });
    }

    // A row of the sysop's terminal, as the characters shown.
    std::u32string row(int r) const {
        std::u32string out;
        for (int c = 1; c <= 80; ++c) out += sysop_.ch(c, r);
        return out;
    }

    void caller_types(const std::string& bytes) {
        ASSERT_EQ(send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void sysop_types(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The sysop's Alt-C, and the caller told of it.
    void begin_chat() {
        size_t before = received_.size();
        sysop_types("\x1b" "c");
        ASSERT_TRUE(caller_gets("Sysop breaking in for chat...\n\r\n\r", before));
    }

    std::string board_;
    pid_t pid_ = -1;
    int master_ = -1;
    int caller_ = -1;
    std::string received_;  // everything the caller got
    replay::vterm_screen sysop_{80, 25};
};

struct terminal {
    const char* charset;
    std::string text;   // what the caller's terminal sends, and gets back, for "café über Ça"
    std::string reply;  // and for "Ça va? été"
};
void PrintTo(const terminal& t, std::ostream* os) { *os << t.charset; }

class chat_e2e_charset : public chat_e2e, public ::testing::WithParamInterface<terminal> {};

// Accented letters from each side, each terminal in its character set.
TEST_P(chat_e2e_charset, accented_letters_reach_both_sides) {
    const terminal& t = GetParam();
    start(t.charset);
    begin_chat();
    size_t before = received_.size();
    caller_types(t.text + "\r");
    EXPECT_TRUE(caller_gets(t.text + "\n\r", before)) << "the caller's own echo";
    EXPECT_TRUE(sysop_sees(U"caf\u00E9 \u00FCber \u00C7a")) << "on the sysop's screen";

    before = received_.size();
    sysop_types("\xC3\x87" "a va? \xC3\xA9t\xC3\xA9\r");  // from the sysop's UTF-8 terminal
    EXPECT_TRUE(caller_gets(t.reply + "\n\r", before));
    EXPECT_TRUE(sysop_sees(U"\u00C7a va? \u00E9t\u00E9"));
}

INSTANTIATE_TEST_SUITE_P(terminals, chat_e2e_charset,
                         ::testing::Values(terminal{"cp437", "caf\x82 \x81" "ber \x80" "a", "\x80" "a va? \x82t\x82"},
                                           terminal{"utf8", "caf\xC3\xA9 \xC3\xBC" "ber \xC3\x87" "a",
                                                    "\xC3\x87" "a va? \xC3\xA9t\xC3\xA9"}),
                         [](const auto& info) { return std::string(info.param.charset); });

// 2 KB pasted at once, by the caller and at the sysop's terminal: every
// word arrives, in order (wrapping at the line's end shows a word again).
TEST_F(chat_e2e, a_paste_of_2_kb_arrives_whole) {
    std::string paste;
    std::vector<std::string> words;
    for (int i = 0; paste.size() < 2048; ++i) {
        words.push_back("w" + std::to_string(i) + "x");
        paste += words.back() + (i % 9 == 8 ? "\r" : " ");
    }
    auto all_words_after = [&](size_t from) {
        size_t at = from;
        for (const auto& w : words) {
            at = received_.find(w, at);
            if (at == std::string::npos) return false;
            at += w.size();
        }
        return true;
    };
    start("cp437");
    begin_chat();
    for (bool sysop : {false, true}) {
        SCOPED_TRACE(sysop ? "the sysop's paste" : "the caller's paste");
        size_t before = received_.size();
        if (sysop)
            sysop_types(paste);
        else
            caller_types(paste);
        EXPECT_TRUE(both_until([&] { return all_words_after(before); }))
            << received_.size() - before << " bytes came back for " << paste.size();
        EXPECT_TRUE(sysop_sees(std::u32string(words.back().begin(), words.back().end())))
            << "the last word on the sysop's screen";
    }
}

}  // namespace
