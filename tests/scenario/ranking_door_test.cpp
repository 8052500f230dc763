// The whole ranking door on fakes: command line and node, title and menu,
// the calls screen against the fixture pictures and against what ANSI and
// AVATAR callers receive, the menu keys, quitting, and where the user base
// is looked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/rankscope.h"
#include "platform/caller_charset.h"
#include "platform/cp437.h"
#include "support/avatar_replay.h"
#include "support/board_users.h"
#include "support/door_fixture.h"
#include "support/screen_picture.h"
#include "support/vterm_replay.h"

namespace {

// The known board: a sysop with many calls (counted as 1), a tie between
// Bob and the caller, a user with no calls, and a leader of 30 per cent.
std::vector<board::user> known_board() {
    return {
        {"Sam Sysop", 4000, 9000, 9000, 9000},
        {"Alice Archer", 300, 100, 10, 5},
        {"Bob Baker", 200, 1500, 20, 6},
        {"Carol Caller", 200, 10, 30, 7},
        {"Dave Dunn", 100, 20, 2500, 8},
        {"Zed Zero", 0, 0, 0, 0},
        {"Eve Evans", 80, 30, 40, 400},
        {"Frank Fox", 50, 40, 50, 9},
        {"Gina Gold", 30, 50, 60, 10},
        {"Hank Hill", 20, 60, 70, 11},
        {"Ivy Ives", 15, 70, 80, 12},
    };
}

// A DORINFOn.DEF for an ANSI caller at 19200 bps on COM1 with 60 minutes.
std::string dorinfo(const char* sysop_first, const char* sysop_last) {
    return std::string("RANKSCOPE TEST BOARD\r\n") + sysop_first + "\r\n" + sysop_last +
           "\r\nCOM1\r\n19200 BAUD,N,8,1\r\n0\r\nCAROL\r\nCALLER\r\nTEST TOWN\r\n1\r\n50\r\n60\r\n";
}

struct out_of_keys {};

// What the door had drawn and sent when it next waited for a key.
struct stop {
    picture::cells screen;
    std::string sent;
};

class ranking_door : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        write_file("USERS.BBS", board::users_bbs(known_board()));
    }

    // A caller session started before the door runs (so the door's own
    // od_init has nothing left to do): ANSI or AVATAR at 19200 bps.
    void remote_session(bool avatar) {
        start_session(19200, 0);
        od_control.od_avatar = avatar;
        od_control.caller_ansi = !avatar;
        std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Sam Sysop");
        std::snprintf(od_control.user_name, sizeof od_control.user_name, "Carol Caller");
    }

    // Run the door with these arguments. Each time it waits for a key the
    // screen and the bytes sent so far are kept, and the caller (or, with
    // `local`, the sysop's keyboard) sends the next key; the exit code, if it ended.
    std::optional<int> run_door(std::vector<std::string> args, const std::string& keys, bool local = false) {
        args.insert(args.begin(), "rankscope");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        size_t next = 0;
        int idle = 0;
        clock.on_wait = [&, this] {
            stops.push_back({picture::from_screen(screen), line.sent});
            // A last key Escape gets a few ticks more: a lone Escape is taken
            // only when nothing has followed it for a while.
            bool escape_last = !keys.empty() && keys.back() == '\x1B';
            if (next == keys.size() && (!escape_last || ++idle > 4)) throw out_of_keys{};
            if (next == keys.size()) return;
            std::string key(1, keys[next++]);
            if (local)
                this->keys.type(key);
            else
                line.feed(key);
        };
        try {
            return run([&] { rankscope_main(static_cast<int>(args.size()), argv.data()); });
        } catch (const out_of_keys&) {
            return std::nullopt;
        }
    }

    std::vector<stop> stops;
};

std::string rows_text(const picture::cells& screen, int first, int last) {
    std::string text;
    for (int r = first; r <= last; ++r) text += picture::chars_row(screen, r) + "\n";
    return text;
}

// The calls screen on the known board, rows 1 to 21, is the fixture picture
// in both modes, and what the caller received leaves the same picture.
TEST_F(ranking_door, the_calls_screen_is_the_fixture_picture_on_both_terminals) {
    struct mode {
        const char* name;
        bool avatar;
        picture::cells (*replay)(std::string_view);
    };
    const auto chars = picture::read_fixture("callers_screen.txt");
    const auto attrs = picture::read_fixture("callers_attributes.txt");
    ASSERT_EQ(chars.size(), 21u);
    ASSERT_EQ(attrs.size(), 21u);
    for (const mode& m : {mode{"ansi", false, replay::ansi}, mode{"avatar", true, replay::avatar}}) {
        SCOPED_TRACE(m.name);
        od_reset_runtime();
        stops.clear();
        line.sent.clear();
        remote_session(m.avatar);
        run_door({dir(), "-", "1"}, "");
        ASSERT_EQ(stops.size(), 1u);
        const auto& shown = stops[0].screen;
        for (int r = 1; r <= 21; ++r) {
            EXPECT_EQ(picture::chars_row(shown, r), chars.at(r)) << "row " << r;
            EXPECT_EQ(picture::attr_runs(shown, r), attrs.at(r)) << "row " << r;
        }
        if (HasFailure()) {
            ADD_FAILURE() << "the screen was:\n"
                          << picture::fixture_rows(shown, 1, 21, false) << picture::fixture_rows(shown, 1, 21, true);
        }
        EXPECT_EQ(picture::visible_differences(shown, m.replay(stops[0].sent), 1, 21), std::vector<std::string>{});
    }
}

platform::caller_terminal terminal_of_session() { return {od_control.caller_ansi != 0, od_control.od_avatar != 0}; }

// A caller on an ordinary UTF-8 terminal, with the line in UTF-8, sees each
// of the four screens (and the calls screen again) as the local screen shows it.
TEST_F(ranking_door, the_four_screens_on_a_utf8_terminal_are_the_local_screen) {
    platform::charset_line utf8_line(line, platform::caller_charset::utf8, terminal_of_session);
    platform::services services = platform::installed();
    services.line = &utf8_line;
    platform::install(services);
    remote_session(false);
    run_door({dir(), "-", "1"}, "1234");
    ASSERT_EQ(stops.size(), 5u);
    for (size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE("screen " + std::to_string(i));
        EXPECT_EQ(picture::visible_differences(stops[i].screen, replay::utf8_terminal(stops[i].sent), 1, 23),
                  std::vector<std::string>{});
    }
    const std::string& sent = stops.back().sent;
    EXPECT_EQ(sent.find('\x0C'), std::string::npos) << "the screen is cleared with ESC [2J";
    EXPECT_NE(sent.find("\xE2\x96\x88"), std::string::npos) << "bars as U+2588";
    int broken = 0;
    platform::cp437::utf8_decoder decoder;
    for (char c : sent)
        decoder.feed(static_cast<uint8_t>(c), [&](char32_t cp) { broken += cp == decoder.invalid; });
    EXPECT_EQ(broken, 0) << "well-formed UTF-8 throughout";
    platform::install({&line, &keys, &clock, &host, &screen, nullptr});
}

TEST_F(ranking_door, menu_keys_redraw_the_chart_and_keep_the_title) {
    struct key_case {
        char key;
        const char* total;
        const char* number_one;
    };
    const key_case cases[] = {
        {'1', "TOTAL FOR TOP TEN UPLOADERS = 1 Meg", " The NUMBER ONE top uploader is Bob Baker"},
        {'2', "TOTAL FOR TOP TEN DOWNLOADERS = 2 Meg", " The NUMBER ONE top downloader is Dave Dunn"},
        {'3', "TOTAL FOR TOP TEN MESSAGE WRITERS = 469 Messages", " The NUMBER ONE top message writer is Eve Evans"},
        {'4', "TOTAL FOR TOP TEN CALLERS = 996 CALLS", " The NUMBER ONE top caller is Alice Archer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key ") + c.key);
        od_reset_runtime();
        stops.clear();
        remote_session(false);
        run_door({dir(), "-", "1"}, std::string(1, c.key));
        ASSERT_EQ(stops.size(), 2u);
        EXPECT_EQ(rows_text(stops[1].screen, 1, 5), rows_text(stops[0].screen, 1, 5));
        EXPECT_EQ(picture::chars_row(stops[1].screen, 6).substr(5), c.total);
        EXPECT_EQ(picture::chars_row(stops[1].screen, 21).substr(3), c.number_one);
        EXPECT_EQ(picture::chars_row(stops[1].screen, 20), "") << "the notice is gone";
        if (c.key == '4') {
            EXPECT_EQ(picture::visible_differences(stops[0].screen, stops[1].screen, 1, 23), std::vector<std::string>{});
        }
    }
}

// "READING..." is on its way to the caller before the base is read: a base
// changed at the moment the notice is flushed is the base the screen ranks.
TEST_F(ranking_door, the_notice_goes_out_before_the_base_is_read) {
    remote_session(false);
    bool changed = false;
    line.on_flush = [&] {
        if (changed || !std::string_view(line.sent).ends_with("READING...")) return;
        std::vector<board::user> users = known_board();
        users[5].num_calls = 999;  // Zed Zero
        write_file("USERS.BBS", board::users_bbs(users));
        changed = true;
    };
    run_door({dir(), "-", "1"}, "");
    line.on_flush = nullptr;
    ASSERT_TRUE(changed) << "the notice was never flushed on its own";
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(picture::chars_row(stops[0].screen, 21).substr(3), " The NUMBER ONE top caller is Zed Zero");
}

TEST_F(ranking_door, other_keys_change_nothing) {
    remote_session(false);
    run_door({dir(), "-", "1"}, "x5 \r0Zq");
    ASSERT_EQ(stops.size(), 7u);
    for (size_t i = 1; i < stops.size(); ++i) {
        SCOPED_TRACE("after key " + std::to_string(i));
        EXPECT_EQ(stops[i].sent, stops[0].sent) << "nothing more was sent";
        EXPECT_EQ(picture::visible_differences(stops[0].screen, stops[i].screen, 1, 23), std::vector<std::string>{});
    }
}

// Chat and the sysop's shell leave their text on both screens; once each is
// over, the title, the menu and the ranking last shown are back on the local
// screen and on what the caller received, as they were before.
TEST_F(ranking_door, chat_and_the_shell_leave_the_whole_screen_drawn_again) {
    remote_session(false);
    host.env["COMSPEC"] = "/bin/sh";
    std::vector<std::function<void()>> steps = {
        [&] { line.feed("2"); },
        [&] { keys.press(KEY_ALT_C); },
        [&] { keys.type("hello from the sysop"); },
        [&] { line.feed("hi there\r"); },
        [&] { keys.press(KEY_ALT_C); },
        [&] { keys.press(KEY_ALT_J); },
        [&] { line.feed("q"); },
    };
    size_t next = 0;
    std::vector<stop> seen;
    clock.on_wait = [&, this] {
        seen.push_back({picture::from_screen(screen), line.sent});
        if (next == steps.size()) throw out_of_keys{};
        steps[next++]();
    };
    std::vector<std::string> args = {"rankscope", dir(), "-", "1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(run([&] { rankscope_main(4, argv.data()); }), 0);

    // The downloads screen, as drawn before chat.
    auto before = std::find_if(seen.begin(), seen.end(), [](const stop& s) {
        return picture::chars_row(s.screen, 21).find("top downloader") != std::string::npos;
    });
    ASSERT_NE(before, seen.end());
    auto during_chat = std::find_if(before, seen.end(), [](const stop& s) {
        return picture::chars_row(s.screen, 22).find("hello") != std::string::npos ||
               picture::chars_row(s.screen, 23).find("hello") != std::string::npos;
    });
    ASSERT_NE(during_chat, seen.end()) << "chat's text on the screen";
    auto after_chat = std::find_if(during_chat, seen.end(), [](const stop& s) {
        return picture::chars_row(s.screen, 1).find("RANKSCOPE") != std::string::npos;
    });
    ASSERT_NE(after_chat, seen.end());
    EXPECT_EQ(picture::visible_differences(before->screen, after_chat->screen, 1, 23), std::vector<std::string>{});
    auto caller_before = replay::ansi(before->sent);
    EXPECT_EQ(picture::visible_differences(caller_before, replay::ansi(after_chat->sent), 1, 23),
              std::vector<std::string>{});
    const stop& after_shell = seen.back();  // where "q" came
    EXPECT_EQ(host.shell_commands, std::vector<std::string>{"/bin/sh"});
    EXPECT_NE(after_shell.sent.find("Thanks for waiting"), std::string::npos);
    EXPECT_EQ(picture::visible_differences(before->screen, after_shell.screen, 1, 23), std::vector<std::string>{});
    EXPECT_EQ(picture::visible_differences(caller_before, replay::ansi(after_shell.sent), 1, 23),
              std::vector<std::string>{});
}

// Quitting shows " Returning to BBS! " behind the number-one line and
// returns to the BBS with errorlevel 0, the line kept up; from the caller or
// from the sysop's keyboard alike.
TEST_F(ranking_door, q_and_escape_return_to_the_bbs_with_errorlevel_0) {
    struct quit_case {
        const char* key;
        bool local;
    };
    for (auto [key, local] : {quit_case{"q", false}, quit_case{"Q", false}, quit_case{"\x1B", false},
                              quit_case{"q", true}, quit_case{"\x1B", true}}) {
        SCOPED_TRACE(std::string(local ? "local " : "caller ") + (key[0] == 0x1B ? "Esc" : key));
        od_reset_runtime();
        line.sent.clear();
        line.log.clear();
        remote_session(false);
        EXPECT_EQ(run_door({dir(), "-", "1"}, key, local), 0);
        auto calls = line.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "dtr 0"), 0) << "no hang-up";
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "release 0"), 1);
        auto seen = replay::ansi(line.sent);
        EXPECT_EQ(picture::chars_row(seen, 21),
                  "    The NUMBER ONE top caller is Alice Archer  Returning to BBS!");
        EXPECT_EQ(seen.at(50, 21).attr, 0x4F);
    }
}

// The node is the whole third argument, or the second when the board left
// out the unused one; it picks the drop file and ends the sysop line. Node
// 12 has no DORINFOC.DEF here and reads DORINFO1.DEF, never DORINFO2.DEF.
TEST_F(ranking_door, the_node_argument_picks_the_drop_file) {
    struct node_case {
        std::vector<std::string> args;
        const char* node;
        int rbbs_node;
        const char* sysop;
        const char* leader;  // the sysop's own record counts 1
    };
    const node_case cases[] = {
        {{"-", "7"}, "7", 7, "Nora Seven", "1 - Sam Sysop"},
        {{"anything else", "7"}, "7", 7, "Nora Seven", "1 - Sam Sysop"},
        {{"7"}, "7", 7, "Nora Seven", "1 - Sam Sysop"},
        {{"-", "007"}, "7", 7, "Nora Seven", "1 - Sam Sysop"},
        {{"-", "1"}, "1", 1, "Sam Sysop", "1 - Alice Archer"},
        {{"-", "12"}, "12", 12, "Sam Sysop", "1 - Alice Archer"},
        {{"-", "20"}, "20", 20, "Sam Sysop", "1 - Alice Archer"},
        {{"-", "65535"}, "65535", 65535, "Sam Sysop", "1 - Alice Archer"},
        {{"-"}, "1", 1, "Sam Sysop", "1 - Alice Archer"},
        {{}, "1", 1, "Sam Sysop", "1 - Alice Archer"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {dir()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE("node arguments " + testing::PrintToString(c.args));
        od_reset_runtime();
        stops.clear();
        write_file("DORINFO1.DEF", dorinfo("SAM", "SYSOP"));
        write_file("DORINFO2.DEF", dorinfo("TWO", "SYSOP"));
        write_file("DORINFO7.DEF", dorinfo("NORA", "SEVEN"));
        EXPECT_EQ(run_door(args, "q"), 0);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(std::string(node), c.node);
        EXPECT_EQ(od_control.od_rbbs_node, c.rbbs_node);
        EXPECT_EQ(picture::chars_row(stops[0].screen, 2),
                  std::string(" SysOp: ") + c.sysop + "     Node: " + c.node);
        EXPECT_EQ(picture::chars_row(stops[0].screen, 9).substr(48, std::string(c.leader).size()), c.leader);
        EXPECT_EQ(*read_file("DORINFO2.DEF"), dorinfo("TWO", "SYSOP")) << "another node's file";
    }
}

// A node argument that is no node number ends the door before the session
// starts, saying what it got; no drop file is read or written.
TEST_F(ranking_door, a_node_argument_that_is_no_node_is_refused) {
    for (const char* bad : {"0", "00", "x", "5x", "-5", "+5", " 5", "", "65536", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("node \"") + bad + "\"");
        od_reset_runtime();
        stops.clear();
        host.lines.clear();
        write_file("DORINFO1.DEF", dorinfo("SAM", "SYSOP"));
        EXPECT_EQ(run_door({dir(), "-", bad}, "q"), 0);
        EXPECT_TRUE(stops.empty());
        ASSERT_FALSE(host.lines.empty());
        EXPECT_EQ(host.lines.back(), std::string("Critical Error [RANKSCOPE]: the node argument \"") + bad +
                                         "\" is not a node number from 1 to 65535\n");
        EXPECT_FALSE(session_started());
        EXPECT_EQ(*read_file("DORINFO1.DEF"), dorinfo("SAM", "SYSOP"));
    }
}

// CONFIG.RA (read from the drop file's directory) names the user base's
// directory; without it the first argument does. A directory longer than
// msg_path holds is refused, never cut into another one; so is a first
// argument longer than the drop-file directory holds (below).
TEST_F(ranking_door, the_user_base_directory) {
    namespace fs = std::filesystem;
    std::string fits = dir() + "/" + std::string(58 - dir().size() - 1, 'm');  // 58 characters
    ASSERT_EQ(fits.size(), 58u);
    fs::create_directories(fits + "/x");
    std::FILE* f = std::fopen((fits + "/USERS.BBS").c_str(), "wb");
    std::string other = board::users_bbs({{"Olga Other", 5}});
    std::fwrite(other.data(), 1, other.size(), f);
    std::fclose(f);

    auto config_ra = [](const std::string& msg_base_path) {
        std::string record(3186, '\0');
        record[995] = static_cast<char>(msg_base_path.size());
        record.replace(996, msg_base_path.size(), msg_base_path);
        return record;
    };
    struct path_case {
        const char* name;
        std::string first_argument;
        std::optional<std::string> msg_base_path;  // CONFIG.RA beside the drop file
        const char* leader;                        // "": refused at start-up
    };
    const path_case cases[] = {
        {"first argument", dir(), std::nullopt, "1 - Alice Archer"},
        {"CONFIG.RA", dir(), fits, "1 - Olga Other"},
        {"CONFIG.RA too long", dir(), fits + "/x", ""},
        {"first argument of 58", fits, std::nullopt, "1 - Olga Other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        od_reset_runtime();
        stops.clear();
        for (const std::string& d : {dir(), fits, fits + "/x"}) {
            fs::remove(d + "/CONFIG.RA");
            fs::remove(d + "/DORINFO1.DEF");
        }
        // The drop file sits where the first argument points (its first 59 characters).
        std::string drop_dir = c.first_argument.substr(0, 59);
        std::FILE* drop = std::fopen((drop_dir + "/DORINFO1.DEF").c_str(), "wb");
        ASSERT_NE(drop, nullptr);
        std::string text = dorinfo("SAM", "SYSOP");
        std::fwrite(text.data(), 1, text.size(), drop);
        std::fclose(drop);
        if (c.msg_base_path) {
            std::string record = config_ra(*c.msg_base_path);
            std::FILE* cf = std::fopen((drop_dir + "/CONFIG.RA").c_str(), "wb");
            std::fwrite(record.data(), 1, record.size(), cf);
            std::fclose(cf);
        }
        host.lines.clear();
        EXPECT_EQ(run_door({c.first_argument, "-", "1"}, "q"), 0);
        if (std::string(c.leader).empty()) {
            // Cut, it would be another directory; the sysop is told, the caller shown no empty charts.
            EXPECT_TRUE(stops.empty());
            ASSERT_FALSE(host.lines.empty());
            EXPECT_EQ(host.lines.back(), "Critical Error [RANKSCOPE]: the user base directory CONFIG.RA names is "
                                         "longer than the 58 characters RA 1.1x takes\n");
            continue;
        }
        ASSERT_EQ(stops.size(), 1u);
        const auto& shown = stops[0].screen;
        std::string first = picture::chars_row(shown, 9);
        EXPECT_EQ(first.size() > 48 ? first.substr(48, std::string(c.leader).size()) : "", c.leader);
    }
}

// A drop-file directory too long to hold is refused at start-up: cut, it
// would name another node's directory (node12 read as node1) whose drop
// file would be read and written back.
TEST_F(ranking_door, a_drop_file_directory_too_long_is_refused_not_cut) {
    namespace fs = std::filesystem;
    std::string node1 = dir() + "/" + std::string(59 - dir().size() - 1, 'n');  // 59 characters
    ASSERT_EQ(node1.size(), 59u);
    std::string node12 = node1 + "2";
    for (const std::string& d : {node1, node12}) {
        fs::create_directories(d);
        std::ofstream(d + "/DORINFO1.DEF", std::ios::binary) << dorinfo("SAM", "SYSOP");
    }
    auto before = read_file(node1.substr(dir().size() + 1) + "/DORINFO1.DEF");
    EXPECT_EQ(run_door({node12, "-", "1"}, "q"), 0);
    EXPECT_TRUE(stops.empty()) << "no session ran";
    ASSERT_FALSE(host.lines.empty());
    EXPECT_EQ(host.lines.back(), "Critical Error [RANKSCOPE]: the drop-file directory \"" + node12 +
                                     "\" is longer than 59 characters\n");
    EXPECT_EQ(read_file(node1.substr(dir().size() + 1) + "/DORINFO1.DEF"), before);
}

// The inactivity limit the sysop set (`inactivity`, DOOR_INACTIVITY): a
// caller who types nothing is put off after that many seconds, with the
// warning five seconds before, instead of after 200; a value the kernel
// cannot hold is refused before the session starts.
TEST_F(ranking_door, the_inactivity_limit_is_the_sysops_setting) {
    struct limit_case {
        const char* value;
        uint32_t seconds;
    };
    for (auto [value, seconds] : {limit_case{"30", 30}, limit_case{"", 200}, limit_case{"1820", 1820}}) {
        SCOPED_TRACE(value);
        od_reset_runtime();
        line.sent.clear();
        remote_session(false);
        ::setenv("DOOR_INACTIVITY", value, 1);
        clock.step = 9;  // half a second a wait
        uint32_t started = clock.now;
        EXPECT_EQ(run_door({dir(), "-", "1"}, ""), std::nullopt) << "the door waits for a key";
        // No keys: the clock runs on until the kernel ends the session.
        clock.on_wait = nullptr;
        std::optional<int> code = run([&] {
            for (;;) od_get_key(TRUE);
        });
        ::unsetenv("DOOR_INACTIVITY");
        EXPECT_EQ(code, 4);
        uint32_t idle = clock.now - started;
        EXPECT_GE(idle, seconds * 18) << "not before the limit";
        EXPECT_LE(idle, seconds * 18 + 36) << "within two seconds after it";
        EXPECT_NE(line.sent.find("Inactivity timeout in 5 seconds..."), std::string::npos);
    }
    for (const char* bad : {"9", "1821", "abc", "60s", "-5"}) {
        SCOPED_TRACE(bad);
        od_reset_runtime();
        remote_session(false);
        ::setenv("DOOR_INACTIVITY", bad, 1);
        EXPECT_EQ(run_door({dir(), "-", "1"}, "q"), 0);
        ::unsetenv("DOOR_INACTIVITY");
        std::string said;
        for (const auto& l : host.lines) said += l;
        EXPECT_NE(said.find(std::string("Critical Error [RANKSCOPE]: DOOR_INACTIVITY \"") + bad +
                            "\" is not a number of seconds from 10 to 1820"),
                  std::string::npos)
            << said;
        host.lines.clear();
    }
}

}  // namespace
