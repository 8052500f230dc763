// The 80 by 25 screen model and its console operations. Positions given to
// the console are relative to the current window; rectangles and the model
// accessors use whole-screen coordinates.
#include "screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

// Each row keeps a single span, so two separate changes also mark the cells between them: columns
// 10 to 14 and then column 40 leave 10 to 40.
void row_damage::add(int col, int row, int width) {
    if (row < 1 || row > screen_rows || width <= 0) return;
    // Clips to the screen: column 78 with width 5 would end at 82 and becomes 78 to 80. A run
    // wholly off either side leaves lo above hi and is dropped.
    int lo = std::max(col, 1), hi = std::min(col + width - 1, screen_cols);
    if (lo > hi) return;
    auto& [dlo, dhi] = spans_[row - 1];
    // A clean row holds {1, 0}. Merging into it with min and max would drag the low end to column
    // 1, so the first change replaces the span outright.
    if (dlo > dhi) {
        dlo = lo;
        dhi = hi;
    } else {
        dlo = std::min(dlo, lo);
        dhi = std::max(dhi, hi);
    }
}

bool row_damage::any() const {
    return std::any_of(spans_.begin(), spans_.end(), [](const auto& span) { return span.first <= span.second; });
}

screen::screen() { reset(); }

void screen::add_observer(screen_observer* observer) {
    // A null, a duplicate or a fifth observer is dropped without a report. Only the pointer is
    // kept, so an observer has to be removed before it is destroyed.
    if (observer == nullptr || observer_count_ == max_observers) return;
    for (int i = 0; i < observer_count_; ++i)
        if (observers_[i] == observer) return;
    observers_[observer_count_++] = observer;
}

void screen::remove_observer(screen_observer* observer) {
    for (int i = 0; i < observer_count_; ++i) {
        if (observers_[i] != observer) continue;
        // Closing the gap keeps the first observer_count_ entries non-null, which the notifying
        // loops rely on, and preserves the order of notification.
        for (int j = i + 1; j < observer_count_; ++j) observers_[j - 1] = observers_[j];
        observers_[--observer_count_] = nullptr;
        return;
    }
}

// Observers stay registered and are told that every row changed. When the constructor calls this
// there are none yet, so nobody is notified.
void screen::reset() {
    cells_.fill(cell{});
    left_ = 1;
    top_ = 1;
    right_ = screen_cols;
    bottom_ = screen_rows;
    curx_ = 1;
    cury_ = 1;
    attr_ = 0x07;
    bells_ = 0;
    for (int row = 1; row <= screen_rows; ++row) changed(1, row, screen_cols);
}

// Set the window; corners outside the screen or crossed are ignored.
void screen::window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > screen_cols || bottom > screen_rows || left > right || top > bottom) return;
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    curx_ = 1;
    cury_ = 1;
}

// Place the cursor within the window; a position outside it is ignored.
void screen::gotoxy(int col, int row) {
    // The limits are the window's size, not the screen's: a window over columns 11 to 20 takes
    // columns 1 to 10.
    if (col < 1 || row < 1 || col > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
    curx_ = col;
    cury_ = row;
}

void screen::textattr(uint8_t attr) { attr_ = attr; }

void screen::clrscr() {
    for (int row = top_; row <= bottom_; ++row) {
        for (int col = left_; col <= right_; ++col) at_mut(col, row) = cell{' ', attr_};
        changed(left_, row, right_ - left_ + 1);
    }
    curx_ = 1;
    cury_ = 1;
}

void screen::clreol() {
    int row = cursor_row();
    for (int col = cursor_col(); col <= right_; ++col) at_mut(col, row) = cell{' ', attr_};
    changed(cursor_col(), row, right_ - cursor_col() + 1);
}

void screen::scroll_window_up() {
    // Working downwards reads each row before it is overwritten. A one-row window copies nothing
    // and is just blanked.
    for (int row = top_; row < bottom_; ++row)
        for (int col = left_; col <= right_; ++col) at_mut(col, row) = at(col, row + 1);
    for (int col = left_; col <= right_; ++col) at_mut(col, bottom_) = cell{' ', attr_};
    // Sent once the model is already scrolled. The row changes that follow cover the same area, so
    // an observer that ignores scrolls still learns of every cell.
    for (int i = 0; i < observer_count_; ++i) observers_[i]->scrolled(left_, top_, right_, bottom_);
    for (int row = top_; row <= bottom_; ++row) changed(left_, row, right_ - left_ + 1);
}

// One row down, scrolling the window when the cursor is on its bottom row.
void screen::newline() {
    // The column is left alone; a line feed by itself does not go back to column 1.
    if (cury_ < bottom_ - top_ + 1)
        ++cury_;
    else
        scroll_window_up();
}

void screen::putch(uint8_t ch) {
    switch (ch) {
    case '\a':
        ++bells_;
        for (int i = 0; i < observer_count_; ++i) observers_[i]->bell();
        return;
    case '\b':
        // Moves only the cursor, erasing nothing, and stops at the window's left edge.
        if (curx_ > 1) --curx_;
        return;
    case '\n':
        newline();
        return;
    case '\r':
        curx_ = 1;
        return;
    default:
        break;
    }
    at_mut(cursor_col(), cursor_row()) = cell{ch, attr_};
    changed(cursor_col(), cursor_row(), 1);
    if (curx_ < right_ - left_ + 1) {
        ++curx_;
    } else {
        // The wrap comes as soon as the last column is written, so a character in the window's
        // bottom right corner scrolls it at once.
        curx_ = 1;
        newline();
    }
}

namespace {
// The bytes putch acts on rather than shows.
bool acts(uint8_t ch) { return ch == '\a' || ch == '\b' || ch == '\n' || ch == '\r'; }
}  // namespace

// Characters that fit on the cursor's row go in as one run, told to the
// observers once; what acts, or wraps, goes through putch.
void screen::write(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count) {
        int width = right_ - left_ + 1;
        if (bytes[i] == '\b') {
            // Backspaces in a row (a line clear steps back over its spaces).
            size_t run = 1;
            while (i + run < count && bytes[i + run] == '\b') ++run;
            // From column 5, three backspaces give column 2 and five or more give column 1.
            // Comparing as size_t first means the cast to int sees only small runs.
            curx_ = run >= static_cast<size_t>(curx_) ? 1 : curx_ - static_cast<int>(run);
            i += run;
            continue;
        }
        // Past this test the cursor is short of the last column and the byte is printable, so the
        // run below takes at least one byte and the loop advances.
        if (acts(bytes[i]) || curx_ == width) {
            putch(bytes[i++]);
            continue;
        }
        int col = cursor_col(), row = cursor_row();
        cell* out = &at_mut(col, row);
        int run = 0;
        // With width 80 and the cursor at 78, room is 2: columns 78 and 79 are filled here and the
        // byte for column 80 wraps through putch.
        for (int room = width - curx_; run < room && i < count && !acts(bytes[i]); ++run) out[run] = cell{bytes[i++], attr_};
        curx_ += run;
        changed(col, row, run);
    }
}

void screen::cputs(const char* text) { write(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }

// Formats into a 256-byte buffer (longer output is cut); returns the number
// of characters written.
int screen::cprintf(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return 0;
    cputs(buffer);
    // Measured from the buffer because vsnprintf returns the uncut length: 300 formatted
    // characters give 255 here.
    return static_cast<int>(std::strlen(buffer));
}

// The corners are whole-screen positions, while curx and cury count from the window's corner.
void screen::gettextinfo(text_info* info) const {
    info->winleft = static_cast<uint8_t>(left_);
    info->wintop = static_cast<uint8_t>(top_);
    info->winright = static_cast<uint8_t>(right_);
    info->winbottom = static_cast<uint8_t>(bottom_);
    info->attribute = attr_;
    info->normattr = 0x07;
    info->currmode = 3;  // 80-column colour text
    info->screenheight = screen_rows;
    info->screenwidth = screen_cols;
    info->curx = static_cast<uint8_t>(curx_);
    info->cury = static_cast<uint8_t>(cury_);
}

static bool valid_rect(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= screen_cols && bottom <= screen_rows && left <= right && top <= bottom;
}

// The caller's buffer must hold two bytes a cell, 4000 for the whole screen. A bad rectangle
// leaves it untouched.
bool screen::gettext(int left, int top, int right, int bottom, void* dest) const {
    if (!valid_rect(left, top, right, bottom)) return false;
    auto* out = static_cast<uint8_t*>(dest);
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            *out++ = at(col, row).ch;
            *out++ = at(col, row).attr;
        }
    return true;
}

// Ignores the window and current attribute and leaves the cursor where it is. Control codes are
// stored as characters, not acted on.
bool screen::puttext(int left, int top, int right, int bottom, const void* source) {
    if (!valid_rect(left, top, right, bottom)) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            at_mut(col, row).ch = *in++;
            at_mut(col, row).attr = *in++;
        }
        changed(left, row, right - left + 1);
    }
    return true;
}

// Gives all 80 character bytes, trailing blanks included; the row must be 1 to 25, as at() does
// not check it.
std::string screen::row_text(int row) const {
    std::string text;
    for (int col = 1; col <= screen_cols; ++col) text += static_cast<char>(at(col, row).ch);
    return text;
}

std::string screen::row_attrs(int row) const {
    std::string attrs;
    for (int col = 1; col <= screen_cols; ++col) attrs += static_cast<char>(at(col, row).attr);
    return attrs;
}

// Callers update the cells first, so an observer can read the new contents during the call. Cursor
// moves alone are not reported.
void screen::changed(int col, int row, int width) {
    if (width <= 0) return;
    for (int i = 0; i < observer_count_; ++i) observers_[i]->cells_changed(col, row, width);
}

}  // namespace platform
