// od_init: the defaults around the drop file, the timers and the local screen,
// running once, starting from the first output call, and opening the line at
// the caller's speed or ending with the start-up messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace {

// A global with a plain function, since od_before_exit takes no arguments; SetUp sets the count
// back to 0.
int before_exit_calls = 0;
void count_before_exit() { ++before_exit_calls; }
void no_callback() {}

// DORINFO1.DEF as a board writes it, with the speed line given.
std::string dorinfo(const std::string& speed, const std::string& graphics = "1") {
    return "RANKSCOPE TEST BBS\r\nJOHN\r\nSMITH\r\nCOM2\r\n" + speed +
           "\r\n 0\r\nANN\r\nJONES\r\nLEEDS\r\n" + graphics + "\r\n100\r\n45\r\n";
}

// Low byte first, as the record stores 16-bit numbers: 2400 is 0960h and becomes 60h, 09h. It
// overwrites in place, so the record must already reach offset + 1.
void put_u16(std::string& record, size_t offset, uint16_t value) {
    record[offset] = static_cast<char>(value & 0xFF);
    record[offset + 1] = static_cast<char>(value >> 8);
}

const char* const fossil_missing = "Critical Error [RANKSCOPE]: Fossil driver not installed.\n";
const char* const invalid_baud = "Critical Error [RANKSCOPE]: Invalid Baud rate\n";

class session_start : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        before_exit_calls = 0;
    }
};

// od_init sets its defaults over what the application put there before it
// (an application changes them after od_init); od_before_exit alone is the
// application's from the start.
TEST_F(session_start, defaults_override_what_the_application_set_before) {
    // The fields get values other than their defaults, so that one left alone by od_init would
    // show, for example an inactivity limit of 5 where 200 is expected.
    od_control.od_status_on = 0;
    od_control.od_inactivity = 5;
    od_control.od_before_chat = nullptr;
    od_control.od_cbefore_shell = no_callback;
    od_control.od_num_keys = 3;
    od_control.od_hot_key[0] = 0x1F00;
    od_control.od_last_hot = 0x1F00;
    od_control.caller_ansi = 1;
    od_control.od_user_keyboard_on = 0;
    od_control.key_hangup = 0x1234;
    od_control.od_before_exit = count_before_exit;
    start_session();

    EXPECT_EQ(od_control.od_status_on, 1);
    EXPECT_EQ(od_control.od_inactivity, 200);
    EXPECT_STREQ(od_control.od_before_chat, "\n\rSysop breaking in for chat...\n\r\n\r");
    EXPECT_EQ(od_control.od_cbefore_shell, nullptr);
    EXPECT_EQ(od_control.od_num_keys, 0);  // hot keys set before od_init are dropped
    EXPECT_EQ(od_control.od_last_hot, 0);
    EXPECT_EQ(od_control.caller_ansi, 0);
    EXPECT_EQ(od_control.od_user_keyboard_on, 1);
    EXPECT_EQ(od_control.key_hangup, KEY_ALT_H);
    EXPECT_EQ(od_control.od_before_exit, count_before_exit);  // survives
    EXPECT_EQ(before_exit_calls, 0);
}

// The defaults no other test sees at work (the sysop keys, the inactivity
// limit and the shell's and chat's texts are pinned where they act).
TEST_F(session_start, defaults_of_the_control_block) {
    start_session();
    // Each row holds the name, the value found and the value expected. Widening to int lets fields
    // of different types share one table, and the name is printed because the values alone would
    // not tell which field is wrong.
    const std::pair<const char*, std::pair<int, int>> numbers[] = {
        {"od_pagestartmin", {od_control.od_pagestartmin, 480}},
        {"od_pageendmin", {od_control.od_pageendmin, 1320}},
        {"od_okaytopage", {od_control.od_okaytopage, 1}},
        {"od_clear_on_exit", {od_control.od_clear_on_exit, 1}},
        {"od_chat_color1", {od_control.od_chat_color1, 12}},
        {"od_chat_color2", {od_control.od_chat_color2, 15}},
        {"od_page_len", {od_control.od_page_len, 15}},
        {"user_screen_length", {od_control.user_screen_length, 23}},
        {"user_attribute", {od_control.user_attribute, 6}},
        {"caller_wantchat", {od_control.caller_wantchat, 0}},
        {"ra_sysop_next", {od_control.ra_sysop_next, 0}},
        {"od_avatar", {od_control.od_avatar, 0}},
        {"od_list_title_col", {od_control.od_list_title_col, 15}},
        {"od_list_name_col", {od_control.od_list_name_col, 14}},
        {"od_list_size_col", {od_control.od_list_size_col, 13}},
        {"od_list_comment_col", {od_control.od_list_comment_col, 3}},
        {"od_list_offline_col", {od_control.od_list_offline_col, 12}},
    };
    for (const auto& [name, value] : numbers) EXPECT_EQ(value.first, value.second) << name;
    EXPECT_STREQ(od_control.od_help_text,
                 "  Alt: [C]hat [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS          ");
    // 80 characters, padding included, fill one screen row exactly.
    EXPECT_EQ(std::strlen(od_control.od_help_text), 80u);
}

TEST_F(session_start, without_drop_files_nothing_is_read_or_to_be_written) {
    // Both flags are set beforehand so that the test sees od_init clear them. With od_info_type at
    // -1 as well, no drop file is on record to be written back.
    od_control.od_extended_info = 1;
    od_control.od_ra_info = 1;
    start_session();
    EXPECT_EQ(od_control.od_info_type, -1);
    EXPECT_EQ(od_control.od_extended_info, 0);
    EXPECT_EQ(od_control.od_ra_info, 0);
}

TEST_F(session_start, timers_and_local_screen) {
    // The screen is left with text and colour in all 25 rows and a small window. A clear that did
    // not widen the window first would blank only columns 10 to 20 of rows 5 to 8.
    for (int r = 1; r <= 25; ++r) {
        screen.gotoxy(1, r);
        screen.textattr(0x4F);
        screen.cputs("old screen");
    }
    screen.window(10, 5, 20, 8);
    clock.now = 123456;
    start_session();

    for (int r = 1; r <= 23; ++r) {
        EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
        EXPECT_EQ(screen.row_attrs(r), std::string(80, '\x07')) << "row " << r;
    }
    EXPECT_NE(row(24).find("[Line: 1]"), std::string::npos);
    EXPECT_EQ(row(25).substr(0, 9), "Security:");
    platform::text_info info{};
    screen.gettextinfo(&info);
    EXPECT_EQ(info.winleft, 1);
    EXPECT_EQ(info.wintop, 1);
    EXPECT_EQ(info.winright, 80);
    // Stopping at row 23 keeps the door's output off the two status rows.
    EXPECT_EQ(info.winbottom, 23);
    EXPECT_EQ(screen.cursor_col(), 1);
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.attribute(), 0x07);
}

// The timers start at od_init: the status refresh after 100 ticks, the
// minute's charge after 1092, the inactivity warning after 3510.
TEST_F(session_start, timers_start_with_the_session) {
    clock.now = 123456;
    start_session();
    // run catches an exit: nullopt means the turn came back and the session goes on.
    auto turn_at = [this](uint32_t tick) {
        clock.now = tick;
        EXPECT_EQ(run([] { od_kernal(); }), std::nullopt) << tick;
    };
    auto warned = [this] {
        for (int r = 1; r <= 23; ++r)
            if (row(r).find("Inactivity timeout") != std::string::npos) return true;
        return false;
    };
    turn_at(123456);  // the first turn draws the status line whole
    // Set after the first full draw, so [SN] can only appear through the later refresh.
    od_control.ra_sysop_next = 1;
    // The limits have to be passed, not just reached: at 100 ticks the row is unchanged and at 101
    // it is redrawn. The same step from 1092 to 1093 takes the time from 60 to 59, and from 3510
    // to 3511 brings the warning.
    turn_at(123456 + 100);
    EXPECT_EQ(row(25).substr(34, 4), "    ");
    turn_at(123456 + 101);
    EXPECT_EQ(row(25).substr(34, 4), "[SN]");
    turn_at(123456 + 1092);
    EXPECT_EQ(od_control.caller_timelimit, 60);
    turn_at(123456 + 1093);
    EXPECT_EQ(od_control.caller_timelimit, 59);
    // At 18 ticks a second, the rate behind the 90 ticks for five seconds in the next test, 3510
    // ticks are 195 seconds, five short of the default limit of 200.
    turn_at(123456 + 3510);
    EXPECT_FALSE(warned());
    turn_at(123456 + 3511);
    EXPECT_TRUE(warned());
}

TEST_F(session_start, second_call_changes_nothing) {
    start_session(2400, 1);
    // These are changed after the start to values that differ from the defaults, so a second run
    // of the defaults would overwrite them and show.
    od_control.od_inactivity = 5;
    od_control.caller_ansi = 1;
    od_control.od_status_on = 0;
    screen.cputs("drawn by the door");
    // Time moves before the second call on purpose: if od_init set the timers again, the idle time
    // would be 0 and the last turn would not end with 4.
    clock.now += 500;
    const auto calls = line.log;
    const std::string sent = line.sent;

    od_init();
    EXPECT_EQ(od_control.od_inactivity, 5);
    EXPECT_EQ(od_control.caller_ansi, 1);
    EXPECT_EQ(od_control.od_status_on, 0);
    EXPECT_EQ(row(1).substr(0, 17), "drawn by the door");
    EXPECT_EQ(line.log, calls);
    EXPECT_EQ(line.sent, sent);
    // The idle time still counts from the first start: 500 ticks are past
    // the 90 of five seconds.
    EXPECT_EQ(run([] { od_kernal(); }), 4);
}

TEST_F(session_start, first_output_call_runs_the_whole_start_up) {
    od_control.od_disable = DIS_INFOFILE;
    od_control.baud = 2400;
    od_control.port = 1;
    // A value that must be lost: finding 200 afterwards proves that the defaults ran inside
    // od_disp_str. The time limit set next survives start-up.
    od_control.od_inactivity = 5;
    od_control.caller_timelimit = 60;  // no drop file: the kernel would end a session without time
    od_disp_str("Hello");

    EXPECT_TRUE(session_started());
    EXPECT_EQ(od_control.od_inactivity, 200);
    EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 1", "speed 1 A3 2400"}));
    EXPECT_EQ(line.sent.substr(line.sent.size() - 5), "Hello");
    EXPECT_EQ(row(1).substr(0, 6), "Hello ");
    EXPECT_NE(row(24).find("at 2400 baud"), std::string::npos);
}

TEST_F(session_start, disabled_drop_files_open_the_line_the_application_named) {
    start_session(2400, 1);
    EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 1", "speed 1 A3 2400"}));
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(line.sent.empty()) << "nothing reaches a plain-text caller at start";
}

TEST_F(session_start, line_code_for_every_speed_taken) {
    // The speed is logged along with the code because codes are shared: 38400, 57600 and 115200
    // all give 23, and only the number after it tells them apart.
    const struct {
        uint32_t bps;
        const char* code;
    } cases[] = {
        {300, "43"},    {600, "63"},    {1200, "83"},   {2400, "A3"},  {4800, "C3"},  {9600, "E3"},
        {19200, "03"},  {38400, "23"},  {57600, "23"},  {115200, "23"},
    };
    for (const auto& c : cases) {
        od_reset_runtime();
        line.log.clear();
        auto code = run([&] { start_session(c.bps, 0); });
        EXPECT_FALSE(code.has_value()) << c.bps;
        EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 0", std::string("speed 0 ") + c.code + " " +
                                                                            std::to_string(c.bps)}))
            << c.bps;
        EXPECT_EQ(od_control.baud, c.bps);
    }
}

TEST_F(session_start, speed_zero_makes_no_driver_call) {
    // With the driver absent, an attempt to open it would end the session with the missing-driver
    // message.
    line.present = false;
    start_session(0, 1);
    od_control.caller_timelimit = 60;  // no drop file: the kernel would end a session without time
    od_disp_str("local only");
    od_clear_keybuffer();
    EXPECT_EQ(line.total_calls, 0);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(row(1).substr(0, 10), "local only");
}

TEST_F(session_start, unsupported_speed_ends_after_the_driver_was_opened) {
    // 49664 is 115200 with only its low 16 bits kept. Given directly it is refused like the other
    // speeds outside the table; a board test further down shows what happens when EXITINFO.BBS
    // holds it.
    for (uint32_t bps : {110u, 14400u, 28800u, 56000u, 49664u, 230400u}) {
        od_reset_runtime();
        line.log.clear();
        host.lines.clear();
        screen.reset();
        od_control.od_before_exit = count_before_exit;
        auto code = run([&] { start_session(bps, 1); });
        ASSERT_EQ(code, 0) << bps;
        EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 1"})) << bps;
        EXPECT_EQ(host.lines, (std::vector<std::string>{invalid_baud})) << bps;
        // The message comes after the screen was prepared and the status line drawn.
        EXPECT_NE(row(24).find(" baud"), std::string::npos) << bps;
        EXPECT_TRUE(line.sent.empty());
    }
    // The hook was set in each round and did not run: a failed start-up ends without it.
    EXPECT_EQ(before_exit_calls, 0);
}

TEST_F(session_start, missing_driver_ends_with_its_message) {
    line.present = false;
    od_control.od_before_exit = count_before_exit;
    // 38400 is a speed the table takes, so only the absent driver can have ended this start-up.
    auto code = run([&] { start_session(38400, 1); });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 1"}));
    // put_line adds the line end: the message's own "\n" leaves a blank line after it.
    EXPECT_EQ(host.lines, (std::vector<std::string>{fossil_missing}));
    EXPECT_EQ(host.exits, (std::vector<int>{0}));
    EXPECT_EQ(before_exit_calls, 0);
    EXPECT_TRUE(line.sent.empty());
}

// Sessions from real drop files in the board directory.
class session_start_board : public session_start {
protected:
    void SetUp() override {
        session_start::SetUp();
        // Points the search at the test's own directory, so start-up reads the files a test writes
        // there instead of ending for want of one.
        runtime::copy_field(od_control.info_path, dir().c_str());
        od_control.od_rbbs_node = 1;
    }
};

TEST_F(session_start_board, drop_file_overrides_early_defaults) {
    write_file("DORINFO1.DEF", dorinfo("2400 BAUD,N,8,1"));
    // The record has 476 bytes, then 1017 more; ra_sysop_next lies in the second part, at 476 +
    // 707. The values checked differ from the defaults (screen length 23, attribute 6, the flags
    // 0), so a default applied after reading would show.
    std::string record(476 + 1017, '\0');
    put_u16(record, 0, 2400);
    record[360] = 8;                // user_attribute: ANSI
    put_u16(record, 389, 40);       // user_screen_length
    record[392] = 2;                // user_attrib2: AVATAR
    put_u16(record, 435, 45);       // caller_timelimit
    record[475] = 1;                // caller_wantchat
    record[476 + 707] = 1;          // ra_sysop_next
    write_file("EXITINFO.BBS", record);
    od_init();

    EXPECT_EQ(od_control.od_info_type, INFO_RA_EXITINFO);
    EXPECT_EQ(od_control.caller_ansi, 1);
    EXPECT_EQ(od_control.od_avatar, 1);
    EXPECT_EQ(od_control.user_screen_length, 40);
    EXPECT_EQ(od_control.caller_wantchat, 1);
    EXPECT_EQ(od_control.ra_sysop_next, 1);
    EXPECT_EQ(od_control.user_attribute, 8);
    EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 1", "speed 1 A3 2400"}));
    EXPECT_EQ(row(25).substr(34, 33), "[SN] [ANSI] [AVT]     [Want-Chat]");
}

TEST_F(session_start_board, drop_file_speed_zero_needs_no_driver) {
    line.present = false;
    write_file("DORINFO1.DEF", dorinfo("0 BAUD,N,8,1"));
    od_init();
    // The drop file brings 45 minutes, so no time limit has to be set by hand before the first
    // output.
    od_disp_str("local");
    EXPECT_EQ(od_control.baud, 0u);
    EXPECT_EQ(line.total_calls, 0);
    EXPECT_NE(row(24).find("at 0 baud"), std::string::npos);
}

TEST_F(session_start_board, drop_file_speed_outside_the_table_ends_after_open) {
    write_file("DORINFO1.DEF", dorinfo("14400 BAUD,N,8,1"));
    EXPECT_EQ(run([] { od_init(); }), 0);
    EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 1"}));
    EXPECT_EQ(host.lines, (std::vector<std::string>{invalid_baud}));
}

TEST_F(session_start_board, linux_board_speeds_are_taken) {
    for (const char* speed : {"57600", "115200"}) {
        od_reset_runtime();
        line.log.clear();
        runtime::copy_field(od_control.info_path, dir().c_str());
        write_file("DORINFO1.DEF", dorinfo(std::string(speed) + " BAUD,N,8,1"));
        ASSERT_FALSE(run([] { od_init(); }).has_value()) << speed;
        EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 1", std::string("speed 1 23 ") + speed}));
        EXPECT_NE(row(24).find(std::string("at ") + speed + " baud"), std::string::npos);
    }
}

// EXITINFO.BBS holds the speed in 16 bits: a board at 115200 can only leave
// its low 16 bits there, which must not turn the caller away.
TEST_F(session_start_board, exitinfo_speed_cut_to_16_bits_keeps_115200) {
    write_file("DORINFO1.DEF", dorinfo("115200 BAUD,N,8,1"));
    std::string record(476, '\0');
    // 115200 is 1C200h, so C200h, or 49664, is stored, a speed refused on its own. DORINFO1.DEF
    // gives 115200 in full, and as the low 16 bits agree, the full value stays.
    put_u16(record, 0, static_cast<uint16_t>(115200 & 0xFFFF));
    write_file("EXITINFO.BBS", record);
    ASSERT_FALSE(run([] { od_init(); }).has_value());
    EXPECT_EQ(od_control.baud, 115200u);

    od_reset_runtime();
    line.log.clear();
    runtime::copy_field(od_control.info_path, dir().c_str());
    // 9600 does not match the low bits of 115200, so EXITINFO.BBS now wins over the unchanged
    // DORINFO1.DEF.
    put_u16(record, 0, 9600);  // any other speed there is the session's speed
    write_file("EXITINFO.BBS", record);
    ASSERT_FALSE(run([] { od_init(); }).has_value());
    EXPECT_EQ(od_control.baud, 9600u);
    EXPECT_EQ(line.calls(), (std::vector<std::string>{"open 1", "speed 1 E3 9600"}));
}

TEST_F(session_start_board, missing_drop_file_ends_before_any_driver_call) {
    // No file was written to the directory, and start-up ends with 0 before the line is opened.
    // The message names the directory searched, so dir() is part of the expected text.
    EXPECT_EQ(run([] { od_init(); }), 0);
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{"Critical Error [RANKSCOPE]: Door caller information file missing: no "
                                        "DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS or DOOR32.SYS in " +
                                        dir() + "\n"}));
    EXPECT_EQ(line.total_calls, 0);
}

}  // namespace
