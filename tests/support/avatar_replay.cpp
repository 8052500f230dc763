// A small AVATAR/0 terminal for tests: enough of the level-0 command set to
// replay what the door sends, on an 80x25 grid that wraps and scrolls.
#include "avatar_replay.h"

#include <algorithm>

namespace replay {

namespace {

// The grid's size comes from the platform's own screen constants, so the replay and the screen
// stay the same shape.
constexpr int cols = platform::screen_cols;
constexpr int rows = platform::screen_rows;
constexpr uint8_t default_attr = 0x03;

// The cursor is 1-based, and every operation leaves row in 1 to rows and col in 1 to cols, which
// cells.at relies on.
struct terminal {
    picture::cells cells;
    int row = 1;
    int col = 1;
    uint8_t attr = default_attr;

    void clear_screen() {
        attr = default_attr;
        for (auto& c : cells.grid) c = platform::cell{' ', attr};
        row = col = 1;
    }
    // Keeps the column, so a lone LF moves straight down. On the bottom row the cursor stays and
    // the text moves up instead.
    void line_feed() {
        if (row < rows) {
            ++row;
            return;
        }
        // The copy runs forward onto earlier cells, so the overlap does no harm. The last row
        // still holds its old text afterwards and has to be blanked.
        std::copy(cells.grid.begin() + cols, cells.grid.end(), cells.grid.begin());
        for (int c = 1; c <= cols; ++c) cells.at(c, rows) = platform::cell{' ', attr};
    }
    void put(uint8_t ch) {
        cells.at(col, row) = platform::cell{ch, attr};
        // Wraps at once: a character in column 80 of row 25 scrolls the screen before anything
        // else arrives.
        if (++col > cols) {
            col = 1;
            line_feed();
        }
    }
    void clear_to_end_of_line() {
        for (int c = col; c <= cols; ++c) cells.at(c, row) = platform::cell{' ', attr};
    }
};

}  // namespace

picture::cells avatar(std::string_view bytes) {
    terminal t;
    // Advances the loop's own index, so argument bytes are not taken for commands. Past the end it
    // gives 0, so a cut-off ^Y repeats nothing.
    auto next = [&](size_t& i) -> uint8_t { return ++i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; };
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        switch (b) {
        case 0x0C:
            t.clear_screen();
            break;
        case 0x0D:
            t.col = 1;
            break;
        case 0x0A:
            t.line_feed();
            break;
        case 0x08:
            if (t.col > 1) --t.col;
            break;
        case 0x07:
            break;
        case 0x19: {
            uint8_t ch = next(i);
            uint8_t count = next(i);
            for (int n = 0; n < count; ++n) t.put(ch);
            break;
        }
        case 0x16:
            switch (next(i)) {
            case 0x01:
                t.attr = next(i);
                break;
            case 0x02:
                t.attr |= 0x80;
                break;
            case 0x03:
                t.row = std::max(1, t.row - 1);
                break;
            case 0x04:
                t.row = std::min(rows, t.row + 1);
                break;
            case 0x05:
                t.col = std::max(1, t.col - 1);
                break;
            case 0x06:
                t.col = std::min(cols, t.col + 1);
                break;
            case 0x07:
                t.clear_to_end_of_line();
                break;
            case 0x08: {
                // Read in two statements to fix the order, row first. Row 0 becomes 1 and row 200
                // becomes 25.
                int r = next(i);
                int c = next(i);
                t.row = std::clamp(r, 1, rows);
                t.col = std::clamp(c, 1, cols);
                break;
            }
            default:
                break;
            }
            break;
        default:
            t.put(b);
            break;
        }
    }
    return t.cells;
}

}  // namespace replay
