// The screen model: windows, scrolling, wrap, control characters, clears,
// rectangles and formatted writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/screen.h"

namespace {

// The text starts at column 5, so after "ab" the cursor is at column 7; "\n" only moves it down a
// row, and "cd" lands in columns 7 and 8 of row 4, which is offset 6 in the zero-based string.
TEST(screen, newline_without_carriage_return_keeps_column) {
    platform::screen s;
    s.gotoxy(5, 3);
    s.cputs("ab\ncd");
    EXPECT_EQ(s.row_text(3).substr(4, 2), "ab");
    EXPECT_EQ(s.row_text(4).substr(6, 2), "cd");
}

// Relies on window() putting the cursor at the new window's top left, so "status" starts on row 24
// and "top" on row 1. The "\n" after "bottom" comes on row 23, the window's last, and scrolls rows
// 1 to 23 only: "bottom" moves to row 22 and "top" is lost.
TEST(screen, scrolls_inside_a_23_row_window) {
    platform::screen s;
    s.window(1, 24, 80, 25);
    s.cputs("status");
    s.window(1, 1, 80, 23);
    s.cputs("top\r\n");
    s.gotoxy(1, 23);
    s.cputs("bottom\r\n");
    EXPECT_EQ(s.row_text(22).substr(0, 6), "bottom");
    EXPECT_EQ(s.row_text(23), std::string(80, ' '));
    EXPECT_EQ(s.row_text(24).substr(0, 6), "status");
    EXPECT_NE(s.row_text(1).substr(0, 3), "top");
}

// A character written with the cursor at column 80 of row 25 would scroll the screen; puttext
// stores the character and attribute pair directly, so row 1 stays where it is.
TEST(screen, puttext_into_last_cell_does_not_scroll) {
    platform::screen s;
    s.gotoxy(1, 1);
    s.cputs("first");
    const uint8_t cell[2] = {'X', 0x70};
    ASSERT_TRUE(s.puttext(80, 25, 80, 25, cell));
    EXPECT_EQ(s.at(80, 25).ch, 'X');
    EXPECT_EQ(s.at(80, 25).attr, 0x70);
    EXPECT_EQ(s.row_text(1).substr(0, 5), "first");
}


// A screen with every cell of rows 1-25 holding a row letter, attribute 07h.
platform::screen lettered() {
    platform::screen s;
    // Each row is filled to column 79 only, and column 80 stays blank: an 80th character on row 25
    // would scroll the whole screen and shift every letter up a row.
    for (int r = 1; r <= 25; ++r) {
        s.gotoxy(1, r);
        for (int c = 1; c < 80; ++c) s.putch(static_cast<uint8_t>('a' + r - 1));
    }
    s.gotoxy(1, 1);
    return s;
}

TEST(screen, positions_are_relative_to_the_window) {
    platform::screen s;
    s.window(10, 5, 30, 10);
    s.gotoxy(3, 2);
    // Column 3, row 2 of a window whose corner is (10, 5) is screen cell (10 + 3 - 1, 5 + 2 - 1),
    // or (12, 6). The write then moves the cursor on to window column 4, as curx shows.
    s.putch('X');
    EXPECT_EQ(s.at(12, 6).ch, 'X');
    platform::text_info info{};
    s.gettextinfo(&info);
    EXPECT_EQ(info.winleft, 10);
    EXPECT_EQ(info.wintop, 5);
    EXPECT_EQ(info.winright, 30);
    EXPECT_EQ(info.winbottom, 10);
    EXPECT_EQ(info.curx, 4);
    EXPECT_EQ(info.cury, 2);
    EXPECT_EQ(info.screenwidth, 80);
    EXPECT_EQ(info.screenheight, 25);

    s.gotoxy(22, 1);  // outside the 21-column window: ignored
    s.gettextinfo(&info);
    EXPECT_EQ(info.curx, 4);
    s.window(0, 1, 80, 25);  // not on the screen: ignored
    s.gettextinfo(&info);
    EXPECT_EQ(info.winleft, 10);
}

// The window is 11 columns wide, so the twelfth character, "B", wraps to its second row.
// cursor_col() and cursor_row() count from the screen's corner, not the window's, hence 11 and 6
// here.
TEST(screen, writes_wrap_at_the_windows_right_edge) {
    platform::screen s;
    s.window(10, 5, 20, 6);
    s.cputs("0123456789AB");
    EXPECT_EQ(s.row_text(5).substr(9, 11), "0123456789A");
    EXPECT_EQ(s.at(21, 5).ch, ' ');
    EXPECT_EQ(s.row_text(6).substr(9, 1), "B");
    EXPECT_EQ(s.cursor_col(), 11);
    EXPECT_EQ(s.cursor_row(), 6);
}

TEST(screen, the_last_cell_of_the_window_scrolls_only_the_window) {
    platform::screen s = lettered();
    s.window(5, 3, 15, 4);
    s.textattr(0x1F);
    s.gotoxy(11, 2);
    s.putch('Z');  // bottom right of the window
    EXPECT_EQ(s.at(15, 3).ch, 'Z') << "moved up with the scroll";
    EXPECT_EQ(s.at(5, 3).ch, 'd');
    EXPECT_EQ(s.row_text(4).substr(4, 11), std::string(11, ' '));
    EXPECT_EQ(s.row_attrs(4).substr(4, 11), std::string(11, '\x1F')) << "blank row in the current attribute";
    EXPECT_EQ(s.at(4, 4).ch, 'd') << "left of the window untouched";
    EXPECT_EQ(s.at(16, 4).ch, 'd') << "right of the window untouched";
    EXPECT_EQ(s.at(5, 2).ch, 'b') << "above the window untouched";
    EXPECT_EQ(s.at(5, 5).ch, 'e') << "below the window untouched";
    EXPECT_EQ(s.cursor_col(), 5);
    EXPECT_EQ(s.cursor_row(), 4);
}

TEST(screen, control_characters_move_the_cursor_without_writing) {
    platform::screen s;
    s.gotoxy(1, 1);
    // The first "\b" has nowhere to go; after "ab" two more return to column 1, where "c" replaces
    // "a" and leaves "cb" with the cursor on column 2.
    s.cputs("\bab\b\bc\a");
    EXPECT_EQ(s.row_text(1).substr(0, 3), "cb ") << "\\b moves left, and stays at column 1";
    EXPECT_EQ(s.cursor_col(), 2) << "\\a neither writes nor moves";
    EXPECT_EQ(s.bell_count(), 1);
    s.window(20, 10, 40, 12);
    s.gotoxy(7, 3);
    s.cputs("\r1");
    EXPECT_EQ(s.at(20, 12).ch, '1') << "\\r goes to the window's column 1";
    s.cputs("\n");
    EXPECT_EQ(s.at(21, 11).ch, ' ');
    EXPECT_EQ(s.at(20, 11).ch, '1') << "\\n on the bottom row scrolls the window";
    EXPECT_EQ(s.cursor_col(), 21);
    EXPECT_EQ(s.cursor_row(), 12);
}

TEST(screen, clears_cover_the_window_only) {
    platform::screen s = lettered();
    s.window(5, 3, 15, 4);
    s.textattr(0x4F);
    s.gotoxy(6, 1);
    s.clreol();
    // Window column 6 is screen column 10, so six cells, 10 to 15, are blanked; the letters resume
    // at column 16, past the window's right edge.
    EXPECT_EQ(s.row_text(3).substr(0, 20), "ccccccccc      ccccc");
    EXPECT_EQ(s.at(10, 3).attr, 0x4F);
    EXPECT_EQ(s.cursor_col(), 10) << "clreol leaves the cursor";

    s.gotoxy(4, 2);
    s.clrscr();
    for (int r = 3; r <= 4; ++r) {
        EXPECT_EQ(s.row_text(r).substr(4, 11), std::string(11, ' '));
        EXPECT_EQ(s.row_attrs(r).substr(4, 11), std::string(11, '\x4F'));
        EXPECT_EQ(s.at(4, r).ch, 'a' + r - 1);
        EXPECT_EQ(s.at(16, r).ch, 'a' + r - 1);
    }
    EXPECT_EQ(s.at(5, 2).ch, 'b');
    EXPECT_EQ(s.at(5, 5).ch, 'e');
    // Unlike clreol, clrscr sends the cursor to the window's top left.
    EXPECT_EQ(s.cursor_col(), 5);
    EXPECT_EQ(s.cursor_row(), 3);
}

TEST(screen, rectangles_copy_the_whole_screen_without_moving_the_cursor) {
    platform::screen s = lettered();
    s.textattr(0x2A);
    s.gotoxy(80, 25);
    s.putch('!');  // scrolls the whole screen once
    s.gotoxy(7, 8);
    // 80 columns by 25 rows, two bytes a cell: the character, then its attribute.
    uint8_t saved[4000];
    ASSERT_TRUE(s.gettext(1, 1, 80, 25, saved));
    EXPECT_EQ(saved[0], 'b');
    EXPECT_EQ(saved[1], 0x07);
    // The "!" was written at column 80 of row 25, then moved up a row by the scroll it caused, so
    // its offset is one row of 160 bytes before the last cell's.
    EXPECT_EQ(saved[2 * (24 * 80 + 79) - 2 * 80], '!');

    platform::screen other;
    other.window(1, 1, 80, 23);
    other.gotoxy(3, 4);
    // Rectangles are in screen coordinates: rows 24 and 25 are filled although the window ends at
    // row 23.
    ASSERT_TRUE(other.puttext(1, 1, 80, 25, saved));
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(other.row_text(r), s.row_text(r));
        EXPECT_EQ(other.row_attrs(r), s.row_attrs(r));
    }
    EXPECT_EQ(other.cursor_col(), 3);
    EXPECT_EQ(other.cursor_row(), 4);
    // Column 81 is off the screen, and a right edge left of the left edge is no rectangle; both
    // are refused.
    EXPECT_FALSE(other.puttext(1, 1, 81, 25, saved));
    EXPECT_FALSE(other.gettext(5, 5, 4, 5, saved));
}


// What a display learns of: the changed cells, the scrolls and the bells.
struct damage_seen : platform::screen_observer {
    platform::row_damage damage;
    int scrolls = 0;
    int bells = 0;
    void cells_changed(int col, int row, int width) override { damage.add(col, row, width); }
    // Only counted, not added to the damage, so the rows compared later hold just what
    // cells_changed reported.
    void scrolled(int, int, int, int) override { ++scrolls; }
    void bell() override { ++bells; }
};

// A run of bytes written at once leaves what putch byte by byte leaves:
// cells, attributes, cursor, and what observers are told; across wraps,
// scrolls and control bytes, in windows narrow and full.
TEST(screen, a_write_leaves_what_putch_byte_by_byte_leaves) {
    struct row {
        const char* what;
        int left, top, right, bottom;
        // The starting cursor, relative to the window. Column 70 of row 24 is close enough to the
        // end of the screen that the run soon wraps and scrolls.
        int col, row;
    };
    const row rows[] = {
        {"whole screen", 1, 1, 80, 25, 70, 24},
        {"the door's window", 1, 1, 80, 23, 1, 1},
        {"a narrow window", 30, 5, 34, 7, 3, 2},
        {"one cell", 40, 10, 40, 10, 1, 1},
    };
    std::string bytes;
    for (int i = 0; i < 700; ++i) {
        static const char controls[] = "\a\b\n\r";
        // One byte in 23 is a control, taken in turn: \a at i = 5, \b at 28, \n at 51, \r at 74.
        // The others run from 0x20 to 0xFF, so no other control code below 0x20 slips in.
        bytes += i % 23 == 5 ? controls[i / 23 % 4] : static_cast<char>(0x20 + i * 7 % 0xE0);
        // The runs are 2 to 11 long, the first being 11 at i = 50.
        if (i % 97 == 50) bytes += std::string(static_cast<size_t>(i % 13), '\b');  // runs, some past column 1
    }
    for (const auto& r : rows) {
        platform::screen by_write = lettered(), by_putch = lettered();
        damage_seen write_seen, putch_seen;
        for (auto* s : {&by_write, &by_putch}) {
            s->window(r.left, r.top, r.right, r.bottom);
            s->gotoxy(r.col, r.row);
            s->textattr(0x1E);
        }
        // Observers join after the window, cursor and attribute are set, so they hear only of the
        // bytes under test.
        by_write.add_observer(&write_seen);
        by_putch.add_observer(&putch_seen);
        // Pieces of 37 bytes end in mid-row and at differing points among the controls, so the
        // state carried from one write to the next is tested too; min() shortens the last piece.
        for (size_t at = 0; at < bytes.size(); at += 37)
            by_write.write(reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min<size_t>(37, bytes.size() - at));
        for (char c : bytes) by_putch.putch(static_cast<uint8_t>(c));
        for (int line = 1; line <= platform::screen_rows; ++line) {
            EXPECT_EQ(by_write.row_text(line), by_putch.row_text(line)) << r.what << ", row " << line;
            EXPECT_EQ(by_write.row_attrs(line), by_putch.row_attrs(line)) << r.what << ", row " << line;
            EXPECT_EQ(write_seen.damage.span(line), putch_seen.damage.span(line)) << r.what << ", row " << line;
        }
        EXPECT_EQ(by_write.cursor_col(), by_putch.cursor_col()) << r.what;
        EXPECT_EQ(by_write.cursor_row(), by_putch.cursor_row()) << r.what;
        EXPECT_EQ(write_seen.scrolls, putch_seen.scrolls) << r.what;
        EXPECT_EQ(write_seen.bells, putch_seen.bells) << r.what;
        EXPECT_EQ(by_write.bell_count(), by_putch.bell_count()) << r.what;
    }
}

TEST(screen, cprintf_formats_at_the_cursor_and_counts_what_it_wrote) {
    platform::screen s;
    s.gotoxy(2, 2);
    // Four columns for the padded "ab", one for the bar and three for the number make 8.
    EXPECT_EQ(s.cprintf("%-4s|%3d", "ab", 42), 8);
    EXPECT_EQ(s.row_text(2).substr(1, 8), "ab  | 42");
    std::string longer(300, 'x');
    // One call writes at most 255 characters, and the count returned is of those, not of the 300
    // asked for.
    EXPECT_EQ(s.cprintf("%s", longer.c_str()), 255);
}

}  // namespace
