// The local screen: a model of the PC's 80 by 25 text screen with the console
// operations the runtime uses (window, cursor, attribute, writes, clears,
// rectangles). It is the truth tests read. A display (linux/terminal.cpp)
// learns of changed cells through an observer and draws them; nothing here
// knows a terminal exists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

constexpr int screen_cols = 80;
constexpr int screen_rows = 25;

// The console's text-window record: corners, attributes, cursor within the window.
struct text_info {
    uint8_t winleft;
    uint8_t wintop;
    uint8_t winright;
    uint8_t winbottom;
    uint8_t attribute;
    uint8_t normattr;
    uint8_t currmode;
    uint8_t screenheight;
    uint8_t screenwidth;
    uint8_t curx;
    uint8_t cury;
};

struct cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

// Told what changed, so a display can redraw only that.
class screen_observer {
public:
    virtual ~screen_observer() = default;
    virtual void cells_changed(int /*col*/, int /*row*/, int /*width*/) {}
    virtual void scrolled(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
    virtual void bell() {}
};

// The cells a display has yet to draw: one span of columns a row, widened
// by every change it learns of. Every row starts clean.
class row_damage {
public:
    row_damage() { clear(); }
    // `width` cells from `col` on `row` changed (whole-screen, 1-based);
    // what lies off the screen is left out.
    void add(int col, int row, int width);
    void clear() { spans_.fill({1, 0}); }
    void all() { spans_.fill({1, screen_cols}); }
    bool any() const;
    // The row's changed columns, first and last (first > last: none).
    std::pair<int, int> span(int row) const { return spans_[row - 1]; }
    void clean(int row) { spans_[row - 1] = {1, 0}; }

private:
    std::array<std::pair<int, int>, screen_rows> spans_;
};

class screen {
public:
    screen();

    // Console operations; coordinates 1-based, column first, window-relative.
    void window(int left, int top, int right, int bottom);
    void gotoxy(int col, int row);
    void textattr(uint8_t attr);
    void clrscr();
    void clreol();
    void putch(uint8_t ch);
    // `count` bytes as that many putch calls would write them.
    void write(const uint8_t* bytes, size_t count);
    void cputs(const char* text);
    int cprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void gettextinfo(text_info* info) const;
    // Rectangles in whole-screen coordinates, 2 bytes a cell (character, attribute).
    bool gettext(int left, int top, int right, int bottom, void* dest) const;
    bool puttext(int left, int top, int right, int bottom, const void* source);

    // Model access for displays and tests (whole-screen coordinates, 1-based).
    const cell& at(int col, int row) const { return cells_[(row - 1) * screen_cols + (col - 1)]; }
    std::string row_text(int row) const;
    std::string row_attrs(int row) const;  // attribute bytes of the row
    int cursor_col() const { return left_ + curx_ - 1; }  // whole-screen column
    int cursor_row() const { return top_ + cury_ - 1; }
    uint8_t attribute() const { return attr_; }
    int bell_count() const { return bells_; }

    // Observers told of every change (a display, a monitor server); a few at most.
    void add_observer(screen_observer* observer);
    void remove_observer(screen_observer* observer);
    void reset();

private:
    cell& at_mut(int col, int row) { return cells_[(row - 1) * screen_cols + (col - 1)]; }
    void scroll_window_up();
    void changed(int col, int row, int width);
    void newline();

    std::array<cell, screen_cols * screen_rows> cells_{};
    int left_ = 1, top_ = 1, right_ = screen_cols, bottom_ = screen_rows;
    int curx_ = 1, cury_ = 1;  // within the window
    uint8_t attr_ = 0x07;
    int bells_ = 0;
    static constexpr int max_observers = 4;
    std::array<screen_observer*, max_observers> observers_{};
    int observer_count_ = 0;
};

}  // namespace platform
