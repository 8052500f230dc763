// Terminal control sequences: the bytes each function sends in AVATAR, ANSI,
// plain and both-flags modes, what it does to the local screen model, and
// (through libvterm) what an ANSI caller's terminal makes of the bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <vterm.h>

#include "support/door_fixture.h"

namespace {

using namespace std::string_literals;

// The two control-block flags that pick the output dialect, with a name that only labels a failing
// case.
struct mode {
    const char* name;
    uint8_t avatar;
    uint8_t ansi;
};
constexpr mode plain{"plain", 0, 0};
constexpr mode ansi{"ansi", 0, 1};
constexpr mode avatar{"avatar", 1, 0};
constexpr mode both{"both", 1, 1};

class sequences : public door_fixture {
protected:
    // A remote session, so every byte meant for the caller reaches the fake line.
    void SetUp() override {
        door_fixture::SetUp();
        start_session(2400, 0);
        od_kernal();  // the session's first turn, which draws the status line in full
        line.sent.clear();
    }
    void set_mode(const mode& m) {
        od_control.od_avatar = m.avatar;
        od_control.caller_ansi = m.ansi;
    }
    // Make `attribute` the caller's colour as last sent (AVATAR sends it
    // whole), in whatever mode the test is in.
    void caller_colour(uint8_t attribute) {
        in_avatar([&] { od_set_attrib(attribute); });
        line.sent.clear();
    }
    // Whether the caller's colour as last sent is `attribute`: AVATAR sends
    // nothing for a colour the caller already has.
    bool caller_colour_is(uint8_t attribute) {
        // The probe has effects of its own: when the answer is false, `attribute` has been sent
        // and is now the caller's colour, and line.sent is overwritten. Ask it after the other
        // checks on a step.
        bool unchanged = false;
        in_avatar([&] { unchanged = sent_by([&] { od_set_attrib(attribute); }).empty(); });
        return unchanged;
    }
    void in_avatar(const std::function<void()>& action) {
        mode was{"", od_control.od_avatar, od_control.caller_ansi};
        set_mode(avatar);
        action();
        set_mode(was);
    }
    // Run `action`; the bytes it sent, and the kernel turns it caused in `turns`.
    std::string sent_by(const std::function<void()>& action, uint32_t* turns = nullptr) {
        // Bytes from before the call are discarded, so nothing sent earlier mixes into the result.
        // Turns are a difference of the running counter, and a null `turns` means the test does
        // not need them.
        line.sent.clear();
        uint32_t before = kernel_turns();
        action();
        if (turns != nullptr) *turns = kernel_turns() - before;
        return line.sent;
    }
    // Fill one whole-screen row with a character without moving the cursor.
    void fill_row(int r, char ch) {
        // Cells are pairs of character and attribute, 160 bytes for 80 columns. puttext takes
        // whole-screen coordinates, which lets a test mark row 24 although the session's window
        // ends at row 23.
        uint8_t cells[2 * 80];
        for (int i = 0; i < 80; ++i) {
            cells[2 * i] = static_cast<uint8_t>(ch);
            cells[2 * i + 1] = 0x07;
        }
        screen.puttext(1, r, 80, r, cells);
    }
};

TEST_F(sequences, ansi_colour_examples_byte_for_byte) {
    struct example {
        uint8_t before, attribute;
        std::string after_esc;
    };
    // Parameters run reset, blink, bold, foreground, background, and unchanged colours are left
    // out. From 07h to 4Fh the foreground stays 7, so bold and background 4 give 1;41. From 8Eh to
    // 0Eh blink ends, which takes a reset, and after the reset bold and both colours have to go
    // out again. An unchanged 07h still sends 22.
    const example examples[] = {
        {0xFF, 0x07, "[0;37;40m"}, {0x07, 0x4F, "[1;41m"}, {0x4F, 0x8E, "[5;1;33;40m"},
        {0x8E, 0x0E, "[0;1;33;40m"}, {0x07, 0x07, "[22m"},
    };
    set_mode(ansi);
    for (const auto& e : examples) {
        SCOPED_TRACE(e.after_esc);
        caller_colour(e.before);
        uint32_t turns = 0;
        EXPECT_EQ(sent_by([&] { od_set_attrib(e.attribute); }, &turns), "\x1B" + e.after_esc);
        EXPECT_EQ(turns, 2u);
        EXPECT_EQ(screen.attribute(), e.attribute);
        EXPECT_TRUE(caller_colour_is(e.attribute));
    }
}

TEST_F(sequences, ansi_leaving_a_bright_colour_resets_first) {
    // Only a reset ends bold on every ANSI terminal.
    struct example {
        uint8_t before, attribute;
        std::string after_esc;
    };
    // After a reset the attributes that should remain are sent again: 8Fh to 87h keeps blink,
    // hence 0;5, and 8Eh to 0Fh keeps bold, hence 0;1. From 4Fh to 30h foreground 0 becomes 30 and
    // background 3 becomes 46. 07h to 02h has neither bold nor blink to end, so 22 and the new
    // foreground are enough.
    const example examples[] = {
        {0x0F, 0x07, "[0;37;40m"},
        {0x4F, 0x30, "[0;30;46m"},
        {0x8F, 0x87, "[0;5;37;40m"},
        {0x0F, 0x82, "[0;5;32;40m"},
        {0x8E, 0x0F, "[0;1;37;40m"},
        {0x07, 0x02, "[22;32m"},
    };
    set_mode(ansi);
    for (const auto& e : examples) {
        SCOPED_TRACE(e.after_esc);
        caller_colour(e.before);
        EXPECT_EQ(sent_by([&] { od_set_attrib(e.attribute); }), "\x1B" + e.after_esc);
    }
}

// SGR 2 is faint on xterm and PuTTY: no colour change may carry it, from
// any colour to any other (and an unchanged one).
TEST_F(sequences, ansi_colour_sequences_never_ask_for_faint) {
    set_mode(ansi);
    std::string first;
    for (int from = 0; from < 256 && first.empty(); ++from) {
        for (int to = 0; to < 256; ++to) {
            caller_colour(static_cast<uint8_t>(from));
            std::string sent = sent_by([&] { od_set_attrib(to); });
            ASSERT_EQ(sent.substr(0, 2), "\x1B[");
            ASSERT_EQ(sent.back(), 'm');
            // ESC, [ and m are cut off and a semicolon is put at each end, so that a whole
            // parameter can be searched for. "[22;32m" becomes ";22;32;", which does not contain
            // ";2;", while "[2m" becomes ";2;" and does.
            std::string params = ";" + sent.substr(2, sent.size() - 3) + ";";
            if (params.find(";2;") != std::string::npos) {
                first = std::to_string(from) + " -> " + std::to_string(to) + ": " + sent.substr(1);
                break;
            }
        }
    }
    EXPECT_EQ(first, "");
}

TEST_F(sequences, ansi_colours_map_pc_colour_bits_to_ansi_numbers) {
    // PC colour bits run blue, green, red; ANSI numbers red, green, blue.
    set_mode(ansi);
    const char* fg[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
    for (int c = 0; c < 8; ++c) {
        // Starting from FFh, with bold and blink on, forces the reset form in each round, so both
        // colours are named. Colour 3 gives attribute 33h and must send 0;36;46.
        caller_colour(0xFF);
        EXPECT_EQ(sent_by([&] { od_set_attrib(c << 4 | c); }),
                  "\x1B[0;"s + fg[c] + ";" + std::to_string(std::stoi(fg[c]) + 10) + "m")
            << "colour " << c;
    }
}

TEST_F(sequences, avatar_attribute_is_sent_only_when_it_changes) {
    set_mode(avatar);
    caller_colour(0x07);
    uint32_t turns = 0;
    EXPECT_EQ(sent_by([] { od_set_attrib(0x4F); }, &turns), "\x16\x01\x4F");
    EXPECT_EQ(turns, 2u);
    EXPECT_EQ(screen.attribute(), 0x4F);
    EXPECT_EQ(sent_by([] { od_set_attrib(0x4F); }, &turns), "");
    EXPECT_EQ(turns, 0u);
}

TEST_F(sequences, both_flags_send_avatar_then_only_the_intensity_in_ansi) {
    set_mode(both);
    caller_colour(0x07);
    EXPECT_EQ(sent_by([] { od_set_attrib(0x8E); }), "\x16\x01\x8E\x1B[1m");
    EXPECT_EQ(screen.attribute(), 0x8E);
    // The AVATAR part is skipped for a repeated colour, but the ANSI bold goes out again. 8Eh
    // carries the intensity bit 08h.
    EXPECT_EQ(sent_by([] { od_set_attrib(0x8E); }), "\x1B[1m");
}

TEST_F(sequences, plain_mode_changes_nothing_on_either_screen) {
    set_mode(plain);
    screen.gotoxy(7, 4);
    uint32_t turns = 0;
    EXPECT_EQ(sent_by([] { od_set_attrib(0x4F); }, &turns), "");
    EXPECT_EQ(sent_by([] { od_set_cursor(10, 20); }, &turns), "");
    EXPECT_EQ(turns, 0u);
    EXPECT_EQ(screen.attribute(), 0x07);
    EXPECT_EQ(screen.cursor_col(), 7);
    EXPECT_EQ(screen.cursor_row(), 4);
    // No colour was sent in this mode, so FFh must still be the recorded one. Had 4Fh been
    // recorded without being sent, AVATAR would later skip a colour the caller never got.
    EXPECT_TRUE(caller_colour_is(0xFF)) << "the caller's colour is still the first one";
}

TEST_F(sequences, colour_sequences_are_not_mirrored_locally) {
    set_mode(both);
    screen.gotoxy(3, 3);
    od_set_attrib(0x1E);
    od_set_cursor(5, 12);
    EXPECT_EQ(row(3), std::string(80, ' '));
    EXPECT_EQ(row(5), std::string(80, ' '));
}

TEST_F(sequences, cursor_placement_per_mode) {
    struct c {
        mode m;
        int row, column;
        std::string bytes;
        uint32_t turns;
    };
    // The row comes before the column in both dialects. AVATAR sends them as raw bytes, so 5,12
    // goes out as 05 0C, while ANSI writes decimal digits. With both flags the AVATAR form goes
    // first and the turns add up, two for each sequence.
    const c cases[] = {
        {ansi, 5, 12, "\x1B[5;12H", 2},
        {avatar, 5, 12, "\x16\x08\x05\x0C", 2},
        {both, 5, 12, "\x16\x08\x05\x0C\x1B[5;12H", 4},
        {ansi, 23, 80, "\x1B[23;80H", 2},
        {avatar, 1, 1, "\x16\x08\x01\x01", 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.m.name + " "s + std::to_string(k.row) + "," + std::to_string(k.column));
        set_mode(k.m);
        screen.gotoxy(1, 1);
        uint32_t turns = 0;
        EXPECT_EQ(sent_by([&] { od_set_cursor(k.row, k.column); }, &turns), k.bytes);
        EXPECT_EQ(turns, k.turns);
        EXPECT_EQ(screen.cursor_col(), k.column);
        EXPECT_EQ(screen.cursor_row(), k.row);
    }
}

// Whatever numbers an application passes go out in full, in decimal; the
// local cursor stays where it was, off the screen as they are.
TEST_F(sequences, cursor_numbers_off_the_screen_go_out_in_full) {
    const std::pair<std::pair<int, int>, std::string> cases[] = {
        {{0, 100}, "\x1B[0;100H"},
        {{-7, 2147483647}, "\x1B[-7;2147483647H"},
        {{-2147483647 - 1, 9}, "\x1B[-2147483648;9H"},
    };
    set_mode(ansi);
    for (const auto& [where, bytes] : cases) {
        screen.gotoxy(3, 4);
        EXPECT_EQ(sent_by([&] { od_set_cursor(where.first, where.second); }), bytes);
        EXPECT_EQ(screen.cursor_col(), 3);
        EXPECT_EQ(screen.cursor_row(), 4);
    }
}

TEST_F(sequences, clear_screen_per_mode) {
    struct c {
        mode m;
        std::string bytes;
        uint8_t local_attr;
    };
    // cur_attrib is 1Eh; the local attribute before the clear is 07h.
    const c cases[] = {
        {plain, "\x0C", 0x07},
        {ansi, "\x1B[2J\x1B[H", 0x07},
        {avatar, "\x0C\x16\x01\x1E", 0x1E},
        {both, "\x0C\x16\x01\x1E\x1B[1m", 0x1E},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.m.name);
        set_mode(k.m);
        caller_colour(0x1E);
        // This has to follow caller_colour, which sets the local attribute to 1Eh as well. The two
        // then differ, which shows which one the clear and the steps after it use.
        screen.textattr(0x07);
        fill_row(1, 'x');
        fill_row(23, 'x');
        fill_row(24, 's');
        screen.gotoxy(10, 10);
        EXPECT_EQ(sent_by([] { od_clr_scr(); }), k.bytes);
        EXPECT_EQ(row(1), std::string(80, ' '));
        EXPECT_EQ(row(23), std::string(80, ' '));
        EXPECT_EQ(row(24), std::string(80, 's')) << "outside the window";
        EXPECT_EQ(screen.at(1, 1).attr, 0x07) << "cleared in the attribute in effect";
        EXPECT_EQ(screen.cursor_col(), 1);
        EXPECT_EQ(screen.cursor_row(), 1);
        EXPECT_EQ(screen.attribute(), k.local_attr);
        EXPECT_TRUE(caller_colour_is(0x1E));
    }
}

TEST_F(sequences, no_clear_for_a_caller_without_the_clear_bit) {
    set_mode(avatar);
    // The default is 6, that is 02h and 04h. Here 02h is missing, and the call must return before
    // it sends, takes a turn or touches the local rows.
    od_control.user_attribute = 0x04 | 0x08;
    fill_row(1, 'x');
    uint32_t turns = 0;
    EXPECT_EQ(sent_by([] { od_clr_scr(); }, &turns), "");
    EXPECT_EQ(turns, 0u);
    EXPECT_EQ(row(1), std::string(80, 'x'));
}

TEST_F(sequences, clear_line_per_mode_and_column) {
    struct c {
        mode m;
        int column;
        std::string bytes;
    };
    // Plain callers are blanked with spaces and walked back with backspaces. From column 1 that is
    // 79 of each, from column 40 it is 40 of each (columns 40 to 79), and at column 80 nothing
    // remains to blank.
    const std::string from1 = std::string(79, ' ') + std::string(79, '\b');
    const std::string from40 = std::string(40, ' ') + std::string(40, '\b');
    const c cases[] = {
        {plain, 1, from1},         {plain, 40, from40},         {plain, 80, ""},
        {ansi, 1, "\x1B[K"},       {ansi, 80, "\x1B[K"},        {avatar, 1, "\x16\x07"},
        {avatar, 80, "\x16\x07"},  {both, 1, "\x16\x07"},       {both, 80, "\x16\x07"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.m.name + " column "s + std::to_string(k.column));
        set_mode(k.m);
        fill_row(5, 'x');
        screen.gotoxy(k.column, 5);
        uint32_t turns = 0;
        EXPECT_EQ(sent_by([] { od_clr_line(); }, &turns), k.bytes);
        EXPECT_EQ(turns, 2u);
        // For column 40 this expects 39 x, 40 blanks and the last x; for column 80 the row stays
        // all x. Writing column 80 would move the cursor on to the next row.
        EXPECT_EQ(row(5), std::string(k.column - 1, 'x') + std::string(80 - k.column, ' ') + "x")
            << "blanked up to column 79; column 80 is never written";
        EXPECT_EQ(row(6), std::string(80, ' ')) << "nothing wraps";
        EXPECT_EQ(screen.cursor_col(), k.column);
        EXPECT_EQ(screen.cursor_row(), 5);
    }
}

TEST_F(sequences, repeat_per_mode_with_count_and_character_edges) {
    struct c {
        mode m;
        char ch;
        uint8_t count;
        std::string bytes;
        std::string local;  // what appears at the cursor
    };
    // AVATAR packs a run into 19h, the character and the count, and sends those three bytes even
    // for a count of 0. The s suffix keeps zero bytes that would otherwise end the string. NUL
    // characters go out to the caller but leave no mark locally.
    const c cases[] = {
        {plain, '\xC4', 5, "\xC4\xC4\xC4\xC4\xC4", "\xC4\xC4\xC4\xC4\xC4"},
        {ansi, '\xDB', 3, "\xDB\xDB\xDB", "\xDB\xDB\xDB"},
        {avatar, '\xDB', 3, "\x19\xDB\x03"s, "\xDB\xDB\xDB"},
        {both, '\xDB', 3, "\x19\xDB\x03"s, "\xDB\xDB\xDB"},
        {plain, '*', 0, "", ""},
        {avatar, '*', 0, "\x19*\x00"s, ""},
        {plain, '\0', 4, "\0\0\0\0"s, ""},
        {ansi, '\0', 2, "\0\0"s, ""},
        {avatar, '\0', 4, "\x19\x00\x04"s, ""},
        {plain, 'z', 255, std::string(255, 'z'), std::string(70, 'z')},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.m.name + " count "s + std::to_string(k.count) + " char " + std::to_string(uint8_t(k.ch)));
        set_mode(k.m);
        screen.clrscr();
        screen.gotoxy(11, 2);
        uint32_t turns = 0;
        EXPECT_EQ(sent_by([&] { od_repeat(k.ch, k.count); }, &turns), k.bytes);
        EXPECT_EQ(turns, 2u);
        EXPECT_EQ(row(2).substr(10, k.local.size()), k.local);
        // Columns 11 to 80 hold 70 characters, so the run of 255 is compared over its first 70
        // cells and its final cursor is left unchecked. For NUL and for a count of 0 the cursor
        // check does the work: it must still be in column 11.
        if (k.count <= 70) {
            EXPECT_EQ(screen.cursor_col(), 11 + static_cast<int>(k.local.size()));
        }
    }
}

TEST_F(sequences, add_to_sequence_starts_then_appends) {
    char buffer[40];
    bool started = false;
    runtime::add_to_sequence(buffer, started, 5);
    EXPECT_EQ(std::string(buffer), "\x1B[5");
    EXPECT_TRUE(started);
    runtime::add_to_sequence(buffer, started, 33);
    runtime::add_to_sequence(buffer, started, 40);
    EXPECT_EQ(std::string(buffer), "\x1B[5;33;40");
    // The flag alone decides between starting and appending: with false the old "5;33;40" is
    // overwritten, terminator included.
    bool fresh = false;
    runtime::add_to_sequence(buffer, fresh, 0);
    EXPECT_EQ(std::string(buffer), "\x1B[0") << "a new sequence starts over";
}

class sequences_before_init : public door_fixture {};

TEST_F(sequences_before_init, each_function_starts_the_session_first) {
    const std::function<void()> calls[] = {
        [] { od_clr_scr(); },      [] { od_set_cursor(2, 2); }, [] { od_set_attrib(0x1F); },
        [] { od_clr_line(); },     [] { od_repeat('-', 3); },
    };
    for (const auto& call : calls) {
        od_reset_runtime();
        screen.reset();
        od_control.od_disable = DIS_INFOFILE;
        od_control.caller_timelimit = 60;  // no drop file: the kernel would end a session without time
        call();
        EXPECT_TRUE(session_started());
        // The new session is in plain mode, where od_set_cursor(2, 2) does nothing, so row 1 holds
        // for all five calls.
        EXPECT_EQ(screen.cursor_row(), 1) << "inside the session's window";
    }
}

// What an ANSI caller's terminal makes of the bytes, decoded by libvterm.
class sequences_replayed : public sequences {
protected:
    void SetUp() override {
        sequences::SetUp();
        vt = vterm_new(25, 80);
        vterm_set_utf8(vt, 0);
        vts = vterm_obtain_screen(vt);
        vterm_screen_reset(vts, 1);
        set_mode(ansi);
        // This gives the terminal and the session the same known colour. Its bytes wait in
        // line.sent until the first replay().
        od_set_attrib(0x07);
    }
    void TearDown() override {
        vterm_free(vt);
        sequences::TearDown();
    }
    // Feed the terminal everything sent since the last call.
    void replay() {
        vterm_input_write(vt, line.sent.data(), line.sent.size());
        line.sent.clear();
    }
    // ANSI colour index to PC colour: the red and blue bits trade places.
    static int pc_colour(const VTermColor& c) {
        // An RGB colour or an index above 7 gives -1, which pc_attr passes on, so that the
        // comparison with a real attribute fails.
        if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 7) return -1;
        int i = c.indexed.idx;
        // Green, bit 2, stays. ANSI 3 (red and green) gives 2 | 4 = 6, and ANSI 4 (blue) gives 1.
        return (i & 2) | (i & 1) << 2 | (i & 4) >> 2;
    }
    static int pc_attr(int fg, int bg, bool bold, bool blink) {
        if (fg < 0 || bg < 0) return -1;
        return fg | (bold ? 0x08 : 0) | bg << 4 | (blink ? 0x80 : 0);
    }
    // The terminal's current pen as a PC attribute, -1 when a colour is not one of the eight.
    int pen() const {
        VTermState* state = vterm_obtain_state(vt);
        VTermValue fg, bg, bold, blink;
        vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
        vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
        vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
        vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
        return pc_attr(pc_colour(fg.color), pc_colour(bg.color), bold.boolean, blink.boolean);
    }
    VTerm* vt = nullptr;
    VTermScreen* vts = nullptr;
};

TEST_F(sequences_replayed, every_colour_change_leaves_the_callers_terminal_in_that_colour) {
    int mismatches = 0;
    std::string first;
    int from = 0xFF;  // the session's first colour
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // Sending a, then b for each pair covers a to b here and b to a when the next round
            // starts with a again. Colours are not preset through AVATAR, because the terminal
            // must receive each change as ANSI.
            for (int attr : {a, b}) {
                od_set_attrib(attr);
                replay();
                if (pen() != attr && mismatches++ == 0)
                    first = std::to_string(from) + " -> " + std::to_string(attr) + " gave " + std::to_string(pen());
                from = attr;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first: " << first;
}

TEST_F(sequences_replayed, a_drawn_screen_matches_the_local_one) {
    // What was there before is cleared on both (a VT terminal takes a form feed as a line feed).
    od_disp_str("Connected to the board.\n\rEscape character is '^]'.\n\r");
    od_clr_scr();
    od_clr_line();
    od_set_attrib(0x4F);
    od_disp_str(" RANKSCOPE 2.00 ");
    od_set_attrib(0x30);
    od_disp_str("   TOP TEN  ");
    od_set_cursor(2, 1);
    od_set_attrib(0x0F);
    od_printf(" SysOp: %s     Node: %s", "Jane Doe", "1");
    // Names go to rows 9 to 11; the bars climb from row 17 to 15 at columns 6, 10 and 14. The
    // colours go back and forth between dark and bright, so the reset form is used repeatedly.
    for (int p = 1; p <= 3; ++p) {
        od_set_cursor(8 + p, 3);
        od_set_attrib(p == 1 ? 0x02 : 0x03);
        od_printf("%d. %s", p, "A Caller");
        od_set_attrib(0x0F);
        od_printf("%7i", 100 * p);
        od_set_cursor(18 - p, 6 + 4 * (p - 1));
        od_set_attrib(p == 1 ? 0x02 : 0x04);
        od_repeat('\xDB', 2);
        od_set_attrib(0x08);
        od_disp_str("\xDC");
    }
    od_set_cursor(7, 1);
    od_set_attrib(0x1E);
    od_disp_str("a line that gets cleared");
    od_set_cursor(7, 7);
    od_set_attrib(0x0F);
    od_clr_line();
    // od_clr_line leaves column 80 alone on the local screen, while ESC [ K erases to the end of
    // the line; clreol brings the local row level with the terminal.
    screen.clreol();
    od_set_cursor(20, 9);
    od_set_attrib(0x8E);
    od_disp_str("READING...");
    od_set_cursor(21, 4);
    od_set_attrib(0x07);
    od_disp_str("plain\n\rnext");
    replay();

    // Rows 24 and 25 are left out: they hold the status line, which is drawn on the local screen
    // and not sent to the caller.
    for (int r = 1; r <= 23; ++r) {
        for (int c = 1; c <= 80; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(vts, VTermPos{r - 1, c - 1}, &cell);
            uint32_t ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];
            const auto& local = screen.at(c, r);
            // Without UTF-8, libvterm shows bytes A0h-FFh through a 7-bit set.
            uint32_t expect = local.ch >= 0xA0 ? local.ch & 0x7F : local.ch;
            ASSERT_EQ(ch, expect) << "row " << r << " column " << c;
            if (local.ch == ' ') continue;  // blanks differ only in unseen foregrounds
            int attr = pc_attr(pc_colour(cell.fg), pc_colour(cell.bg), cell.attrs.bold, cell.attrs.blink);
            ASSERT_EQ(attr, local.attr) << "row " << r << " column " << c;
        }
    }
}

}  // namespace
