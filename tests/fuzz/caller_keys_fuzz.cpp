// Fuzz target: the caller's key stream. The input's bytes arrive on the
// caller's line (a chunk at each wait of the door) while the whole ranking
// door runs its menu, while the sysop chats with the caller, or while the
// runtime's line editor and page read a line. Once the bytes are used up
// the session is ended the ordinary way (Q at the menu, the sysop's Alt-C to
// leave chat, Enter in the editor); the door must then end with errorlevel 0
// and write its drop file back, the editor must keep to its buffer and its
// range of codes, and waiting at the menu the caller's screen must show what
// the sysop's does.
//
// Input: mode (menu, chat, editor), chunk size, flags (bit 0 AVATAR, else
// ANSI), then the caller's bytes; in editor mode the first three of those
// give the editor's maximum length and code range.
#include <cstdio>
#include <string>
#include <vector>

#include "app/rankscope.h"
#include "fuzz_support.h"
#include "support/avatar_replay.h"
#include "support/board_users.h"
#include "support/screen_picture.h"
#include "support/vterm_replay.h"

namespace {

enum class mode { menu, chat, editor };

constexpr char dorinfo[] =
    "RANKSCOPE TEST BOARD\r\nSAM\r\nSYSOP\r\nCOM1\r\n19200 BAUD,N,8,1\r\n0\r\nCAROL\r\nCALLER\r\nTEST TOWN\r\n1\r\n"
    "50\r\n60\r\n";

// More waits than this after the last byte: the door no longer answers.
constexpr int most_waits_after_input = 50;

struct door_stopped_answering {};

std::vector<board::user> users() {
    return {{"Sam Sysop", 4000, 9000, 9000, 9000}, {"Alice Archer", 300, 100, 10, 5}, {"Bob Baker", 200, 1500, 20, 6},
            {"Carol Caller", 200, 10, 30, 7},      {"Dave Dunn", 100, 20, 2500, 8},   {"Zed Zero", 0, 0, 0, 0},
            {"Eve Evans", 80, 30, 40, 400},        {"Frank Fox", 50, 40, 50, 9},      {"Gina Gold", 30, 50, 60, 10},
            {"Hank Hill", 20, 60, 70, 11},         {"Ivy Ives", 15, 70, 80, 12}};
}

// The caller's bytes, a chunk at each wait; then the keys that end the session.
struct caller {
    fuzz::session& s;
    mode m;
    bool avatar;
    std::string bytes;
    size_t chunk;
    size_t next = 0;
    int waits_after = 0;

    // Waiting at the menu, the title, menu and chart rows the caller was
    // sent are what the sysop's screen shows.
    void compare_screens() const {
        auto sent = avatar ? replay::avatar(s.line.sent) : replay::ansi(s.line.sent);
        auto differences = picture::visible_differences(picture::from_screen(s.screen), sent, 1, 21);
        if (differences.empty()) return;
        std::fprintf(stderr, "local screen:\n%s\ncaller's screen:\n%s\n",
                     picture::fixture_rows(picture::from_screen(s.screen), 1, 21, false).c_str(),
                     picture::fixture_rows(sent, 1, 21, false).c_str());
        for (const auto& d : differences) std::fprintf(stderr, "%s\n", d.c_str());
        FUZZ_CHECK(!"the caller's screen differs from the sysop's");
    }

    void on_wait() {
        if (next < bytes.size()) {
            s.line.feed(bytes.substr(next, chunk));
            next += chunk;
            return;
        }
        if (++waits_after > most_waits_after_input) throw door_stopped_answering{};
        if ((m == mode::menu && waits_after == 1) || (m == mode::chat && waits_after == 2)) compare_screens();
        if (m == mode::chat && waits_after == 1) {
            s.keys.press(KEY_ALT_C);  // the sysop ends chat
            return;
        }
        s.line.feed(m == mode::editor ? "\r" : "Q");
    }
};

// One od_input_str into a buffer with guard bytes behind its maximum length.
void edit_line(int max_length, uint8_t lowest, uint8_t highest) {
    constexpr char guard = '\x5A';
    std::vector<char> buffer(static_cast<size_t>(max_length) + 1 + 16, guard);
    od_input_str(buffer.data(), max_length, lowest, highest);
    std::string line(buffer.data());
    FUZZ_CHECK(line.size() <= static_cast<size_t>(max_length));
    for (unsigned char c : line) FUZZ_CHECK(c >= lowest && c <= highest);
    for (size_t i = static_cast<size_t>(max_length) + 1; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == guard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto m = static_cast<mode>(data[0] % 3);
    const size_t chunk = 1 + data[1] % 64;
    const bool avatar = (data[2] & 1) != 0;
    std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);

    fuzz::session s;
    fuzz::clear_board();
    fuzz::write_file("DORINFO1.DEF", dorinfo);
    fuzz::write_file("USERS.BBS", board::users_bbs(users()));
    s.clock.limit = s.clock.now + 1'000'000;  // the fake clock's own stop for a door that spins

    int editor_max = 0;
    uint8_t lowest = 0, highest = 0;
    if (m == mode::editor) {
        if (bytes.size() < 3) return 0;
        editor_max = static_cast<uint8_t>(bytes[0]) % 100;
        lowest = static_cast<uint8_t>(bytes[1]);
        highest = static_cast<uint8_t>(bytes[2]);
        bytes.erase(0, 3);
    }
    caller feed{s, m, avatar, bytes, chunk};
    s.clock.on_wait = [&feed] { feed.on_wait(); };

    std::string board = fuzz::board_dir();
    std::string args[] = {"rankscope", board, "-", "1"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
    std::optional<int> code;
    try {
        code = fuzz::run([&] {
            if (m == mode::editor) {
                runtime::copy_field(od_control.info_path, board.c_str());
                od_init();
                od_control.od_avatar = avatar;
                od_control.caller_ansi = !avatar;
                od_control.od_page_len = 2;
                for (int i = 0; i < 3; ++i) edit_line(editor_max, lowest, highest);
                od_page();
                od_exit(0, FALSE);
            }
            if (m == mode::chat) s.keys.press(KEY_ALT_C);  // the sysop breaks in at once
            if (avatar) {
                // Started here so the door's own od_init finds the session ready.
                runtime::copy_field(od_control.info_path, board.c_str());
                od_control.od_rbbs_node = 1;
                od_init();
                od_control.od_avatar = 1;
                od_control.caller_ansi = 0;
            }
            rankscope_main(4, argv);
        });
    } catch (const door_stopped_answering&) {
        FUZZ_CHECK(!"the door stopped answering the caller's keys");
    } catch (const fake::runaway&) {
        FUZZ_CHECK(!"the door ran on without end");
    }
    FUZZ_CHECK(code == 0);
    // Nothing the door sends contains a zero byte: the caller's own are never echoed.
    FUZZ_CHECK(s.line.sent.find('\0') == std::string::npos);
    auto written = fuzz::read_file("DORINFO1.DEF");
    FUZZ_CHECK(written && written->size() > 0);
    if (m != mode::editor) {
        const std::string last = " Returning to BBS! ";
        FUZZ_CHECK(s.line.sent.size() >= last.size() &&
                   s.line.sent.compare(s.line.sent.size() - last.size(), last.size(), last) == 0);
    }
    return 0;
}
