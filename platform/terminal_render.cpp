// The screen model drawn as terminal bytes (see terminal_render.h).
#include "terminal_render.h"

#include <algorithm>
#include <cstdio>

#include "cp437.h"

namespace platform::terminal {

namespace {

// PC colour numbers (blue is 1, red 4) to ANSI colour numbers (red is 1, blue 4).
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string cup(int col, int row) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, col);
    return buf;
}

}  // namespace

std::string sgr(uint8_t attr) {
    int fg = pc_to_ansi[attr & 7] + ((attr & 0x08) ? 90 : 30);
    int bg = pc_to_ansi[(attr >> 4) & 7] + 40;
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[0;%d;%d%sm", fg, bg, (attr & 0x80) ? ";5" : "");
    return buf;
}

std::string small_terminal_notice(int cols, int rows) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " Terminal %dx%d is smaller than 80x25: showing what fits", cols, rows);
    std::string text = buf;
    text.resize(static_cast<size_t>(std::max(cols, 0)), ' ');
    return text;
}

void renderer::resize(int cols, int rows) {
    cols_ = std::max(cols, 1);
    rows_ = std::max(rows, 1);
    full_ = true;
}

void renderer::damage(int col, int row, int width) {
    damage_.add(col, row, width);
}

int renderer::shown_cols() const { return std::min(cols_, screen_cols); }

// A terminal too small shows the notice on its last row, so one model row
// fewer; a footer always takes the row under what is shown.
int renderer::shown_rows() const {
    return too_small() || !footer_.empty() ? std::min(rows_ - 1, screen_rows) : screen_rows;
}

bool renderer::needs_render(const screen& model) const {
    if (full_ || bells_ > 0) return true;
    if (damage_.any()) return true;
    auto [col, row] = cursor_target(model);
    return col != cursor_col_ || row != cursor_row_;
}

// The model's cursor, kept inside what the terminal shows (on the notice row
// when no model row fits).
std::pair<int, int> renderer::cursor_target(const screen& model) const {
    int rows = shown_rows();
    return {std::min(model.cursor_col(), shown_cols()), rows > 0 ? std::min(model.cursor_row(), rows) : rows_};
}

void renderer::move_to(std::string& out, int col, int row) {
    if (col == term_col_ && row == term_row_) return;
    out += cup(col, row);
    term_col_ = col;
    term_row_ = row;
}

void renderer::set_attr(std::string& out, uint8_t attr) {
    if (attr_ == attr) return;
    out += sgr(attr);
    attr_ = attr;
}

void renderer::emit_cell(std::string& out, int col, int row, const cell& c) {
    move_to(out, col, row);
    set_attr(out, c.attr);
    cp437::append_utf8(out, cp437::to_unicode(c.ch));
    // Past the terminal's last column the cursor waits to wrap: place it anew.
    term_col_ = col < cols_ ? col + 1 : 0;
}

std::string renderer::render(const screen& model) {
    std::string out;
    if (full_) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        known_.fill(false);
        damage_.all();
        term_col_ = term_row_ = 1;
        attr_ = -1;
    }
    const int show_cols = shown_cols(), show_rows = shown_rows();
    for (int row = 1; row <= screen_rows; ++row) {
        int lo = damage_.span(row).first, hi = std::min(damage_.span(row).second, show_cols);
        damage_.clean(row);
        if (row > show_rows) continue;
        for (int col = lo; col <= hi; ++col) {
            size_t i = static_cast<size_t>((row - 1) * screen_cols + (col - 1));
            const cell& c = model.at(col, row);
            if (known_[i] && shown_[i].ch == c.ch && shown_[i].attr == c.attr) continue;
            emit_cell(out, col, row, c);
            shown_[i] = c;
            known_[i] = true;
        }
    }
    if (full_ && !footer_.empty()) {
        move_to(out, 1, shown_rows() + 1);
        out += "\x1b[0;7m";
        std::string line = footer_;
        line.resize(static_cast<size_t>(shown_cols()), ' ');
        out += line;
        attr_ = -1;
        term_col_ = 0;
    } else if (full_ && too_small()) {
        move_to(out, 1, rows_);
        out += "\x1b[0;7m";
        out += small_terminal_notice(cols_, rows_);
        attr_ = -1;
        term_col_ = 0;
    }
    full_ = false;
    // Bells rung between two renders sound as one or a few, not a flood.
    out.append(static_cast<size_t>(std::min(bells_, 3)), '\a');
    bells_ = 0;

    auto [col, row] = cursor_target(model);
    if (!out.empty() || col != cursor_col_ || row != cursor_row_) move_to(out, col, row);
    cursor_col_ = col;
    cursor_row_ = row;
    return out;
}

}  // namespace platform::terminal
