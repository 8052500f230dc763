// The other text drop files: CHAIN.TXT (seconds in 32 bits, KB), SFDOORS.DAT
// (flags), DOOR.SYS long and short (forms told apart, local sessions, the
// 52-line file Linux boards write) and CALLINFO.BBS (never written back),
// each read from a file as a board writes it and written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/drop_fixture.h"

namespace {

using line_list = std::vector<std::string>;

std::string dos(const line_list& text, const std::string& end = "\r\n") { return lines(text, end); }

class other_drop_files : public drop_fixture {
protected:
    // Start afresh on the same board directory, for tables of cases.
    void again() {
        od_reset_runtime();
        host.lines.clear();
        runtime::copy_field(od_control.info_path, dir().c_str());
    }
};

// CHAIN.TXT as a board writes it.
const line_list chain = {
    "1",              // user number
    "SYSOP",          // alias
    "JOHN SMITH",     // real name
    "",               // call sign
    "35",             // age, held
    "M",              // sex
    "0.00",           // gold, held
    "01/15/95",       // last call
    "80",             // columns
    "25",             // lines
    "255",            // security
    "1",              // sysop
    "0",              // co-sysop
    "1",              // ANSI
    "1",              // remote
    "    7200.00",    // seconds left
    "C:\\WWIV\\GFILES\\",
    "C:\\WWIV\\DATA\\",
    "950115.LOG",
    "2400",           // speed
    "2",              // COM port
    "THE WWIV BBS",   // held
    "SECRET",         // password
    "0",              // held slot 2, then slots 7 to 12
    "0", "0", "0", "0", "0", "0",
};

TEST_F(other_drop_files, chain_txt_read_and_written_back) {
    ASSERT_EQ(chain.size(), 30u);
    write_file("CHAIN.TXT", dos(chain));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_CHAINTXT);
    EXPECT_EQ(od_control.caller_usernum, 1);
    EXPECT_STREQ(od_control.ra_userhandle, "Sysop");
    EXPECT_STREQ(od_control.user_name, "John Smith");
    EXPECT_STREQ(od_control.caller_callsign, "");
    EXPECT_EQ(od_control.caller_sex, 'M');
    EXPECT_STREQ(od_control.user_lastdate, "01/15/95");
    EXPECT_EQ(od_control.ra_screenwidth, 80);
    EXPECT_EQ(od_control.user_screen_length, 25);
    EXPECT_EQ(od_control.user_security, 255);
    EXPECT_EQ(od_control.caller_ansi, 1);
    EXPECT_EQ(od_control.caller_timelimit, 120);
    EXPECT_EQ(od_control.baud, 2400u);
    EXPECT_EQ(od_control.port, 1);
    EXPECT_STREQ(od_control.user_password, "Secret");

    // Nothing changed: the file goes back as it came, names in upper case.
    runtime::write_drop_files();
    EXPECT_EQ(read_file("CHAIN.TXT"), dos(chain));
}

TEST_F(other_drop_files, chain_txt_seconds_in_32_bits) {
    struct test_case {
        const char* line;
        int16_t minutes;
    };
    const test_case cases[] = {
        {"    7200.00", 120},
        {"    36000.00", 600},  // above 32767 seconds
        {"5430.50", 90},
        {"59", 0},
        {"    1966020.00", 32767},
        {"9999999", 32767},  // more minutes than the field holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        again();
        line_list file = chain;
        file[15] = c.line;
        write_file("CHAIN.TXT", dos(file));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.caller_timelimit, c.minutes);
        runtime::write_drop_files();
        EXPECT_EQ(read_file("CHAIN.TXT"), dos(file)) << "unchanged, the line goes back as read";
    }

    // Minutes left that changed are written as seconds.
    const std::pair<int16_t, const char*> written[] = {
        {90, "    5400.00"}, {600, "    36000.00"}, {32767, "    1966020.00"}, {0, "    0.00"}};
    for (const auto& [minutes, line] : written) {
        SCOPED_TRACE(line);
        again();
        write_file("CHAIN.TXT", dos(chain));
        ASSERT_EQ(read(), std::nullopt);
        od_control.caller_timelimit = minutes;
        runtime::write_drop_files();
        line_list file = chain;
        file[15] = line;
        EXPECT_EQ(read_file("CHAIN.TXT"), dos(file));
    }
}

TEST_F(other_drop_files, chain_txt_kb_is_a_local_session) {
    line_list file = chain;
    file[14] = "0";
    file[19] = "KB";
    file[20] = "0";
    write_file("CHAIN.TXT", dos(file));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.baud, 0u);
    EXPECT_EQ(od_control.port, -1);
    runtime::write_drop_files();
    auto written = read_file("CHAIN.TXT");
    EXPECT_NE(written->find("\r\n0\r\n    7200.00\r\n"), std::string::npos);  // line 15: not remote
    EXPECT_NE(written->find("\r\nKB\r\n0\r\n"), std::string::npos);
}

TEST_F(other_drop_files, chain_txt_empty_sex_line_stays_one_line) {
    line_list file = chain;
    file[5] = "";
    write_file("CHAIN.TXT", dos(file));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.caller_sex, '\0');
    runtime::write_drop_files();
    EXPECT_EQ(read_file("CHAIN.TXT"), dos(file));
}

// CHAIN.TXT as WWIV 5 writes it on Linux: 32 lines ending in LF, but for
// line 20 (the speed), which ends in CR LF; the sysop's name on line 23.
line_list wwiv_chain() {
    const std::string path = "/home/bbs/wwiv/" + std::string(57, 'g') + "/gfiles/";  // 80 characters
    return {
        "1", "MARTIN", "MARTIN ALEXANDER KOWALSKI-WISNIEWSKI",  // a real name of 36 characters
        "", "42", "M", "0.000000", "12/01/26", "80", "25", "255", "1", "0", "1", "1",
        "3600.000000",  // seconds left
        path, path + "", path,
        "38400\r",  // its own CR before the LF
        "1", "MIDNIGHT MODEM BBS",
        "MARTIN KOWALSKI",  // 15 characters where the format reads the password
        "30000", "120", "100", "3", "500", "12", "8N1", "38400", "1",
    };
}

TEST_F(other_drop_files, chain_txt_long_lines_are_cut_not_split) {
    line_list file = wwiv_chain();
    ASSERT_EQ(file.size(), 32u);
    ASSERT_EQ(file[16].size(), 80u);
    write_file("chain.txt", dos(file, "\n"));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_STREQ(od_control.user_name, "Martin Alexander Kowalski-wisniews");  // 34 characters
    EXPECT_STREQ(od_control.caller_callsign, "");
    EXPECT_EQ(od_control.caller_sex, 'M');
    EXPECT_EQ(od_control.user_security, 255);
    EXPECT_EQ(od_control.caller_timelimit, 60);
    EXPECT_EQ(held_line(3), file[16].substr(0, 79));
    EXPECT_EQ(od_control.baud, 38400u);
    EXPECT_EQ(od_control.port, 0);
    EXPECT_STREQ(od_control.user_password, "Martin Kowalsk");
    EXPECT_EQ(held_line(2), "30000");
    EXPECT_EQ(held_line(12), "8N1");

    // Unchanged, the file goes back byte for byte: long lines whole, names
    // as they were, line ends as they were (line 20's CR LF too).
    runtime::write_drop_files();
    EXPECT_EQ(read_file("chain.txt"), dos(file, "\n"));

    // A changed value is written in the door's form, with that line's end.
    od_control.caller_timelimit = 59;
    runtime::write_drop_files();
    file[15] = "    3540.00";
    EXPECT_EQ(read_file("chain.txt"), dos(file, "\n"));
}

TEST_F(other_drop_files, chain_txt_one_line_short) {
    line_list file(chain.begin(), chain.end() - 1);
    write_file("CHAIN.TXT", dos(file));
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(messages(), invalid("CHAIN.TXT", 29, "CHAIN.TXT", 30));
}

// SFDOORS.DAT as a board writes it.
const line_list sfdoors = {
    "7",            // user number
    "JOE CALLER",   // name
    "PASSWORD",     // password
    "JOE",          // first name, held
    "2400",         // speed
    "2",            // COM port
    "60",           // minutes
    "41234",        // held 13
    "C:\\SF\\",     // held 14
    "TRUE",         // ANSI
    "50",           // security
    "3",            // uploads
    "12",           // downloads
    "2000", "60", "0",
    "FALSE",        // sysop next
    "FALSE", "FALSE", "FALSE",
    "TRUE",         // error free
    "1", "2", "3", "4", "5", "6",
    "100",          // K today
    "500",          // K up
    "1200",         // K down
    "555-1234",     // home phone
    "SPRINGFIELD",  // location
};

TEST_F(other_drop_files, sfdoors_dat_read_and_written_back) {
    ASSERT_EQ(sfdoors.size(), 32u);
    write_file("SFDOORS.DAT", dos(sfdoors));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_SFDOORSDAT);
    EXPECT_EQ(od_control.caller_usernum, 7);
    EXPECT_STREQ(od_control.user_name, "Joe Caller");
    EXPECT_STREQ(od_control.user_password, "Password");
    EXPECT_EQ(od_control.baud, 2400u);
    EXPECT_EQ(od_control.port, 1);
    EXPECT_EQ(od_control.caller_timelimit, 60);
    EXPECT_EQ(od_control.caller_ansi, 1);
    EXPECT_EQ(od_control.user_security, 50);
    EXPECT_EQ(od_control.user_uploads, 3);
    EXPECT_EQ(od_control.user_downloads, 12);
    EXPECT_EQ(od_control.ra_sysop_next, 0);
    EXPECT_EQ(od_control.ra_error_free, 1);
    EXPECT_EQ(od_control.user_todayk, 100);
    EXPECT_EQ(od_control.user_upk, 500);
    EXPECT_EQ(od_control.user_downk, 1200);
    EXPECT_STREQ(od_control.user_homephone, "555-1234");
    EXPECT_STREQ(od_control.user_location, "Springfield");

    od_control.user_upk = 40000;  // written as the unsigned count it is
    runtime::write_drop_files();
    line_list expected = sfdoors;
    expected[28] = "40000";
    EXPECT_EQ(read_file("SFDOORS.DAT"), dos(expected));
}

TEST_F(other_drop_files, sfdoors_dat_flag_is_true_unless_exactly_false_and_goes_back_as_read) {
    const std::pair<const char*, uint8_t> cases[] = {
        {"FALSE", 0}, {"TRUE", 1}, {"false", 1}, {"FALSE ", 1}, {"", 1}, {"NO", 1}};
    for (const auto& [flag, value] : cases) {
        SCOPED_TRACE(flag);
        again();
        line_list file = sfdoors;
        file[9] = flag;
        write_file("SFDOORS.DAT", dos(file));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.caller_ansi, value);
        runtime::write_drop_files();
        EXPECT_EQ(read_file("SFDOORS.DAT"), dos(file)) << "unchanged, the flag goes back as read";
        od_control.caller_ansi = !value;
        runtime::write_drop_files();
        EXPECT_NE(read_file("SFDOORS.DAT")->find(value ? "\r\nFALSE\r\n50\r\n" : "\r\nTRUE\r\n50\r\n"),
                  std::string::npos);
    }
}

// DOOR.SYS in its standard 52-line form, as a Linux board writes it.
line_list door_sys_52(const std::string& speed) {
    return {
        "COM1:", speed, "8", "1", "38400", "Y", "Y", "Y", "Y",
        "JOE CALLER",        // 10 name
        "SPRINGFIELD, IL",   // 11
        "555-123-4567",      // 12
        "555-765-4321",      // 13
        "SECRET",            // 14
        "100",               // 15 security
        "42",                // 16 calls
        "01/15/95",          // 17
        "3600",              // 18 seconds left
        "60",                // 19 minutes
        "GR",                // 20 graphics
        "24",                // 21 lines
        "N", "1,2,3", "1",
        "12/31/99",          // 25 subscription
        "7",                 // 26 user number
        "3", "5", "12",      // 27 uploads, 28 downloads, 29 K today
        // 30 to 52: what the long form does not read.
        "0", "9999", "01/15/95", "C:\\BBS\\", "C:\\BBS\\DATA\\", "SYSOP NAME", "JOE", "00:05", "Y", "Y", "Y", "7",
        "300", "01/15/95", "10:00", "10:30", "32768", "0", "0", "0", "COMMENT", "0", "100",
    };
}

TEST_F(other_drop_files, door_sys_from_a_linux_board) {
    for (const char* speed : {"38400", "57600", "115200"}) {
        SCOPED_TRACE(speed);
        again();
        std::filesystem::remove_all(dir());
        std::filesystem::create_directory(dir());
        line_list file = door_sys_52(speed);
        ASSERT_EQ(file.size(), 52u);
        file[4] = speed;
        write_file("DOOR.SYS", dos(file, "\n"));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.od_info_type, INFO_DOORSYS_LONG);
        EXPECT_EQ(od_control.port, 0);
        EXPECT_EQ(od_control.baud, std::stoul(speed));
        EXPECT_STREQ(od_control.user_name, "Joe Caller");
        EXPECT_STREQ(od_control.user_location, "Springfield, Il");
        EXPECT_STREQ(od_control.user_homephone, "555-123-4567");
        EXPECT_STREQ(od_control.user_dataphone, "555-765-4321");
        EXPECT_STREQ(od_control.user_password, "Secret");
        EXPECT_EQ(od_control.user_security, 100);
        EXPECT_EQ(od_control.user_numcalls, 42);
        EXPECT_STREQ(od_control.user_lastdate, "01/15/95");
        EXPECT_EQ(od_control.caller_timelimit, 60);
        EXPECT_EQ(od_control.caller_ansi, 1);
        EXPECT_EQ(od_control.user_screen_length, 24);
        EXPECT_STREQ(od_control.ra_subdate, "12/31/99");
        EXPECT_EQ(od_control.caller_usernum, 7);
        EXPECT_EQ(od_control.user_uploads, 3);
        EXPECT_EQ(od_control.user_downloads, 5);
        EXPECT_EQ(od_control.user_todayk, 12);

        // Only the time left changed: seconds and minutes are written from it,
        // every other line goes back as it came, LF alone ending each.
        od_control.caller_timelimit = 55;
        runtime::write_drop_files();
        EXPECT_EQ(names(), std::set<std::string>{"DOOR.SYS"});
        line_list expected = file;
        expected[17] = "3300";
        expected[18] = "55";
        EXPECT_EQ(read_file("DOOR.SYS"), dos(expected, "\n"));
    }
}

TEST_F(other_drop_files, door_sys_forms_told_apart) {
    struct test_case {
        const char* first_line;
        int8_t info_type;
        int8_t port;
    };
    const test_case cases[] = {
        {"COM1:", INFO_DOORSYS_LONG, 0},  {"COM2:", INFO_DOORSYS_LONG, 1}, {"COM0:", INFO_DOORSYS_LONG, -1},
        {"COM1", INFO_DOORSYS_SHORT, 0},  {"com1:", INFO_DOORSYS_SHORT, 0}, {"COMMODORE", INFO_DOORSYS_SHORT, 0},
        {"JOE CALLER", INFO_DOORSYS_SHORT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        again();
        line_list file = door_sys_52("2400");
        file[0] = c.first_line;
        file[1] = "1";  // the short form's port
        write_file("DOOR.SYS", dos(file));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.od_info_type, c.info_type);
        EXPECT_EQ(od_control.port, c.port);
    }
}

TEST_F(other_drop_files, door_sys_com0_is_local_whatever_the_speed) {
    line_list file = door_sys_52("2400");
    file[0] = "COM0:";
    file.resize(29);
    write_file("DOOR.SYS", dos(file));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.port, -1);
    EXPECT_EQ(od_control.baud, 0u);
    runtime::write_drop_files();
    EXPECT_EQ(read_file("DOOR.SYS"), dos(file)) << "the speed line is not the session's: it goes back as read";
    od_control.port = 1;
    od_control.baud = 2400;
    runtime::write_drop_files();
    EXPECT_TRUE(read_file("DOOR.SYS")->starts_with("COM2:\r\n2400\r\n8\r\n1\r\n2400\r\nY\r\n"));
}

// Line 35 of the long form names the sysop where the board writes it; a file
// that stops before it, or leaves it blank, names nobody. Either way the
// file goes back byte for byte.
TEST_F(other_drop_files, door_sys_names_the_sysop_on_line_35) {
    struct test_case {
        const char* what;
        size_t lines;
        const char* line_35;
        const char* sysop;
        const char* line_end;
    };
    const test_case cases[] = {
        {"52 lines", 52, "MARTIN KOWALSKI", "Martin Kowalski", "\r\n"},
        {"LF lines, as Synchronet writes them", 52, "Digital Man", "Digital Man", "\n"},
        {"35 lines, the last without a line end", 35, "SYSOP NAME", "Sysop Name", "\r\n"},
        {"cut at 35 characters", 52, "ABCDEFGHIJ ABCDEFGHIJ ABCDEFGHIJ ABCDEFGHIJ", "Abcdefghij Abcdefghij Abcdefghij Ab",
         "\r\n"},
        {"34 lines: no sysop", 34, "", "", "\r\n"},
        {"29 lines: no sysop", 29, "", "", "\r\n"},
        {"a blank line 35", 52, "   ", "", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        again();
        line_list file = door_sys_52("2400");
        file[34] = c.line_35;
        file.resize(c.lines);
        const std::string bytes = dos(file, c.line_end);
        std::string written = bytes;
        if (c.lines == 35) written.resize(written.size() - std::strlen(c.line_end));
        write_file("DOOR.SYS", written);
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.od_info_type, INFO_DOORSYS_LONG);
        EXPECT_STREQ(od_control.sysop_name, c.sysop);
        runtime::write_drop_files();
        EXPECT_EQ(read_file("DOOR.SYS"), bytes) << "as read (a last line gets its line end)";
    }
}

TEST_F(other_drop_files, door_sys_long_form_one_line_short) {
    line_list file = door_sys_52("2400");
    file.resize(28);
    write_file("DOOR.SYS", dos(file));
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(messages(), invalid("DOOR.SYS", 28, "DOOR.SYS", 29));
}

TEST_F(other_drop_files, door_sys_short_form) {
    struct test_case {
        line_list file;
        int8_t port;
        uint32_t baud;
        line_list written;
    };
    const test_case cases[] = {
        // With the time changed, the lines for it and for what the session changed.
        {{"JOE CALLER", "2", "9600", "30", "GR"}, 1, 9600, {"JOE CALLER", "2", "9600", "29", "GR"}},
        {{"JOE CALLER", "0", "9600", "30", "M"}, -1, 0, {"JOE CALLER", "0", "9600", "29", "M"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file[1]);
        again();
        write_file("DOOR.SYS", dos(c.file));
        ASSERT_EQ(read(), std::nullopt);
        EXPECT_EQ(od_control.od_info_type, INFO_DOORSYS_SHORT);
        EXPECT_EQ(od_control.port, c.port);
        EXPECT_EQ(od_control.baud, c.baud);
        EXPECT_EQ(od_control.caller_timelimit, 30);
        od_control.caller_timelimit = 29;
        runtime::write_drop_files();
        EXPECT_EQ(read_file("DOOR.SYS"), dos(c.written));
        // A remote session made local is written as local; a local one stays as read.
        od_control.caller_ansi = !od_control.caller_ansi;
        od_control.baud = 0;
        runtime::write_drop_files();
        line_list local = c.port == 1 ? line_list{"JOE CALLER", "-1", "0", "29", "M"}
                                      : line_list{"JOE CALLER", "0", "9600", "29", "G"};
        EXPECT_EQ(read_file("DOOR.SYS"), dos(local));
    }
}

TEST_F(other_drop_files, callinfo_bbs_read_never_written) {
    line_list file(31, "X");
    file[0] = "JOE CALLER";
    file[2] = "SPRINGFIELD";
    file[3] = "20";
    file[4] = "45";
    file[5] = "COLOR";
    file[6] = "SECRET";
    file[16] = "555-1234";
    file[22] = "24";
    file[28] = "COM2";
    file[30] = "14400";
    write_file("callinfo.bbs", dos(file));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.od_info_type, INFO_CALLINFO);
    EXPECT_STREQ(od_control.user_name, "Joe Caller");
    EXPECT_STREQ(od_control.user_location, "Springfield");
    EXPECT_EQ(od_control.user_security, 20);
    EXPECT_EQ(od_control.caller_timelimit, 45);
    EXPECT_EQ(od_control.caller_ansi, 1);
    EXPECT_STREQ(od_control.user_password, "Secret");
    EXPECT_STREQ(od_control.user_homephone, "555-1234");
    EXPECT_EQ(od_control.user_screen_length, 24);
    EXPECT_EQ(od_control.port, 1);
    EXPECT_EQ(od_control.baud, 14400u);

    od_control.caller_timelimit = 10;
    runtime::write_drop_files();
    EXPECT_EQ(read_file("callinfo.bbs"), dos(file));
    EXPECT_EQ(names(), std::set<std::string>{"callinfo.bbs"});
}

TEST_F(other_drop_files, callinfo_bbs_mono_line) {
    line_list file(31, "1");
    file[5] = "MONO";
    write_file("CALLINFO.BBS", dos(file));
    ASSERT_EQ(read(), std::nullopt);
    EXPECT_EQ(od_control.caller_ansi, 0);
}

}  // namespace
