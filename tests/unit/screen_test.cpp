// The screen model: windows, scrolling, wrap, control characters, rectangles.
#include <gtest/gtest.h>

#include "platform/screen.h"

namespace {

TEST(screen, newline_without_carriage_return_keeps_column) {
    platform::screen s;
    s.gotoxy(5, 3);
    s.cputs("ab\ncd");
    EXPECT_EQ(s.row_text(3).substr(4, 2), "ab");
    EXPECT_EQ(s.row_text(4).substr(6, 2), "cd");
}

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

}  // namespace
