// The four TOP TEN screens on user bases written by the tests: order and
// ties, the sysop's record, the scale by the leader's share, bars and
// colours, total lines, number-one lines, long names and empty boards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ranking.h"
#include "app/rankscope.h"
#include "app/state.h"
#include "support/board_users.h"
#include "support/door_fixture.h"
#include "support/screen_picture.h"

namespace {

using figure_field = uint16_t board::user::*;

// Ties a screen function to the field of the user record it ranks, so that one case table can
// write a board for a screen and then show it.
struct screen_kind {
    const char* name;
    // Draws the whole screen from the user base in app.msg_path. It returns 0 even when there is
    // no base to read.
    int16_t (*show)();
    figure_field figure;
};
// Calls have a figure column of 7, the other three screens one of 8; cases that read figures must
// use the matching width.
const screen_kind calls_screen{"callers", callers, &board::user::num_calls};
const screen_kind uploads_screen{"uploaders", uploaders, &board::user::upload_k};
const screen_kind downloads_screen{"downloaders", downloaders, &board::user::download_k};
const screen_kind messages_screen{"message", message, &board::user::msgs_posted};

// The text must not be longer than the width: the subtraction is unsigned and would wrap to a huge
// count, which std::string refuses with an exception.
std::string padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

// Each case writes a USERS.BBS with board(), calls a screen function and reads the result back
// from the emulated screen through the helpers below. Screen columns and rows count from 1, while
// an index into the text of row() counts from 0, so column 72 is index 71.
class rankings : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        start_session();
        od_control.caller_ansi = 1;  // a local session that moves the cursor, as a colour caller's does
        // The cases name these two people in their boards: "Sam Sysop" for the record that counts
        // 1, "Carol Caller" for the one drawn as the caller's own.
        std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Sam Sysop");
        std::snprintf(od_control.user_name, sizeof od_control.user_name, "Carol Caller");
        // The screens look for USERS.BBS here, so it has to be the directory board() writes to.
        // One case clears it again to see that nothing is read.
        app.msg_path = dir();
    }

    // Replaces the whole base, so a case can call it in a loop and each screen sees only the
    // latest users.
    void board(const std::vector<board::user>& users) { write_file("USERS.BBS", board::users_bbs(users)); }
    // A board of named users with one figure each, on the given screen's field.
    void board(const screen_kind& kind, const std::vector<std::pair<std::string, uint16_t>>& users) {
        std::vector<board::user> list;
        for (const auto& [name, figure] : users) {
            board::user u{name};
            // The member pointer picks the field, so the same pairs serve as calls, uploads,
            // downloads or messages. The other fields keep their defaults.
            u.*kind.figure = figure;
            list.push_back(u);
        }
        board(list);
    }

    // The name line of a place, from its column up to the figure column.
    std::string name_line(int place) const {
        // Places 1 to 10 stand in rows 9 to 18. "10" has two digits and starts one column further
        // left, at index 47 instead of 48, so that the names line up.
        std::string text = row(8 + place).substr(place == 10 ? 47 : 48);
        // Stops before index 71, where the figure begins, so a name that ran into the figure would
        // show up as cut.
        text = text.substr(0, 71 - (place == 10 ? 47 : 48));
        // For a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
        // erased and an empty place reads as "".
        return text.erase(text.find_last_not_of(' ') + 1);
    }
    // The width is 7 for calls and 8 for the others; a width of 9 reaches to column 80 and also
    // shows the blanks behind the figure.
    std::string figure(int place, size_t width) const { return row(8 + place).substr(71, width); }
    uint8_t attr(int col, int r) const { return screen.at(col, r).attr; }
    // Full-block cells in the bar columns of a place, rows 8 to 17.
    int bar_height(int place) const {
        // Bars stand four columns apart, place 1 at column 6 and place 10 at column 42, and only
        // the left column of each is counted. Ten rows are looked at, so 10 is the largest height
        // this can give.
        int height = 0;
        for (int r = 8; r <= 17; ++r) height += screen.at(6 + 4 * (place - 1), r).ch == 0xDB;
        return height;
    }
    // The axis label is the first five columns of a row; the one in row 8 tells which scale was
    // drawn.
    std::string label(int r) const { return picture::chars_row(picture::from_screen(screen), r).substr(0, 5); }
};

TEST_F(rankings, equal_tallies_go_to_the_lower_record_number) {
    board(calls_screen, {{"Ann", 5}, {"Ben", 9}, {"Cid", 5}, {"Dot", 9}, {"Eli", 1}});
    // Ben and Dot tie at 9, Ann and Cid at 5. Each pair must keep the order of its records,
    // whatever the order in which the tally meets or sorts them.
    callers();
    const char* expected[] = {"1 - Ben", "2 - Dot", "3 - Ann", "4 - Cid", "5 - Eli"};
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(name_line(p), expected[p - 1]) << "place " << p;
    EXPECT_EQ(figure(1, 7), "      9");
    EXPECT_EQ(figure(3, 7), "      5");
    // The total is 9 + 9 + 5 + 5 + 1 = 29; 34 characters are compared, enough for the number and
    // the start of its unit.
    EXPECT_EQ(row(6).substr(5, 34), "TOTAL FOR TOP TEN CALLERS = 29 CAL");
}

// The sysop's record counts 1 on every screen, below every real figure, and
// shows the 1 it counts, so order, figures and total agree; the screens'
// texts differ only in their words.
TEST_F(rankings, the_sysop_counts_one_on_every_screen) {
    struct screen_case {
        screen_kind kind;
        int figure_width;
        const char* total;
        const char* number_one;
    };
    // The number of trailing blanks differs between the screens and is part of the expected text.
    const screen_case cases[] = {
        {calls_screen, 7, "TOTAL FOR TOP TEN CALLERS = 6 CALLS           ", " The NUMBER ONE top caller is Xena "},
        {uploads_screen, 8, "TOTAL FOR TOP TEN UPLOADERS = 6 kb           ", " The NUMBER ONE top uploader is Xena "},
        {downloads_screen, 8, "TOTAL FOR TOP TEN DOWNLOADERS = 6 kb                ",
         " The NUMBER ONE top downloader is Xena "},
        {messages_screen, 8, "TOTAL FOR TOP TEN MESSAGE WRITERS = 6 Messages                ",
         " The NUMBER ONE top message writer is Xena "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name);
        // Sam Sysop's 5000 would lead but counts 1, giving 3 + 2 + 1 = 6. Zoe has 0 and takes no
        // place, though hers is the first record.
        board(c.kind, {{"Zoe", 0}, {"Sam Sysop", 5000}, {"Xena", 3}, {"Yuri", 2}});
        EXPECT_EQ(c.kind.show(), 0);
        EXPECT_EQ(name_line(1), "1 - Xena");
        EXPECT_EQ(name_line(2), "2 - Yuri");
        EXPECT_EQ(name_line(3), "3 - Sam Sysop");
        // The figure column shows the 1 that was counted, right-aligned, and not the 5000 in the
        // record.
        EXPECT_EQ(figure(3, c.figure_width), std::string(c.figure_width - 1, ' ') + "1") << "the figure counted";
        // Comparing all 80 columns also proves that nothing of the previous screen in this loop is
        // left behind the text.
        EXPECT_EQ(row(6), padded("     " + std::string(c.total), 80));
        EXPECT_EQ(row(21), padded("   " + std::string(c.number_one), 80));
        EXPECT_EQ(attr(4, 21), 0x4F);
    }
}

TEST_F(rankings, three_users_above_zero_leave_the_other_places_empty) {
    board(calls_screen, {{"Ann", 30}, {"Bob", 0}, {"Cy", 20}, {"Di", 10}, {"Ed", 0}});
    callers();
    EXPECT_EQ(name_line(1), "1 - Ann");
    EXPECT_EQ(name_line(2), "2 - Cy");
    EXPECT_EQ(name_line(3), "3 - Di");
    for (int p = 4; p <= 10; ++p) {
        // Columns 46 to 80 hold number, name and figure of a place; an empty place must not even
        // show its number.
        EXPECT_EQ(row(8 + p).substr(45), std::string(35, ' ')) << "place " << p;
        EXPECT_EQ(bar_height(p), 0) << "place " << p;
    }
    EXPECT_EQ(row(6).substr(5, 36), "TOTAL FOR TOP TEN CALLERS = 60 CALLS");
    // A share of exactly 50 takes the mid scale: 50% fills the column.
    EXPECT_EQ(label(8), " 50%+");
    // With a total of 60 and a factor of 20, the figures 30, 20 and 10 give 10, 6.67 and 3.33
    // rows, rounded down.
    EXPECT_EQ(bar_height(1), 10);
    EXPECT_EQ(bar_height(2), 6);
    EXPECT_EQ(bar_height(3), 3);
}

// Ten users with a total of 100: the leader's share picks the scale, and its
// factor the leader's bar (the small scale's 50 matches its labels; a bar
// taller than ten rows is drawn ten high).
TEST_F(rankings, the_leaders_share_chooses_the_scale) {
    struct share_case {
        uint16_t share;
        const char* top_label;
        int leader_height;
    };
    // 29 gives 29 * 50 / 100 = 14 rows, of which ten are drawn. The labels change between 10 and
    // 11, 29 and 30, and 50 and 51, so a limit moved by one would fail here.
    const share_case cases[] = {
        {10, " 10%+", 10}, {11, " 20%+", 5}, {29, " 20%+", 10}, {30, " 50%+", 6},
        {49, " 50%+", 9},  {50, " 50%+", 10}, {51, "100%+", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("share " + std::to_string(c.share));
        std::vector<std::pair<std::string, uint16_t>> users = {{"Leader", c.share}};
        uint16_t rest = 100 - c.share;
        // Nine users share the rest, the first ones taking one more where it does not divide
        // evenly: for 51 the rest is 49, four users with 6 and five with 5. The total thus stays
        // 100 and the figure equals the share.
        for (int i = 0; i < 9; ++i) users.emplace_back("User " + std::to_string(i), rest / 9 + (i < rest % 9));
        board(calls_screen, users);
        callers();
        EXPECT_EQ(name_line(1), "1 - Leader");
        EXPECT_EQ(label(8), c.top_label);
        EXPECT_EQ(bar_height(1), c.leader_height);
        EXPECT_EQ(row(6).substr(5, 37), "TOTAL FOR TOP TEN CALLERS = 100 CALLS");
    }
}

TEST_F(rankings, bars_have_their_colours_and_shadow_and_the_callers_are_bright_white) {
    // Share 40: the mid scale, bars of 8, 6, 4 and 2 rows.
    board(calls_screen, {{"Ann", 40}, {"Carol Caller", 30}, {"Bob", 20}, {"Cy", 10}});
    callers();
    struct bar_case {
        int place, height;
        uint8_t name_colour, bar_colour;
    };
    // Carol Caller has second place, so her name and bar are both 0x0F. Ann and Bob show the
    // colours of places one and three, where name and bar need not agree: Bob has 0x03 and 0x04.
    for (auto b : {bar_case{1, 8, 0x02, 0x02}, bar_case{2, 6, 0x0F, 0x0F}, bar_case{3, 4, 0x03, 0x04}}) {
        SCOPED_TRACE("place " + std::to_string(b.place));
        int col = 6 + 4 * (b.place - 1);
        // Bars stand on row 17, so a height of 8 begins in row 10.
        int top = 18 - b.height;
        for (int r = 8; r <= 17; ++r) {
            if (r < top) {
                // Row 13 is not compared above a bar, as on the empty board. This matters for
                // place 3 alone, whose bar begins in row 14; the other two bars cover row 13
                // themselves.
                if (r != 13) {
                    EXPECT_EQ(row(r).substr(col - 1, 3), "   ") << "row " << r;
                }
                continue;
            }
            EXPECT_EQ(screen.at(col, r).ch, 0xDB);
            EXPECT_EQ(screen.at(col + 1, r).ch, 0xDB);
            // The shadow is a third column right of the two bar columns. Its top cell is the lower
            // half block 0xDC, so it begins half a row below the bar's top; further down it is
            // full blocks.
            EXPECT_EQ(screen.at(col + 2, r).ch, r == top ? 0xDC : 0xDB) << "shadow row " << r;
            EXPECT_EQ(attr(col, r), b.bar_colour);
            EXPECT_EQ(attr(col + 1, r), b.bar_colour);
            EXPECT_EQ(attr(col + 2, r), 0x08);
        }
        int name_col = 49;
        EXPECT_EQ(attr(name_col, 8 + b.place), b.name_colour);
        // "1 - " fills columns 49 to 52, so column 54 is the second letter of the name: number and
        // name must have one colour.
        EXPECT_EQ(attr(name_col + 5, 8 + b.place), b.name_colour);
        // Column 78 is the last of the seven for calls, where a right-aligned figure has a digit
        // whatever its length.
        EXPECT_EQ(attr(78, 8 + b.place), 0x0F) << "figure";
    }
    EXPECT_EQ(row(21).substr(3, 32), " The NUMBER ONE top caller is An");
}

// A chart drawn for nobody in particular (a bulletin): the caller's record
// is an ordinary place and the number-one line names the leader.
TEST_F(rankings, a_chart_without_the_callers_own_line) {
    std::vector<boards::board_user> users = {{"Carol Caller", "", 40, 0, 0, 0}, {"Ann", "", 10, 0, 0, 0}};
    ranking::people who;
    who.caller = "Carol Caller";
    // The ranking still marks Carol Caller as the caller. Only the false passed to draw keeps her
    // from the bright white and the congratulation, so the assertion on the mark comes first:
    // without it the case could pass for the wrong reason.
    auto r = ranking::rank(users, ranking::figure::calls, who);
    ASSERT_TRUE(r.places.at(0).caller);
    ranking::draw(r, false);
    EXPECT_EQ(name_line(1), "1 - Carol Caller");
    // Place one is in row 9, and row 17 is the foot of its bar; both must have the colour of an
    // ordinary leader.
    EXPECT_EQ(attr(49, 9), 0x02);
    EXPECT_EQ(attr(6, 17), 0x02);
    EXPECT_EQ(row(21), padded("    The NUMBER ONE top caller is Carol Caller ", 80));
}

TEST_F(rankings, the_caller_as_number_one_is_congratulated) {
    board(calls_screen, {{"Ann", 10}, {"Carol Caller", 40}, {"Bob", 20}});
    callers();
    EXPECT_EQ(name_line(1), "1 - Carol Caller");
    EXPECT_EQ(attr(49, 9), 0x0F);
    EXPECT_EQ(attr(6, 17), 0x0F);
    EXPECT_EQ(attr(7, 17), 0x0F);
    EXPECT_EQ(attr(8, 17), 0x08);
    // Second place has its ordinary colour again, since the caller's bright white belongs to her
    // place alone.
    EXPECT_EQ(attr(49, 10), 0x03);
    EXPECT_EQ(row(21), padded("    Congratulations! You are Numero Uno! ", 80));
    EXPECT_EQ(screen.row_attrs(21).substr(3, 38), std::string(38, '\x4F'));
    // The text takes 38 columns from column 4 to 41, blanks at both ends included, and the cursor
    // is left right behind it.
    EXPECT_EQ(screen.cursor_col(), 42);
    EXPECT_EQ(screen.cursor_row(), 21);
}

// Totals above 999 are in Meg or Thousand (rounded down); calls in full, also
// beyond 16 bits. Figures are right-aligned in 7 (calls) or 8 columns.
TEST_F(rankings, total_lines_and_figures) {
    struct total_case {
        screen_kind kind;
        // Given largest first, so that place 1 has the first one.
        std::vector<uint16_t> figures;
        const char* total;
        const char* first_figure;
    };
    // 60000 + 10000 and 65535 + 4465 both make 70000, more than the 16-bit fields could hold, so
    // the sum has to be made in a wider type. The first is shown in full as calls, the second as
    // 70 Meg.
    const total_case cases[] = {
        {calls_screen, {999}, "TOTAL FOR TOP TEN CALLERS = 999 CALLS           ", "    999  "},
        {calls_screen, {1000}, "TOTAL FOR TOP TEN CALLERS = 1000 CALLS           ", "   1000  "},
        {calls_screen, {60000, 10000}, "TOTAL FOR TOP TEN CALLERS = 70000 CALLS           ", "  60000  "},
        {uploads_screen, {999}, "TOTAL FOR TOP TEN UPLOADERS = 999 kb           ", "     999 "},
        {uploads_screen, {1000}, "TOTAL FOR TOP TEN UPLOADERS = 1 Meg           ", "    1000 "},
        {uploads_screen, {1999}, "TOTAL FOR TOP TEN UPLOADERS = 1 Meg           ", "    1999 "},
        {uploads_screen, {2000}, "TOTAL FOR TOP TEN UPLOADERS = 2 Meg           ", "    2000 "},
        {uploads_screen, {65535, 4465}, "TOTAL FOR TOP TEN UPLOADERS = 70 Meg           ", "   65535 "},
        {downloads_screen, {999}, "TOTAL FOR TOP TEN DOWNLOADERS = 999 kb                ", "     999 "},
        {downloads_screen, {1000}, "TOTAL FOR TOP TEN DOWNLOADERS = 1 Meg                ", "    1000 "},
        {messages_screen, {999}, "TOTAL FOR TOP TEN MESSAGE WRITERS = 999 Messages                ", "     999 "},
        {messages_screen, {1000}, "TOTAL FOR TOP TEN MESSAGE WRITERS = 1 Thousand Messages        ", "    1000 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + " " + c.total);
        std::vector<std::pair<std::string, uint16_t>> users;
        for (uint16_t f : c.figures) users.emplace_back("User " + std::to_string(f), f);
        board(c.kind, users);
        c.kind.show();
        EXPECT_EQ(row(6), padded("     " + std::string(c.total), 80));
        EXPECT_EQ(screen.row_attrs(6).substr(5, 10), std::string(10, '\x02'));
        // Nine columns are read, up to column 80: two blanks must follow a figure of calls, one
        // blank the others.
        EXPECT_EQ(figure(1, 9), c.first_figure);
    }
}

// A long name is cut to end before the figure's column (72), leaving no
// letters behind the figure, and never wraps onto the next row's axis.
TEST_F(rankings, a_long_name_ends_before_the_figure) {
    const std::string name = "Maximilian Bartholomew Featherstone";  // 35 characters
    ASSERT_EQ(name.size(), 35u);
    std::vector<std::pair<std::string, uint16_t>> users = {{name, 10}};
    // All ten users have 10, so they stand in record order. The long name in record 0 gets place 1
    // and the one in record 9 place 10, which are the two different starting columns.
    for (int i = 2; i <= 9; ++i) users.emplace_back("User " + std::to_string(i), 10);
    users.emplace_back("X" + name.substr(1), 10);
    for (const screen_kind& kind : {calls_screen, messages_screen}) {
        SCOPED_TRACE(kind.name);
        board(kind, users);
        kind.show();
        std::string figure = kind.show == callers ? "     10  " : "      10 ";
        // The name begins in column 53 on both lines and has 19 letters up to column 71; the
        // figure column starts in 72.
        EXPECT_EQ(row(9).substr(48), "1 - " + name.substr(0, 19) + figure);
        EXPECT_EQ(row(18).substr(47), "10 - X" + name.substr(1, 18) + figure);
        // Row 10 follows place 1 and row 19 follows place 10, so these two are where letters would
        // land if a long line wrapped.
        EXPECT_EQ(label(10), "  8%|") << "the next row's label is intact";
        EXPECT_EQ(row(19).substr(0, 10), "      1   ");
    }
}

TEST_F(rankings, an_empty_board_shows_the_mini_scale_a_zero_total_and_no_leader) {
    struct empty_case {
        const char* name;
        bool has_file;
        screen_kind kind;
        const char* total;
    };
    const empty_case cases[] = {
        {"no user base", false, calls_screen, "TOTAL FOR TOP TEN CALLERS = 0 CALLS           "},
        {"all figures 0", true, calls_screen, "TOTAL FOR TOP TEN CALLERS = 0 CALLS           "},
        {"no uploads", true, uploads_screen, "TOTAL FOR TOP TEN UPLOADERS = 0 kb           "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the base of an earlier round; when there is none the call fails, and its
        // result does not matter.
        std::remove(path("USERS.BBS").c_str());
        if (c.has_file) board(c.kind, {{"Ann", 0}, {"Bob", 0}});
        EXPECT_EQ(c.kind.show(), 0);
        EXPECT_EQ(label(8), " 10%+");
        for (int r = 8; r <= 17; ++r)
            if (r != 13) {
                EXPECT_EQ(row(r).substr(5), std::string(75, ' ')) << "row " << r;
            }
        EXPECT_EQ(row(18).substr(45), std::string(35, ' '));
        EXPECT_EQ(row(6), padded("     " + std::string(c.total), 80));
        EXPECT_EQ(row(21), std::string(80, ' '));
        // With no leader there is no text in row 21, but the cursor and the colour are still set
        // to where the line would begin.
        EXPECT_EQ(screen.cursor_col(), 4);
        EXPECT_EQ(screen.cursor_row(), 21);
        EXPECT_EQ(screen.attribute(), 0x4F);
    }
}

TEST_F(rankings, a_later_screen_with_fewer_users_leaves_no_trace_of_the_last) {
    std::vector<board::user> users;
    for (int i = 0; i < 12; ++i) users.push_back({"User " + std::to_string(i), static_cast<uint16_t>(100 + i)});
    // By calls User 11 leads and User 2, with 102, is tenth, so the first screen fills all places.
    // Only two users have uploads, and the second screen must blank the other eight names and bars
    // itself.
    users[3].upload_k = 50;
    users[7].upload_k = 70;
    board(users);
    callers();
    ASSERT_EQ(name_line(10), "10 - User 2");
    uploaders();
    EXPECT_EQ(name_line(1), "1 - User 7");
    EXPECT_EQ(name_line(2), "2 - User 3");
    for (int p = 3; p <= 10; ++p) {
        EXPECT_EQ(row(8 + p).substr(45), std::string(35, ' ')) << "place " << p;
        EXPECT_EQ(bar_height(p), 0) << "place " << p;
    }
}

TEST_F(rankings, every_record_is_tallied_beyond_the_first_900) {
    std::vector<board::user> users(1000);
    for (int i = 0; i < 1000; ++i) users[i].name = "User " + std::to_string(i);
    // Two of the three users with calls lie beyond record 900. If the tally stopped there, User 5
    // with a single call would lead.
    users[950].num_calls = 7;
    users[999].num_calls = 3;
    users[5].num_calls = 1;
    board(users);
    callers();
    EXPECT_EQ(name_line(1), "1 - User 950");
    EXPECT_EQ(name_line(2), "2 - User 999");
    EXPECT_EQ(name_line(3), "3 - User 5");
    EXPECT_EQ(name_line(4), "");
}

TEST_F(rankings, a_refused_directory_reads_nothing) {
    board(calls_screen, {{"Ann", 10}});
    // The base exists and has a user, so an empty chart can only mean that without a directory it
    // was not looked for elsewhere.
    app.msg_path = std::nullopt;
    callers();
    EXPECT_EQ(name_line(1), "");
    EXPECT_EQ(row(6).substr(5, 35), "TOTAL FOR TOP TEN CALLERS = 0 CALLS");
}

}  // namespace
