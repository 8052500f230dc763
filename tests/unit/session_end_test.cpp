// od_exit: the application's hook first, the line flushed, hung up when asked
// and released (never touched in a local session), the local screen tidied,
// and the errorlevel as exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace {

// The fake line, with flushes in its call log so their order shows.
class flush_logging_line : public fake::line {
public:
    using fake::line::line;
    void flush() override { log.push_back("flush"); }
    // The callback runs before the base class handles the call, so what it reads is the state just
    // before DTR falls, after the steps od_exit took earlier.
    void drop_dtr(int8_t port) override {
        if (on_hang_up) on_hang_up();
        fake::line::drop_dtr(port);
    }
    std::function<void()> on_hang_up;  // runs as DTR is dropped
};

// What the hook saw at the moment it ran. It is kept at file level because od_before_exit takes no
// arguments and so cannot be given the fixture.
struct hook_view {
    int calls = 0;
    size_t line_calls = 0;
    std::string row24;
};
hook_view hook;
fake::line* hook_line = nullptr;
platform::screen* hook_screen = nullptr;

void record_before_exit() {
    ++hook.calls;
    hook.line_calls = hook_line->log.size();
    hook.row24 = hook_screen->row_text(24);
}

class session_end : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        // The platform is installed again with `logged` in place of the fixture's own line, so
        // tests here look at `logged` for driver calls. `hook` outlives a test and is emptied for
        // the next one.
        platform::install({&logged, &keys, &clock, &host, &screen, nullptr});
        hook = {};
        hook_line = &logged;
        hook_screen = &screen;
    }
    void start_remote() {
        start_session(2400, 1);
        logged.log.clear();
    }
    flush_logging_line logged{&clock};
};

TEST_F(session_end, each_errorlevel_in_a_remote_session) {
    // The DTR drop follows term_call: the cases that pass 1 have it between flush and release, so
    // waiting bytes go out before the line falls, and the port is released in either case.
    const struct {
        int16_t errorlevel;
        uint8_t term_call;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0, {"flush", "release 1"}},          // the caller quits
        {1, 0, {"flush", "release 1"}},          // carrier lost
        {2, 1, {"flush", "dtr 1", "release 1"}}, // hang-up or lock-out
        {3, 0, {"flush", "release 1"}},          // time used up
        {4, 1, {"flush", "dtr 1", "release 1"}}, // inactivity
        {5, 0, {"flush", "release 1"}},          // dropped back to the BBS
    };
    for (const auto& c : cases) {
        od_reset_runtime();
        start_remote();
        auto code = run([&] { od_exit(c.errorlevel, c.term_call); });
        EXPECT_EQ(code, c.errorlevel);
        EXPECT_EQ(logged.log, c.calls) << "errorlevel " << c.errorlevel;
    }
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(session_end, local_session_makes_no_driver_call) {
    logged.present = false;
    start_session(0, 1);
    auto code = run([] { od_exit(2, TRUE); });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(logged.total_calls, 0);
    // The overridden flush writes to the log alone, so the empty log is what proves that no flush
    // was made either.
    EXPECT_TRUE(logged.log.empty());
}

TEST_F(session_end, before_exit_runs_first_with_the_session_live) {
    od_control.od_before_exit = record_before_exit;
    start_remote();
    auto code = run([] { od_exit(4, TRUE); });
    EXPECT_EQ(code, 4);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(hook.line_calls, 0u) << "the hook runs before the line is touched";
    EXPECT_NE(hook.row24.find("[Line: 1]"), std::string::npos) << "and before the screen is cleared";
}

TEST_F(session_end, output_from_the_hook_starts_no_second_exit) {
    od_control.od_before_exit = [] { od_disp_str("Goodbye\n\r"); };
    start_remote();
    // Output normally gives the kernel a turn, which would see the lost carrier and exit with 1
    // from inside the exit with 0. The unchanged counter and the single entry in host.exits show
    // that this does not happen, while the text still goes out.
    logged.carrier = false;  // a kernel turn would end the session with errorlevel 1
    const uint32_t turns = kernel_turns();
    auto code = run([] { od_exit(0, FALSE); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(kernel_turns(), turns);
    EXPECT_EQ(host.exits, (std::vector<int>{0}));
    EXPECT_EQ(logged.log, (std::vector<std::string>{"flush", "release 1"}));
    EXPECT_NE(logged.sent.find("Goodbye"), std::string::npos);
}

TEST_F(session_end, screen_cleared_back_to_whole_window_in_colour_7) {
    start_session();
    screen.textattr(0x1E);
    screen.cputs("last screen");
    ASSERT_TRUE(run([] { od_exit(0, FALSE); }).has_value());
    // All 25 rows are checked although the session's window ends at row 23: the window has to be
    // widened before the clear, or the status rows would remain.
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
        EXPECT_EQ(screen.row_attrs(r), std::string(80, '\x07')) << "row " << r;
    }
    platform::text_info info{};
    screen.gettextinfo(&info);
    EXPECT_EQ(info.wintop, 1);
    EXPECT_EQ(info.winbottom, 25);
    EXPECT_EQ(info.winleft, 1);
    EXPECT_EQ(info.winright, 80);
    EXPECT_EQ(screen.attribute(), 0x07);
}

TEST_F(session_end, without_clear_on_exit_the_last_screen_stays) {
    start_session();
    // This must come after start_session, because od_init sets the flag to 1. The window and the
    // colour are restored all the same; only the clear is left out.
    od_control.od_clear_on_exit = 0;
    screen.cputs("last screen");
    ASSERT_TRUE(run([] { od_exit(0, FALSE); }).has_value());
    EXPECT_EQ(row(1).substr(0, 11), "last screen");
    EXPECT_NE(row(24).find("[Line: 1]"), std::string::npos);
    platform::text_info info{};
    screen.gettextinfo(&info);
    EXPECT_EQ(info.winbottom, 25);
    EXPECT_EQ(screen.attribute(), 0x07);
}

TEST_F(session_end, a_session_never_started_touches_no_line) {
    od_control.baud = 2400;
    od_control.port = 1;
    od_control.od_before_exit = record_before_exit;
    auto code = run([] { od_exit(3, TRUE); });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(logged.total_calls, 0);
}

// A session from DORINFO1.DEF and a full EXITINFO.BBS in the board directory.
class session_end_board : public session_end {
protected:
    void SetUp() override {
        session_end::SetUp();
        write_file("DORINFO1.DEF",
                   "Rankscope Test BBS\r\nJohn\r\nSmith\r\nCOM2\r\n2400 BAUD,N,8,1\r\n 0\r\nAnn\r\nJones\r\n"
                   "Leeds\r\n1\r\n100\r\n45\r\n");
        // The record is binary, with 16-bit numbers low byte first: 2400 is 0960h, so 60h goes to
        // offset 0 and 09h to offset 1.
        exitinfo_bytes.assign(476 + 1017, '\0');
        exitinfo_bytes[0] = static_cast<char>(2400 & 0xFF);
        exitinfo_bytes[1] = static_cast<char>(2400 >> 8);
        put_string(241, "Ann Jones");  // user_name
        put_string(277, "Leeds");      // user_location
        exitinfo_bytes[360] = 8;       // user_attribute: ANSI
        exitinfo_bytes[373] = 100;     // user_security
        exitinfo_bytes[435] = 45;      // caller_timelimit
        write_file("EXITINFO.BBS", exitinfo_bytes);
        runtime::copy_field(od_control.info_path, dir().c_str());
        od_control.od_rbbs_node = 1;
    }
    // A string field is a length byte followed by the text, with no terminator: "Ann Jones" puts 9
    // at offset 241 and the letters at 242 to 250. Replacing as many bytes as are written keeps
    // the record's size.
    void put_string(size_t offset, const std::string& text) {
        exitinfo_bytes[offset] = static_cast<char>(text.size());
        exitinfo_bytes.replace(offset + 1, text.size(), text);
    }
    std::string exitinfo_bytes;
};

int minutes_left_at_exit = 0;

TEST_F(session_end_board, init_draw_exit_writes_both_files_before_the_line_drops) {
    // The hook changes the time from 45 to 7, so finding 7 in both files proves that they are
    // written after it ran. The value travels through a global because a lambda with captures does
    // not convert to a plain function pointer.
    od_control.od_before_exit = [] { od_control.caller_timelimit = static_cast<int16_t>(minutes_left_at_exit); };
    minutes_left_at_exit = 7;
    // These stay empty unless DTR is dropped, so the has_value checks also catch a missing
    // hang-up.
    std::optional<std::string> dorinfo_at_hang_up, exitinfo_at_hang_up;
    logged.on_hang_up = [&] {
        dorinfo_at_hang_up = read_file("DORINFO1.DEF");
        exitinfo_at_hang_up = read_file("EXITINFO.BBS");
    };
    auto code = run([] {
        od_init();
        od_clr_scr();
        od_set_cursor(3, 10);
        od_disp_str("TOP TEN CALLERS\n\r");
        od_exit(2, TRUE);
    });
    ASSERT_EQ(code, 2);
    EXPECT_EQ(logged.calls(), (std::vector<std::string>{"open 1", "speed 1 A3 2400", "flush", "dtr 1", "release 1"}));
    EXPECT_NE(logged.sent.find("TOP TEN CALLERS"), std::string::npos);

    // Only the time left changed: the other lines go back as they came.
    const std::string dorinfo_written =
        "Rankscope Test BBS\r\nJohn\r\nSmith\r\nCOM2\r\n2400 BAUD,N,8,1\r\n 0\r\nAnn\r\nJones\r\nLeeds\r\n1\r\n100\r\n7\r\n";
    ASSERT_TRUE(dorinfo_at_hang_up.has_value());
    EXPECT_EQ(*dorinfo_at_hang_up, dorinfo_written);
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo_written);

    // EXITINFO.BBS went first: it carries the name as the session held it,
    // before the DORINFO1.DEF writer turned it to upper case.
    ASSERT_TRUE(exitinfo_at_hang_up.has_value());
    const std::string& exitinfo_written = *exitinfo_at_hang_up;
    ASSERT_EQ(exitinfo_written.size(), 476u + 1017u);
    // The literal is split because a hex escape takes in all the hex digits that follow, and the A
    // of Ann would be read as part of it.
    EXPECT_EQ(exitinfo_written.substr(241, 10), "\x09" "Ann Jones");
    EXPECT_EQ(exitinfo_written[435], 7);
    EXPECT_EQ(exitinfo_written[436], 0);
}

TEST_F(session_end_board, drop_back_to_the_bbs_keeps_the_line_up) {
    auto code = run([] {
        od_init();
        od_exit(5, FALSE);
    });
    ASSERT_EQ(code, 5);
    EXPECT_EQ(logged.calls(), (std::vector<std::string>{"open 1", "speed 1 A3 2400", "flush", "release 1"}));
    EXPECT_NE(read_file("DORINFO1.DEF")->find("\r\n100\r\n45\r\n"), std::string::npos);
}

TEST_F(session_end_board, start_up_failure_writes_nothing_back) {
    // The drop files are read before the driver fails to open, so the session already holds their
    // values; it must still end with 0 without running the hook or writing them back.
    logged.present = false;
    od_control.od_before_exit = record_before_exit;
    EXPECT_EQ(run([] { od_init(); }), 0);
    EXPECT_EQ(hook.calls, 0);
    EXPECT_NE(read_file("DORINFO1.DEF")->find("John\r\nSmith"), std::string::npos);
    EXPECT_EQ(read_file("EXITINFO.BBS"), exitinfo_bytes);
}

// A door that gives up before od_init (bad arguments, say) on no platform
// at all still ends with its errorlevel, and its hook still runs.
void exit_before_any_platform_child() {
    // An empty platform leaves its members null, so od_exit has to reach the end without a line, a
    // screen or a host. The hook writes to stderr because EXPECT_EXIT matches its pattern there.
    platform::install({});
    od_reset_runtime();
    od_control.od_before_exit = [] { std::fputs("hook ran", stderr); };
    od_exit(3, FALSE);
}

TEST(od_exit_before_start, ends_with_the_errorlevel_on_no_platform) {
    EXPECT_EXIT(exit_before_any_platform_child(), ::testing::ExitedWithCode(3), "hook ran");
}

}  // namespace
