// The output path: kernel turns around every call, mirroring before sending,
// one driver send per byte, bytes passed through untouched, od_printf's buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace {

using namespace std::string_literals;

// A line that notes, at each send, what the local screen and the kernel had
// done by then.
struct watching_line : fake::line {
    using fake::line::line;
    // Set by the fixture before a session starts, since send() reads the cursor through it without
    // a null check.
    platform::screen* model = nullptr;
    struct seen {
        uint8_t byte;
        // Zero when the cursor stands in column 1, where there is no cell to its left.
        uint8_t cell_before_cursor;  // the cell just left of the cursor
        uint32_t turns;
        bool opened;
    };
    std::vector<seen> sends;
    bool opened = false;

    bool open(int8_t port) override {
        opened = true;
        return fake::line::open(port);
    }
    void send(int8_t port, uint8_t byte) override {
        int col = model->cursor_col();
        int row = model->cursor_row();
        // Columns count from 1. Once "A" is mirrored at column 1 the cursor is at column 2, so the
        // cell read is column 1 and holds 'A'. Had the byte been sent first, the cell would still
        // show what was there before.
        uint8_t before = col > 1 ? model->at(col - 1, row).ch : 0;
        sends.push_back({byte, before, kernel_turns(), opened});
        fake::line::send(port, byte);
    }
};

class output : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        watched.model = &screen;
        // The watching line takes the driver's place, while keys, clock, host and screen stay the
        // fixture's own, so row() shows the same screen that send() looks at.
        platform::install({&watched, &keys, &clock, &host, &screen, nullptr});
    }
    watching_line watched{&clock};
};

TEST_F(output, remote_bytes_are_mirrored_then_sent_once_each_between_two_turns) {
    start_session(2400, 0);
    // Counted from here so that the turns start_session() used stay out of the sum.
    uint32_t before = kernel_turns();
    od_disp("ABC", 3, TRUE);
    EXPECT_EQ(kernel_turns() - before, 2u);
    ASSERT_EQ(watched.sends.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(watched.sends[i].byte, "ABC"[i]);
        EXPECT_EQ(watched.sends[i].cell_before_cursor, "ABC"[i]) << "mirrored before it is sent";
        // With a count of 10 before the call, each of the three bytes must see 11 and the call
        // must end at 12: the turns belong to the call, not to the byte.
        EXPECT_EQ(watched.sends[i].turns, before + 1) << "one turn before the bytes, one after";
    }
    EXPECT_EQ(watched.sent, "ABC");
    EXPECT_EQ(row(1).substr(0, 3), "ABC");
}

TEST_F(output, bytes_go_out_as_they_are_and_show_as_glyphs) {
    start_session(2400, 0);
    // The s suffix keeps all 8 bytes; as a plain C string the text would end at the NUL after 'a'.
    const std::string bytes = "a\0\x1B[1m\x0C\xDB"s;
    od_disp(bytes.data(), static_cast<int16_t>(bytes.size()), TRUE);
    EXPECT_EQ(watched.sent, bytes);
    EXPECT_EQ(row(1).substr(0, bytes.size()), bytes);
}

TEST_F(output, without_local_echo_only_the_caller_gets_the_bytes) {
    start_session(2400, 0);
    od_disp("xyz", 3, FALSE);
    EXPECT_EQ(watched.sent, "xyz");
    EXPECT_EQ(row(1), std::string(80, ' '));
}

TEST_F(output, local_mode_never_calls_the_driver) {
    start_session(0, 0);
    od_disp_str("local text");
    // Local mode without echo leaves this text nowhere to go, so columns 13 to 18 stay blank after
    // the 10 characters of "local text" and the 2 of "42".
    od_disp("hidden", 6, FALSE);
    od_printf("%d", 42);
    EXPECT_EQ(watched.total_calls, 0);
    EXPECT_EQ(row(1).substr(0, 12), "local text42");
    EXPECT_EQ(row(1).substr(12, 6), "      ");
}

TEST_F(output, empty_output_still_gives_two_kernel_turns) {
    start_session(2400, 0);
    struct c {
        const char* name;
        void (*call)();
    };
    // The size is signed, so -5 has to count as nothing to send and not turn into a huge length.
    const c cases[] = {
        {"size 0", [] { od_disp("abc", 0, TRUE); }},
        {"negative size", [] { od_disp("abc", -5, TRUE); }},
        {"empty string", [] { od_disp_str(""); }},
        {"empty printf", [] { od_printf("%s", ""); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        uint32_t before = kernel_turns();
        k.call();
        EXPECT_EQ(kernel_turns() - before, 2u);
    }
    EXPECT_EQ(watched.sent, "");
    EXPECT_EQ(row(1), std::string(80, ' '));
}

TEST_F(output, line_ends_are_not_translated) {
    start_session(0, 0);
    screen.gotoxy(5, 2);
    od_disp_str("ab\ncd\n\rX");
    // "ab" fills columns 5 and 6 and leaves the cursor at 7. The lone \n goes down to row 3 at
    // column 7, which is index 6; the later \n\r reaches column 1 of row 4.
    EXPECT_EQ(row(2).substr(4, 2), "ab");
    EXPECT_EQ(row(3).substr(6, 2), "cd") << "a lone \\n keeps the column";
    EXPECT_EQ(row(4).substr(0, 1), "X");
}

TEST_F(output, printf_formats_and_keeps_at_most_254_characters) {
    start_session(2400, 0);
    od_printf("%-5s|%3d|%c|%u|%i", "ab", 7, 'z', 65535u, -3);
    EXPECT_EQ(watched.sent, "ab   |  7|z|65535|-3");

    watched.sent.clear();
    // 254 is the limit itself and must arrive whole; of the 300 characters below, the last 46 are
    // dropped without an error.
    std::string exact(254, 'e');
    od_printf("%s", exact.c_str());
    EXPECT_EQ(watched.sent, exact);

    watched.sent.clear();
    std::string longer(300, 'l');
    od_printf("%s", longer.c_str());
    EXPECT_EQ(watched.sent, std::string(254, 'l'));
}

TEST_F(output, first_output_before_od_init_starts_the_session_first) {
    // With the drop file turned off, speed, port and time have to be set by hand before the first
    // output.
    od_control.od_disable = DIS_INFOFILE;
    od_control.baud = 2400;
    od_control.port = 1;
    od_control.caller_timelimit = 60;  // no drop file: the kernel would end a session without time
    od_disp_str("hi");
    EXPECT_TRUE(session_started());
    ASSERT_EQ(watched.sends.size(), 2u);
    EXPECT_TRUE(watched.sends[0].opened) << "the line was opened before the first byte";
    EXPECT_EQ(watched.sent, "hi");
    EXPECT_EQ(row(1).substr(0, 2), "hi") << "written into the session's cleared screen";
    // The exact list also proves that the line is opened and its speed set once only, not again
    // for the second byte.
    EXPECT_EQ((std::vector<std::string>{"open 1", "speed 1 A3 2400"}), watched.calls());
}

}  // namespace
