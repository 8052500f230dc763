// Screens as pictures for tests: an 80x25 grid of cells taken from the
// screen model or rebuilt by a terminal replay (vterm_replay.h,
// avatar_replay.h), compared as a viewer sees them, and written as readable
// text for the fixtures under tests/fixtures/.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace picture {

struct cells {
    std::array<platform::cell, platform::screen_cols * platform::screen_rows> grid{};

    platform::cell& at(int col, int row) { return grid[(row - 1) * platform::screen_cols + (col - 1)]; }
    const platform::cell& at(int col, int row) const {
        return grid[(row - 1) * platform::screen_cols + (col - 1)];
    }
};

cells from_screen(const platform::screen& screen);

// Cells a viewer would see differ on, rows first to last: the character, and
// the colour (for a blank only its background shows), one text per cell.
std::vector<std::string> visible_differences(const cells& expected, const cells& actual, int first, int last);

// A row's characters with the chart's CP437 characters as ASCII stand-ins
// (the legend is at the top of each fixture), trailing blanks dropped.
std::string chars_row(const cells& screen, int row);
// A row's attributes as runs in hex: "4Fx16 30x47 07x17".
std::string attr_runs(const cells& screen, int row);

// Rows "NN|text" of a fixture in tests/fixtures/; lines starting ';' are notes.
std::map<int, std::string> read_fixture(const std::string& name);
// Rows first to last in the fixture's row form, for a failure message.
std::string fixture_rows(const cells& screen, int first, int last, bool attributes);

}  // namespace picture
