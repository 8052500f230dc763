// DOOR32.SYS: read as a board writes it, tried after the classic files, never
// written back, local and remote sessions from its comm type, the terminal
// from its emulation, and the caller's connection offered to the platform.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/drop_fixture.h"

namespace {

using line_list = std::vector<std::string>;

// The lines as a file, LF line ends as Linux boards write them.
std::string unix_lines(const line_list& text) { return lines(text, "\n"); }

std::string dos_lines(const line_list& text) { return lines(text); }

// What the platform was offered, by every test of this file.
std::vector<std::pair<int, int32_t>> offered;
void record_offer(int comm_type, int32_t handle) {
    offered.emplace_back(comm_type, handle);
}

class door32_drop_file : public drop_fixture {
protected:
    void SetUp() override {
        drop_fixture::SetUp();
        offered.clear();
        auto s = platform::installed();
        s.take_line = record_offer;
        platform::install(s);
    }

    // Start afresh on an emptied board directory, for tables of cases.
    void again() {
        od_reset_runtime();
        host.lines.clear();
        offered.clear();
        std::filesystem::remove_all(dir());
        std::filesystem::create_directory(dir());
        runtime::copy_field(od_control.info_path, dir().c_str());
        od_control.od_rbbs_node = 1;
    }

    // A DOOR32.SYS with these first three lines and the rest as `board`.
    static line_list with(const char* comm_type, const char* handle, const char* baud) {
        line_list file = board;
        file[0] = comm_type;
        file[1] = handle;
        file[2] = baud;
        return file;
    }

    // DOOR32.SYS as a Linux board writes it for a telnet caller.
    static inline const line_list board = {
        "2",                    // telnet
        "7",                    // the caller's socket
        "38400",                // speed
        "MYSTIC BBS 1.12 A47",  // software
        "12",                   // user record
        "JOHN SMITH",           // real name
        "JOHNNY",               // handle
        "100",                  // security
        "45",                   // minutes left
        "1",                    // ANSI
        "3",                    // node
    };
};

TEST_F(door32_drop_file, read_as_a_board_writes_it_and_never_written_back) {
    write_file("door32.sys", unix_lines(board));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_DOOR32);
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_STREQ(od_control.system_name, "Mystic Bbs 1.12 A47");
    EXPECT_EQ(od_control.caller_usernum, 12);
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_STREQ(od_control.ra_userhandle, "Johnny");
    EXPECT_EQ(od_control.user_security, 100);
    EXPECT_EQ(od_control.caller_timelimit, 45);
    EXPECT_EQ(od_control.caller_ansi, 1);
    EXPECT_EQ(od_control.od_avatar, 0);
    EXPECT_EQ(od_control.od_rbbs_node, 1) << "the command line names the node";
    EXPECT_EQ(od_control.od_extended_info, 0);
    EXPECT_EQ(offered, (std::vector<std::pair<int, int32_t>>{{2, 7}}));

    od_control.caller_timelimit = 10;
    od_control.user_security = 0;
    runtime::write_drop_files();
    EXPECT_EQ(names(), std::set<std::string>{"door32.sys"});
    EXPECT_EQ(read_file("door32.sys"), unix_lines(board));
}

TEST_F(door32_drop_file, found_in_any_case_with_dos_line_ends) {
    write_file("DOOR32.SYS", dos_lines(board));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_DOOR32);
    EXPECT_STREQ(od_control.ra_userhandle, "Johnny");
}

TEST_F(door32_drop_file, comm_type_speed_and_handle) {
    struct test_case {
        const char* comm_type;
        const char* handle;
        const char* baud;
        uint32_t expected_baud;
        std::vector<std::pair<int, int32_t>> offered;
    };
    const test_case cases[] = {
        {"0", "0", "0", 0, {}},                  // local
        {"0", "5", "38400", 0, {}},              // local whatever the speed says
        {"2", "5", "115200", 115200, {{2, 5}}},  // telnet at the speed given
        {"2", "5", "0", 38400, {{2, 5}}},        // remote all the same
        {"2", "-1", "38400", 38400, {{2, -1}}},  // no descriptor: the platform keeps its line
        {"2", "", "", 38400, {{2, -1}}},         // no numbers at all
        {"1", "1", "19200", 19200, {{1, 1}}},    // serial
        {"1", "1", "0", 38400, {{1, 1}}},
        {"", "4", "2400", 0, {}},  // no comm type reads as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.comm_type) + "/" + c.handle + "/" + c.baud);
        again();
        write_file("door32.sys", unix_lines(with(c.comm_type, c.handle, c.baud)));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.baud, c.expected_baud);
        EXPECT_EQ(offered, c.offered);
    }
}

TEST_F(door32_drop_file, emulation_line_sets_ansi_and_avatar) {
    struct test_case {
        const char* emulation;
        uint8_t ansi;
        uint8_t avatar;
    };
    const test_case cases[] = {
        {"0", 0, 0}, {"1", 1, 0}, {"2", 1, 1}, {"3", 1, 0}, {"4", 1, 0}, {"5", 0, 0}, {"", 0, 0}, {"ANSI", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emulation);
        again();
        line_list file = board;
        file[9] = c.emulation;
        write_file("door32.sys", unix_lines(file));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.caller_ansi, c.ansi);
        EXPECT_EQ(od_control.od_avatar, c.avatar);
    }
}

TEST_F(door32_drop_file, names_cut_then_cased) {
    line_list file = board;
    file[3] = std::string(45, 'S');
    file[5] = "MARY " + std::string(40, 'J');
    file[6] = std::string(40, 'h');
    write_file("door32.sys", unix_lines(file));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(std::string(od_control.system_name), "S" + std::string(38, 's'));
    EXPECT_EQ(std::string(od_control.user_name), "Mary J" + std::string(29, 'j'));
    EXPECT_EQ(std::string(od_control.ra_userhandle), "H" + std::string(34, 'h'));
}

TEST_F(door32_drop_file, fewer_than_eleven_lines_are_refused_the_last_needing_no_line_end) {
    line_list ten(board.begin(), board.end() - 1);
    write_file("door32.sys", unix_lines(ten));
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(messages(), invalid("door32.sys", 10, "DOOR32.SYS", 11));
    EXPECT_TRUE(offered.empty());

    again();
    write_file("door32.sys", unix_lines(ten) + "3");  // the last line needs no line end
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_DOOR32);
}

TEST_F(door32_drop_file, a_classic_file_beside_it_is_read_instead) {
    line_list dorinfo = {"BBS",  "JOHN",  "SMITH", "COM0", "0 BAUD,N,8,1", "0",
                         "MARY", "JONES", "CITY",  "1",    "100",          "45"};
    write_file("DORINFO1.DEF", dos_lines(dorinfo));
    write_file("door32.sys", unix_lines(board));
    set_written("DORINFO1.DEF", some_day);  // the same second: the classic file first
    set_written("door32.sys", some_day);
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
    EXPECT_EQ(od_control.baud, 0u);
    EXPECT_STREQ(od_control.user_name, "Mary Jones");
    EXPECT_TRUE(offered.empty());

    od_control.caller_timelimit = 44;
    runtime::write_drop_files();
    dorinfo[11] = "44";
    EXPECT_EQ(read_file("DORINFO1.DEF"), dos_lines(dorinfo));
    EXPECT_EQ(read_file("door32.sys"), unix_lines(board));
}

// EXITINFO.BBS goes back; no DORINFO1.DEF is made beside a board's DOOR32.SYS.
TEST_F(door32_drop_file, exitinfo_beside_it_is_written_back_alone) {
    write_file("door32.sys", unix_lines(board));
    write_file("EXITINFO.BBS", std::string(476, '\0'));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_EXITINFO);
    runtime::copy_field(od_control.user_name, "John Smith");
    od_control.user_security = 100;
    runtime::write_drop_files();
    EXPECT_EQ(names(), (std::set<std::string>{"door32.sys", "EXITINFO.BBS"}));
    EXPECT_EQ(read_file("door32.sys"), unix_lines(board));
    std::string record = *read_file("EXITINFO.BBS");
    ASSERT_EQ(record.size(), 476u);
    EXPECT_EQ(record.substr(241, 11), "\x0A" "John Smith");
    EXPECT_EQ(static_cast<uint8_t>(record[373]), 100);
}

// The platform's answer is installed before the session opens its line.
TEST_F(door32_drop_file, session_opens_the_line_the_platform_installed) {
    static fake::line* handed = nullptr;
    fake::line socket_line(&clock);
    handed = &socket_line;
    auto s = platform::installed();
    s.take_line = [](int, int32_t) {
        auto now = platform::installed();
        now.line = handed;
        platform::install(now);
    };
    platform::install(s);

    write_file("door32.sys", unix_lines(board));
    ASSERT_EQ(run(od_init), std::nullopt);
    od_disp_str("hello");
    EXPECT_EQ(socket_line.calls(), (std::vector<std::string>{"open 0", "speed 0 23 38400"}));
    EXPECT_NE(socket_line.sent.find("hello"), std::string::npos);
    EXPECT_TRUE(line.calls().empty()) << "the line installed first is never used";
    EXPECT_EQ(run([] { od_exit(0, 0); }), 0);
    EXPECT_EQ(names(), std::set<std::string>{"door32.sys"});
    handed = nullptr;
}

}  // namespace
