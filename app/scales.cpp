// The four chart scales: each wipes the chart rows (6, 8 to 21) on both
// screens and draws the percentage axis, grid line, base line and bar numbers.
// They differ only in their labels; the bars are drawn by rankings.cpp.
#include <array>
#include <cstring>
#include <string>

#include "rankscope.h"
#include "runtime/door.h"

namespace {

// Labels of rows 8 to 17, top first; row 13's label starts the grid line.
using label_set = std::array<const char*, 10>;

constexpr label_set big_labels = {"100%\xC2", " 90%\xC3", " 80%\xC3", " 70%\xC3", " 60%\xC3",
                                  " 50%\xC3", " 40%\xC3", " 30%\xC3", " 20%\xC3", " 10%\xC3"};
constexpr label_set mid_labels = {" 50%\xC2", " 45%\xC3", " 40%\xC3", " 35%\xC3", " 30%\xC3",
                                  " 25%\xC3", " 20%\xC3", " 15%\xC3", " 10%\xC3", "  5%\xC3"};
constexpr label_set small_labels = {" 20%\xC2", " 18%\xC3", " 16%\xC3", " 14%\xC3", " 12%\xC3",
                                    " 10%\xC3", "  8%\xC3", "  6%\xC3", "  4%\xC3", "  2%\xC3"};
constexpr label_set mini_labels = {" 10%\xC2", "  9%\xC3", "  8%\xC3", "  7%\xC3", "  6%\xC3",
                                   "  5%\xC3", "  4%\xC3", "  3%\xC3", "  2%\xC3", "  1%\xC3"};

constexpr int grid_row = 13;
constexpr int grid_rule = 40;  // the grid line's run of horizontal lines
constexpr char base_line[] =
    "  0%\xC0\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC1"
    "\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC1";
constexpr char bar_numbers[] = "      1   2   3   4   5   6   7   8   9   10 ";
static_assert(sizeof base_line - 1 == 45 && sizeof bar_numbers - 1 == 45);

constexpr bool five_wide(const label_set& labels) {
    for (const char* label : labels)
        if (std::char_traits<char>::length(label) != 5) return false;
    return true;
}
static_assert(five_wide(big_labels) && five_wide(mid_labels) && five_wide(small_labels) && five_wide(mini_labels));

// Clear the row from column 1: on the caller's screen and the local one.
void clear_row(int row) {
    od_set_cursor(row, 1);
    od_clr_line();
    od_clr_local_eol();
}

int16_t draw_scale(const label_set& labels) {
    od_set_attrib(0x0F);
    clear_row(6);
    for (int row = 8; row <= 17; ++row) {
        clear_row(row);
        const char* label = labels[row - 8];
        if (row == grid_row) {
            char grid[6 + grid_rule];
            std::memcpy(grid, label, 5);
            std::memset(grid + 5, '\xC4', grid_rule);
            grid[5 + grid_rule] = '\0';
            od_disp_str(grid);
        } else {
            od_disp_str(label);
        }
    }
    clear_row(18);
    od_disp_str(base_line);
    clear_row(19);
    od_disp_str(bar_numbers);
    clear_row(20);
    clear_row(21);
    return 0;
}

}  // namespace

int16_t big_scale() { return draw_scale(big_labels); }
int16_t mid_scale() { return draw_scale(mid_labels); }
int16_t small_scale() { return draw_scale(small_labels); }
int16_t mini_scale() { return draw_scale(mini_labels); }
