// The status line and help view on rows 24 and 25: cells and attributes of
// every field, the refresh over earlier values, the door's window and cursor
// kept, no scrolling, and nothing sent to the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/door_fixture.h"

namespace {

// Attribute bytes of a row: 70h, with F0h over columns from..to (1-based).
std::string attrs(int from = 0, int to = -1) {
    // With the default arguments the loop runs no time and the row stays plain. attrs(58, 67)
    // changes indexes 57 to 66, the ten cells of "[Keyboard]". F0h is 70h with the top bit set,
    // the blink bit of PC text attributes.
    std::string a(80, '\x70');
    for (int col = from; col <= to; ++col) a[col - 1] = '\xF0';
    return a;
}

// Text of a row with `text` put over it at column `col`.
std::string over(std::string row, int col, const std::string& text) {
    // As many characters are replaced as are put in, so a row of 80 stays 80 as long as the text
    // ends within it.
    row.replace(col - 1, text.size(), text);
    return row;
}

// Gives the tests a session with known fields, the two rows expected when no flag is set, and a
// door state to compare before and after a drawing. Expected rows are written out in full or made
// from name_row and second_row with over, so the column positions in those two strings matter to
// many tests.
class status_line : public door_fixture {
protected:
    // A remote caller (38400), status line drawn afresh with the fields set after od_init.
    void start(bool flags) {
        runtime::copy_field(od_control.user_name, "Ann Smith");
        runtime::copy_field(od_control.user_location, "Leeds");
        start_session(38400);
        // Set after the session has started; one started without these assignments shows security
        // 0 and 60 minutes. The status_create below then draws the new values, as the first
        // drawing came too early for them.
        od_control.user_security = 100;
        od_control.caller_timelimit = 45;
        set_flags(flags);
        runtime::status_create();
    }
    static void set_flags(bool on) {
        od_control.caller_ansi = on;
        od_control.od_avatar = on;
        od_control.ra_sysop_next = on;
        od_control.caller_wantchat = on;
        // Inverted, because the [Keyboard] tag shows when the caller's keyboard is switched off.
        od_control.od_user_keyboard_on = !on;
    }
    // The door's own state, which every drawing must leave as it found it.
    void door_state() {
        // Rows 24 and 25 lie outside this window, and 1Eh differs from the 70h of the status rows,
        // so a drawing that forgets to restore either one is noticed.
        screen.window(1, 1, 80, 23);
        screen.textattr(0x1E);
        screen.gotoxy(7, 5);
    }
    void expect_door_state_kept() {
        platform::text_info info{};
        screen.gettextinfo(&info);
        EXPECT_EQ(info.winleft, 1);
        EXPECT_EQ(info.wintop, 1);
        EXPECT_EQ(info.winright, 80);
        EXPECT_EQ(info.winbottom, 23);
        EXPECT_EQ(screen.attribute(), 0x1E);
        EXPECT_EQ(screen.cursor_col(), 7);
        EXPECT_EQ(screen.cursor_row(), 5);
    }

    const std::string name_row = "Ann Smith of Leeds at 38400 baud                                     [Line: 1]  ";
    const std::string second_row = "Security: 100    Time: 45 mins                                       [F9]=Help  ";
};

TEST_F(status_line, shows_every_flag_that_is_set) {
    start(true);
    EXPECT_EQ(row(24), "Ann Smith of Leeds at 38400 baud                         [Keyboard]  [Line: 1]  ");
    // The tag blinks in its ten columns, 58 to 67. On row 25 only [Want-Chat] does, in columns 57
    // to 67; [SN], [ANSI] and [AVT] stay plain.
    EXPECT_EQ(screen.row_attrs(24), attrs(58, 67));
    EXPECT_EQ(row(25), "Security: 100    Time: 45 mins    [SN] [ANSI] [AVT]     [Want-Chat]  [F9]=Help  ");
    EXPECT_EQ(screen.row_attrs(25), attrs(57, 67));
}

TEST_F(status_line, shows_no_flag_when_none_is_set) {
    start(false);
    EXPECT_EQ(row(24), name_row);
    EXPECT_EQ(screen.row_attrs(24), attrs());
    EXPECT_EQ(row(25), second_row);
    EXPECT_EQ(screen.row_attrs(25), attrs());
}

TEST_F(status_line, drawn_by_od_init_and_keeps_the_door_window) {
    runtime::copy_field(od_control.user_name, "Ann Smith");
    start_session(0);
    // The location is empty, which leaves two blanks between "of" and "at".
    EXPECT_EQ(row(24).substr(0, 24), "Ann Smith of  at 0 baud ");
    EXPECT_EQ(row(25).substr(0, 31), "Security: 0      Time: 60 mins ");
    // The last cell of the screen, where a plain console write would push the cursor on and
    // scroll.
    EXPECT_EQ(screen.at(80, 25).ch, ' ');
    EXPECT_EQ(screen.at(80, 25).attr, 0x70);
    EXPECT_EQ(screen.cursor_col(), 1);
    EXPECT_EQ(screen.cursor_row(), 1);
    // Row 23 is the bottom of the door's window, so the line end scrolls it and "door" moves up to
    // row 22.
    screen.gotoxy(1, 23);
    screen.cputs("door\r\n");  // scrolls the door's window, not the status rows
    EXPECT_EQ(row(22).substr(0, 4), "door");
    EXPECT_EQ(row(24).substr(0, 9), "Ann Smith");
}

TEST_F(status_line, every_drawing_keeps_window_colour_and_cursor_and_never_scrolls) {
    start(true);
    screen.gotoxy(1, 1);
    // A mark on the first row: if a drawing scrolled the screen, it would move or vanish.
    screen.cputs("top line");
    // Copied after the session has started and the mark is written, so that only output from the
    // drawings would make a difference.
    const std::string sent = line.sent;
    for (auto draw : {runtime::status_create, runtime::status_refresh, runtime::status_help}) {
        door_state();
        draw();
        expect_door_state_kept();
        EXPECT_EQ(row(1).substr(0, 8), "top line");
        EXPECT_EQ(screen.at(80, 25).attr, 0x70);
    }
    EXPECT_EQ(line.sent, sent);  // nothing of it reaches the caller
}

TEST_F(status_line, status_off_draws_nothing) {
    start(false);
    // start has already drawn the status line, so both rows are blanked first; otherwise the old
    // drawing would still be there to read.
    screen.window(1, 24, 80, 25);
    screen.textattr(0x07);
    screen.clrscr();
    od_control.od_status_on = 0;
    runtime::status_create();
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(25), std::string(80, ' '));
}

TEST_F(status_line, refresh_sets_and_wipes_every_flag) {
    start(false);
    set_flags(true);
    runtime::status_refresh();
    EXPECT_EQ(row(24), over(name_row, 58, "[Keyboard]"));
    EXPECT_EQ(screen.row_attrs(24), attrs(58, 67));
    EXPECT_EQ(row(25), "Security: 100    Time: 45 mins    [SN] [ANSI] [AVT]     [Want-Chat]  [F9]=Help  ");
    EXPECT_EQ(screen.row_attrs(25), attrs(57, 67));

    // Going from set back to clear shows that refresh writes blanks and plain attributes over a
    // tag, not just that it leaves the tag out.
    set_flags(false);
    runtime::status_refresh();
    EXPECT_EQ(row(24), name_row);
    EXPECT_EQ(screen.row_attrs(24), attrs());
    EXPECT_EQ(row(25), second_row);
    EXPECT_EQ(screen.row_attrs(25), attrs());
}

TEST_F(status_line, refresh_leaves_name_and_security_alone) {
    start(false);
    // The name and security level are drawn by status_create; refresh updates the time and the
    // flags, so the old values stay on screen.
    runtime::copy_field(od_control.user_name, "Someone Else");
    od_control.user_security = 5;
    runtime::status_refresh();
    EXPECT_EQ(row(24), name_row);
    EXPECT_EQ(row(25), second_row);
}

TEST_F(status_line, shrinking_minute_count_leaves_no_stray_character) {
    start(false);
    od_control.caller_timelimit = 100;
    runtime::status_create();
    // Index 23 is column 24, just after "Time: ", and "100 mins" fills the eight columns of the
    // field.
    EXPECT_EQ(row(25).substr(23, 8), "100 mins");
    od_control.caller_timelimit = 99;
    runtime::status_refresh();
    // "99 mins" is one character shorter than "100 mins"; without the blank after it the old s
    // would remain and read "99 minss".
    EXPECT_EQ(row(25), over(second_row, 24, "99 mins "));
    od_control.caller_timelimit = 9;
    runtime::status_refresh();
    EXPECT_EQ(row(25), over(second_row, 24, "9 mins  "));
}

TEST_F(status_line, negative_time_shows_as_negative_minutes) {
    start(false);
    od_control.caller_timelimit = -5;
    runtime::status_create();
    EXPECT_EQ(row(25).substr(23, 8), "-5 mins ");
    od_control.caller_timelimit = -12;
    runtime::status_refresh();
    // A sign and two digits still fit: "-12 mins" takes exactly eight columns.
    EXPECT_EQ(row(25), over(second_row, 24, "-12 mins"));
}

TEST_F(status_line, long_name_line_under_keyboard_tag) {
    const char* name = "Maximilian Bartholomew Worthingtons";  // 35 characters, the field's capacity
    const char* place = "Llanfairpwllgwyngyll Isle";           // 25 characters
    ASSERT_EQ(std::strlen(name), 35u);
    ASSERT_EQ(std::strlen(place), 25u);
    runtime::copy_field(od_control.user_name, name);
    runtime::copy_field(od_control.user_location, place);
    start_session(115200);
    // 35 for the name, 4 for " of ", 25 for the place and 16 for " at 115200 baud " make 80, a
    // whole row with nothing to spare.
    const std::string full = std::string(name) + " of " + place + " at 115200 baud ";
    ASSERT_EQ(full.size(), 80u);
    EXPECT_EQ(row(24), full);  // covers "[Line: 1]" from column 70 on

    od_control.od_user_keyboard_on = 0;
    runtime::status_create();
    EXPECT_EQ(row(24), over(full, 58, "[Keyboard]"));
    EXPECT_EQ(screen.row_attrs(24), attrs(58, 67));

    od_control.od_user_keyboard_on = 1;
    runtime::status_refresh();
    // Clearing the tag leaves ten blanks in the middle of the text; refresh does not put back the
    // letters the tag covered.
    EXPECT_EQ(row(24), over(full, 58, "          "));
    EXPECT_EQ(screen.row_attrs(24), attrs());
}

TEST_F(status_line, control_characters_in_a_name_neither_move_nor_ring) {
    runtime::copy_field(od_control.user_name, "Ann\nSmith\a\r\b");
    runtime::copy_field(od_control.user_location, "Leeds");
    start_session(38400);
    screen.gotoxy(1, 1);
    screen.cputs("top line");
    runtime::status_create();
    // Each control character becomes one blank: the newline parts the two words, and the three
    // after "Smith" add to the blank before "of" to make four.
    EXPECT_EQ(row(24).substr(0, 36), "Ann Smith    of Leeds at 38400 baud ");
    EXPECT_EQ(row(1).substr(0, 8), "top line");
    EXPECT_EQ(screen.bell_count(), 0);
}

TEST_F(status_line, help_view_replaces_both_rows_but_the_block) {
    start(true);
    runtime::status_help();
    // Every sysop key is named, the shell as what it is on Linux.
    const std::string both = row(24) + row(25);
    // The two rows are searched as one string, so a key may move from one row to the other without
    // failing the test.
    for (const char* key : {"[C]hat", "[H]angup", "[L]ockout", "[J]Shell", "[K]eyboard-Off", "[D]rop to BBS",
                            "[Alt-N] Sysop next", "[Up/Down] Time", "[F1] Status line"})
        EXPECT_NE(both.find(key), std::string::npos) << key;
    EXPECT_EQ(both.find("Dos"), std::string::npos);
    // The session began with blinking tags, so plain rows show that the help view also resets the
    // attributes.
    EXPECT_EQ(screen.row_attrs(24), attrs());
    // Column 80 is left out here and checked by itself below. The last of these 79 columns must be
    // blank too, which is why the last character that is not a blank has to come before index 78.
    const std::string banner = row(25).substr(0, 79);
    EXPECT_EQ(banner.substr(0, 16), "  RANKSCOPE 2.00");
    EXPECT_LT(banner.find_last_not_of(' '), 78u) << "the wording is padded with blanks";
    EXPECT_EQ(screen.row_attrs(25), attrs());
    EXPECT_EQ(screen.at(80, 25).ch, ' ');
    // Read as unsigned, so that a byte above 7Fh is compared as a large number and not as a
    // negative one.
    for (unsigned char c : banner) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
}

TEST_F(status_line, help_view_writes_the_application_text_or_none) {
    start(false);
    od_control.od_help_text = "  Own help";
    runtime::status_help();
    // Only the ten characters of the text are written; the rest of the name row stays as it was.
    EXPECT_EQ(row(24), over(name_row, 1, "  Own help"));
    // Draws the name row again, so that the next check starts from a row without the help text.
    runtime::status_create();
    od_control.od_help_text = nullptr;
    runtime::status_help();
    // With a null text row 24 is left alone, while row 25 still gets the banner.
    EXPECT_EQ(row(24), name_row);
    EXPECT_EQ(row(25).substr(0, 16), "  RANKSCOPE 2.00");
}

}  // namespace
