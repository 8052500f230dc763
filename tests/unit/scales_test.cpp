// The four chart scales: their labels, grid and base lines, what they wipe
// (rows 6, 8 to 21, from column 1 on both screens) and what they leave (row 7).
#include <gtest/gtest.h>

#include <string>

#include "app/rankscope.h"
#include "support/avatar_replay.h"
#include "support/door_fixture.h"
#include "support/screen_picture.h"
#include "support/vterm_replay.h"

namespace {

// Rows 8 to 19 in the fixtures' stand-ins: '+' down tee, '|' right tee,
// '~' horizontal line, '`' corner, '^' up tee.
const std::string grid_rule(40, '~');
const std::string base_line = "  0%`~~~^~~~^~~~^~~~^~~~^~~~^~~~^~~~^~~~^~~~^";
const std::string bar_numbers = "      1   2   3   4   5   6   7   8   9   10";

struct scale_case {
    const char* name;
    int16_t (*draw)();
    std::vector<std::string> rows;  // rows 8 to 17
};

const scale_case scale_cases[] = {
    {"big", big_scale,
     {"100%+", " 90%|", " 80%|", " 70%|", " 60%|", " 50%|" + grid_rule, " 40%|", " 30%|", " 20%|", " 10%|"}},
    {"mid", mid_scale,
     {" 50%+", " 45%|", " 40%|", " 35%|", " 30%|", " 25%|" + grid_rule, " 20%|", " 15%|", " 10%|", "  5%|"}},
    {"small", small_scale,
     {" 20%+", " 18%|", " 16%|", " 14%|", " 12%|", " 10%|" + grid_rule, "  8%|", "  6%|", "  4%|", "  2%|"}},
    {"mini", mini_scale,
     {" 10%+", "  9%|", "  8%|", "  7%|", "  6%|", "  5%|" + grid_rule, "  4%|", "  3%|", "  2%|", "  1%|"}},
};

class scales : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        start_session(2400, 0);
        od_control.caller_ansi = 1;
    }
    // Rows 5 to 22 full of junk on both screens, as a previous chart might leave them.
    void dirty_rows() {
        od_set_attrib(0x47);
        for (int r = 5; r <= 22; ++r) {
            od_set_cursor(r, 1);
            od_disp_str(std::string(r == 22 ? 79 : 80, static_cast<char>('A' + r)).c_str());
        }
    }
    std::string shown(int r) const { return picture::chars_row(picture::from_screen(screen), r); }
};

TEST_F(scales, each_scale_wipes_the_chart_rows_and_draws_its_axis) {
    for (const auto& c : scale_cases) {
        SCOPED_TRACE(c.name);
        dirty_rows();
        EXPECT_EQ(c.draw(), 0);
        EXPECT_EQ(shown(5), std::string(80, 'A' + 5)) << "row 5 belongs to the title";
        EXPECT_EQ(shown(7), std::string(80, 'A' + 7)) << "row 7 is not touched";
        for (int r : {6, 20, 21}) EXPECT_EQ(screen.row_text(r), std::string(80, ' ')) << "row " << r;
        for (int r = 8; r <= 17; ++r) EXPECT_EQ(shown(r), c.rows[r - 8]) << "row " << r;
        EXPECT_EQ(shown(18), base_line);
        EXPECT_EQ(shown(19), bar_numbers);
        for (int r : {6, 8, 13, 18, 19, 20, 21})
            EXPECT_EQ(screen.row_attrs(r), std::string(80, '\x0F')) << "row " << r;
        EXPECT_EQ(screen.attribute(), 0x0F);
    }
}

TEST_F(scales, drawing_a_scale_twice_gives_the_same_screen) {
    for (const auto& c : scale_cases) {
        SCOPED_TRACE(c.name);
        dirty_rows();
        c.draw();
        auto once = picture::from_screen(screen);
        c.draw();
        EXPECT_EQ(picture::visible_differences(once, picture::from_screen(screen), 1, 23),
                  std::vector<std::string>{});
    }
}

// On the caller's terminal every wiped row is cleared from column 1, whatever
// was on it: the replayed bytes leave what the local screen shows.
TEST_F(scales, the_caller_sees_the_same_wiped_rows) {
    struct mode {
        const char* name;
        uint8_t avatar, ansi;
        picture::cells (*replay)(std::string_view);
    };
    const mode modes[] = {{"ansi", 0, 1, replay::ansi}, {"avatar", 1, 0, replay::avatar}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        od_control.od_avatar = m.avatar;
        od_control.caller_ansi = m.ansi;
        line.sent.clear();
        od_clr_scr();
        dirty_rows();
        small_scale();
        EXPECT_EQ(picture::visible_differences(picture::from_screen(screen), m.replay(line.sent), 1, 22),
                  std::vector<std::string>{});
    }
}

}  // namespace
