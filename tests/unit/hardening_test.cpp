// Regression tests for what the fuzz targets (tests/fuzz) found: inputs from
// other programs that made the door write back files another reader, or the
// door itself, would read differently.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "support/avatar_replay.h"
#include "support/door_fixture.h"
#include "support/screen_picture.h"
#include "support/text_lines.h"
#include "support/vterm_replay.h"

namespace {

std::string dos_lines(const std::vector<std::string>& text) { return lines(text); }

class hardening : public door_fixture {
protected:
    // Start a session on the board's drop files; false if it ended the process.
    bool start() {
        runtime::copy_field(od_control.info_path, dir().c_str());
        return !run([] { od_init(); }).has_value();
    }
    void end() {
        EXPECT_EQ(run([] { od_exit(0, FALSE); }), 0);
    }
};

// A text that fills a line's limit exactly, followed by its line end, was
// read as that line plus an empty one, so every later line moved down.
TEST_F(hardening, drop_line_filling_its_limit_ends_there) {
    struct test_case {
        const char* what;
        const char* file;
        std::string text;
    };
    const std::string held(79, 'H');                      // held lines: 79 counting the line end
    const std::string chain_password = "Abcdefghijklmn";  // CHAIN.TXT line 23: straight, limit 14
    const test_case cases[] = {
        {"DORINFO1.DEF held line 6", "DORINFO1.DEF",
         dos_lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", held, "MARY", "JONES", "CITY", "1", "10", "60"})},
        {"CHAIN.TXT password", "chain.txt",
         dos_lines({"17",
                    "Bobcat",
                    "Bob Tanaka",
                    "K9xyz",
                    "0",
                    "M",
                    "1203",
                    "11-03-94",
                    "80",
                    "24",
                    "50",
                    "0",
                    "0",
                    "1",
                    "0",
                    "    7200.00",
                    "C:\\RA\\",
                    "C:\\RA\\FILES\\",
                    "C:\\RA\\RA.LOG",
                    "KB",
                    "0",
                    "Board",
                    chain_password,
                    "45",
                    "3",
                    "12800",
                    "20410",
                    "0",
                    "8N1",
                    "LAST"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        od_reset_runtime();
        std::filesystem::remove(path("DORINFO1.DEF"));
        std::filesystem::remove(path("chain.txt"));
        write_file(c.file, c.text);
        ASSERT_TRUE(start());
        if (std::string(c.file) == "DORINFO1.DEF") {
            EXPECT_EQ(held_line(1), held);
            EXPECT_STREQ(od_control.user_name, "Mary Jones");
            EXPECT_EQ(od_control.caller_timelimit, 60);
        } else {
            EXPECT_EQ(std::string(od_control.user_password), chain_password);
            EXPECT_EQ(held_line(12), "LAST") << "line 30 is still line 30";
        }
        end();
        EXPECT_EQ(read_file(c.file), c.text) << "written back line for line";
    }
}

// EXITINFO.BBS strings may hold any byte; a line end or Ctrl-Z in one split
// the DORINFO1.DEF written back, or ended it early for the BBS.
TEST_F(hardening, drop_values_stay_on_their_line) {
    write_file("DORINFO1.DEF", dos_lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", " 0", "MARY", "JONES", "CITY",
                                          "1", "10", "60"}));
    std::string exitinfo(476, '\0');
    auto put = [&](size_t at, const std::string& text) {
        exitinfo[at] = static_cast<char>(text.size());
        exitinfo.replace(at + 1, text.size(), text);
    };
    put(241, "Bob\nSmith");   // user_name
    put(277, "Here\r\x1AX");  // user_location
    exitinfo[373] = 50;       // user_security
    exitinfo[435] = 30;       // caller_timelimit
    write_file("exitinfo.bbs", exitinfo);
    ASSERT_TRUE(start());
    EXPECT_STREQ(od_control.user_name, "Bob\nSmith");
    end();
    EXPECT_EQ(read_file("DORINFO1.DEF"), dos_lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", " 0", "BOB SMITH",
                                                    "", "HERE  X", "0", "50", "30"}));
    auto exitinfo_after = read_file("exitinfo.bbs");
    ASSERT_TRUE(exitinfo_after);
    EXPECT_EQ(exitinfo_after->substr(241, 10), exitinfo.substr(241, 10)) << "EXITINFO.BBS keeps the bytes as they were";
}

}  // namespace

// Fields that lost their terminator (an application filling one to the
// brim) are written to their capacity and no further: before, the writer
// ran on into the fields behind them.
TEST_F(hardening, drop_unterminated_fields_end_at_their_capacity) {
    write_file("DORINFO1.DEF", dos_lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", " 0", "MARY", "JONES", "CITY",
                                          "1", "10", "60"}));
    ASSERT_TRUE(start());
    std::memset(od_control.user_name, 'q', sizeof od_control.user_name);
    std::memset(od_control.user_location, 'l', sizeof od_control.user_location);
    end();
    EXPECT_EQ(read_file("DORINFO1.DEF"),
              dos_lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", " 0",
                         std::string(36, 'Q'), "", std::string(26, 'L'), "1", "10", "60"}));
}

TEST(hardening_strings, c2pasc_reads_no_more_than_its_capacity) {
    const char source[5] = {'a', 'b', 'c', 'd', 'e'};  // no terminator
    char field[4] = {};
    runtime::c2pasc(field, 3, source);
    EXPECT_EQ(std::string(field, 4),
              "\x03"
              "abc");
}

// The sysop's chat key taken in the kernel turn of a colour change: the
// colour sequence went out overwritten by chat's own (a zero byte and the
// tail of the old sequence), built against the colour from before chat, so
// the caller's screen took another colour than the sysop's.
TEST_F(hardening, chat_inside_a_colour_change_leaves_both_screens_alike) {
    struct mode {
        const char* name;
        bool avatar;
        picture::cells (*replay)(std::string_view);
    };
    for (const mode& m : {mode{"ansi", false, replay::ansi}, mode{"avatar", true, replay::avatar}}) {
        SCOPED_TRACE(m.name);
        od_reset_runtime();
        line.sent.clear();
        start_session(19200, 0);
        od_control.caller_ansi = !m.avatar;
        od_control.od_avatar = m.avatar;
        od_set_attrib(0x07);
        od_disp_str("Before chat\n\r");
        keys.press(KEY_ALT_C);                    // taken by the turn of the next output
        keys.press_at(clock.now + 5, KEY_ALT_C);  // and chat ended a few ticks later
        od_set_attrib(0x4F);
        od_set_cursor(10, 20);
        od_disp_str("After chat");
        EXPECT_EQ(line.sent.find('\0'), std::string::npos) << "no stray bytes reach the caller";
        EXPECT_NE(line.sent.find("Chat mode ended"), std::string::npos);
        EXPECT_EQ(picture::visible_differences(picture::from_screen(screen), m.replay(line.sent), 1, 23),
                  std::vector<std::string>{});
    }
}

// A negative maximum length let the line editor write on past the buffer.
TEST_F(hardening, line_editor_with_a_negative_maximum_takes_nothing) {
    start_session();
    keys.type("abc\r");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    od_input_str(buffer, -1, 32, 127);
    EXPECT_EQ(std::string(buffer, 4), std::string("\0xxx", 4));
}

// EXITINFO.BBS was written over in place: a write that failed part way (a
// full disk, a file size limit) left the start of the new record on the rest
// of the old one. Now it is replaced whole or not at all, and nothing is left
// beside it. The session runs in a child process under a file size limit of
// 100 bytes (DORINFO1.DEF fits, EXITINFO.BBS does not), with the record's
// fields changed on both sides of that offset.
TEST_F(hardening, exitinfo_write_back_is_whole_or_nothing) {
    const std::string dorinfo =
        dos_lines({"BBS", "JOHN", "SMITH", "COM0", "0 BAUD,N,8,1", " 0", "MARY", "JONES", "CITY", "1", "10", "60"});
    std::string record(476 + 1017, '\0');
    record[241] = 4;
    record.replace(242, 4, "Mary");
    record[435] = 60;  // minutes left
    write_file("DORINFO1.DEF", dorinfo);
    write_file("exitinfo.bbs", record);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (!start()) _exit(2);
        od_control.system_calls = 12345;   // offset 2
        od_control.caller_timelimit = 30;  // offset 435
        auto code = run([] { od_exit(0, FALSE); });
        _exit(code == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file("exitinfo.bbs"), record) << "the old record, not half of the new one";
    auto text = read_file("DORINFO1.DEF");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with("\r\n30\r\n")) << "DORINFO1.DEF fits the limit and is written whole";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DORINFO1.DEF", "exitinfo.bbs"})) << "nothing left beside them";

    // Without the limit the whole new record goes back.
    ASSERT_TRUE(start());
    od_control.caller_timelimit = 30;
    end();
    auto written = read_file("exitinfo.bbs");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), record.size());
    EXPECT_EQ((*written)[435], 30);
}

// A port number of -2147483648 (SFDOORS.DAT line 6, CHAIN.TXT line 21) made
// port = n - 1 overflow; the port takes the low bits of the wrapped value.
TEST_F(hardening, drop_port_number_at_the_edge_of_32_bits) {
    std::vector<std::string> sfdoors = {"17", "BOB", "SECRET", "BOB", "0", "-2147483648", "60", "", "", "TRUE", "50",
                                        "0", "0", "", "", "", "FALSE", "", "", "", "TRUE", "", "", "", "", "", "",
                                        "0", "0", "0", "555", "TOWN"};
    write_file("sfdoors.dat", lines(sfdoors));
    ASSERT_TRUE(start());
    EXPECT_EQ(od_control.port, -1);
    EXPECT_EQ(od_control.baud, 0u);
    end();
    EXPECT_NE(read_file("sfdoors.dat")->find("\r\n0\r\n-2147483648\r\n60\r\n"), std::string::npos)
        << "unchanged, the port line goes back as read";
}
