// Drawing the 80 by 25 screen model on a terminal, as the bytes to write:
// CP437 glyphs as UTF-8, PC attributes as SGR, the cursor where the model's
// is. It keeps what the terminal shows, so only changed cells go out. Pure:
// linux/terminal.cpp does the writing, the terminal modes and the resizes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "screen.h"

namespace platform::terminal {

// The SGR sequence that sets a PC attribute: foreground (bright as 90-97),
// background, blink.
std::string sgr(uint8_t attr);

// The text on the last row of a terminal too small for the whole screen.
std::string small_terminal_notice(int cols, int rows);

class renderer {
public:
    // The terminal's size; the next render clears it and draws everything.
    void resize(int cols, int rows);
    // The next render clears the terminal and draws everything (after a resume).
    void redraw_all() { full_ = true; }
    // A line of the terminal's own (a node monitor's keys) on the row under
    // the screen, taking the small-terminal notice's place; empty for none.
    void set_footer(std::string text) {
        footer_ = std::move(text);
        full_ = true;
    }
    // Cells of the model that may have changed (whole-screen, 1-based).
    void damage(int col, int row, int width);
    void ring() { ++bells_; }

    // Whether render would write anything for this model.
    bool needs_render(const screen& model) const;
    // The bytes that bring the terminal up to date with the model.
    std::string render(const screen& model);

    // The part of the model the terminal shows, and whether it is all of it.
    int shown_cols() const;
    int shown_rows() const;
    bool too_small() const { return cols_ < screen_cols || rows_ < screen_rows + (footer_.empty() ? 0 : 1); }
    int rows() const { return rows_; }

private:
    void emit_cell(std::string& out, int col, int row, const cell& c);
    void move_to(std::string& out, int col, int row);
    void set_attr(std::string& out, uint8_t attr);
    std::pair<int, int> cursor_target(const screen& model) const;

    int cols_ = screen_cols, rows_ = screen_rows;
    bool full_ = true;
    std::string footer_;
    int bells_ = 0;
    std::array<cell, screen_cols * screen_rows> shown_{};
    std::array<bool, screen_cols * screen_rows> known_{};  // shown_ holds what the terminal has
    row_damage damage_;
    int term_col_ = 0, term_row_ = 0;  // terminal cursor, 0 when unknown
    int attr_ = -1;                    // attribute last set, -1 when unknown
    int cursor_col_ = 0, cursor_row_ = 0;  // where render last left the cursor
};

}  // namespace platform::terminal
