// An independent terminal for tests: libvterm fed with the bytes the door
// writes, read back cell by cell (1-based column and row, as the model).
#pragma once

#include <vterm.h>

#include <string>

namespace replay {

class vterm_screen {
public:
    vterm_screen(int cols, int rows) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~vterm_screen() { vterm_free(vt_); }
    vterm_screen(const vterm_screen&) = delete;
    vterm_screen& operator=(const vterm_screen&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    VTermScreenCell cell(int col, int row) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
        return c;
    }
    // The character shown in a cell (a blank for an empty cell).
    char32_t ch(int col, int row) const {
        uint32_t c = cell(col, row).chars[0];
        return c == 0 ? U' ' : static_cast<char32_t>(c);
    }
    // Indexed colours of a cell, -1 for the terminal's default or RGB.
    int fg(int col, int row) const { return index_of(cell(col, row).fg, true); }
    int bg(int col, int row) const { return index_of(cell(col, row).bg, false); }
    bool blink(int col, int row) const { return cell(col, row).attrs.blink != 0; }

    // A row's characters, ASCII only (others as '?'), for readable checks.
    std::string row_ascii(int row, int cols) const {
        std::string out;
        for (int col = 1; col <= cols; ++col) {
            char32_t c = ch(col, row);
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return out;
    }

    int cursor_col() const { return cursor().col + 1; }
    int cursor_row() const { return cursor().row + 1; }

private:
    static int index_of(const VTermColor& c, bool foreground) {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

    VTerm* vt_;
    VTermScreen* screen_;
};

}  // namespace replay
