// The status line on rows 24 and 25 of the local screen: drawn whole, its
// changing fields refreshed, and the sysop's help view in its place. It is
// drawn on the screen model only and never reaches the caller; the kernel
// decides when each drawing happens.
#include <cstdio>

#include "door_internal.h"
#include "platform/platform.h"

using namespace runtime;

namespace {

constexpr uint8_t status_attr = 0x70;  // black on light grey
constexpr uint8_t alert_attr = 0xF0;   // blinking black on light grey

constexpr char base_row[] =
    "                                                                     "
    "[Line: 1]  ";
constexpr char second_row[] =
    "Security:        Time:                                               "
    "[F9]=Help ";
// The help view's second row: the sysop's keys that the help text leaves out.
constexpr char banner[] =
    "  RANKSCOPE 2.00  [Alt-N] Sysop next  [Up/Down] Time +/- 1  [F1] Status line   ";
static_assert(sizeof base_row - 1 == 80);
static_assert(sizeof second_row - 1 == 79);
static_assert(sizeof banner - 1 == 79);

// Save the door's window, colour and cursor, and take the whole screen in 70h.
void begin_drawing() {
    store_cursor();
    auto& console = platform::console();
    console.textattr(status_attr);
    console.window(1, 1, 80, 25);
}

// Write at most `limit` bytes at (col,row) of the whole screen. The console's
// control characters (bell, backspace, line feed, return) show as blanks, so
// a name from a drop file can neither move the cursor nor scroll the screen.
void put_at(int col, int row, const char* text, uint8_t attr, size_t limit = 80) {
    auto& console = platform::console();
    console.gotoxy(col, row);
    console.textattr(attr);
    for (size_t i = 0; i < limit && text[i] != '\0'; ++i) {
        char c = text[i];
        if (c == '\a' || c == '\b' || c == '\n' || c == '\r') c = ' ';
        console.putch(static_cast<uint8_t>(c));
    }
}

// The caller's name line, bounded by the fields' capacities.
void put_name_line() {
    char text[96];
    std::snprintf(text, sizeof text, "%.*s of %.*s at %lu baud", static_cast<int>(sizeof od_control.user_name - 1),
                  od_control.user_name, static_cast<int>(sizeof od_control.user_location - 1),
                  od_control.user_location, static_cast<unsigned long>(od_control.baud));
    put_at(1, 24, text, status_attr);
}

}  // namespace

void runtime::store_cursor() { platform::console().gettextinfo(&session.user_text); }

// Window, attribute, then cursor within that window, as store_cursor saved them.
void runtime::restore_cursor() {
    auto& console = platform::console();
    console.window(session.user_text.winleft, session.user_text.wintop, session.user_text.winright, session.user_text.winbottom);
    console.textattr(session.user_text.attribute);
    console.gotoxy(session.user_text.curx, session.user_text.cury);
}

void runtime::status_create() {
    if (!od_control.od_status_on) return;
    begin_drawing();
    put_at(1, 24, base_row, status_attr);  // the 80th character wraps the cursor to (1,25)
    put_name_line();
    put_at(1, 25, second_row, status_attr);
    // Cell (80,25) only as a rectangle: the console would scroll on it.
    platform::console().puttext(80, 25, 80, 25, block);

    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(od_control.user_security));
    put_at(11, 25, number, status_attr);
    std::snprintf(number, sizeof number, "%d mins", static_cast<int>(od_control.caller_timelimit));
    put_at(24, 25, number, status_attr);

    if (od_control.caller_ansi) put_at(40, 25, "[ANSI]", status_attr);
    if (od_control.od_avatar) put_at(47, 25, "[AVT]", status_attr);
    if (od_control.ra_sysop_next) put_at(35, 25, "[SN]", status_attr);
    if (od_control.caller_wantchat) put_at(57, 25, "[Want-Chat]", alert_attr);
    if (!od_control.od_user_keyboard_on) put_at(58, 24, "[Keyboard]", alert_attr);
    restore_cursor();
}

// The periodic refresh: time left and the flags, each field written whole
// (tag or blanks) so nothing of a longer previous value stays behind.
void runtime::status_refresh() {
    begin_drawing();
    char minutes[24];
    std::snprintf(minutes, sizeof minutes, "%d mins   ", static_cast<int>(od_control.caller_timelimit));
    put_at(24, 25, minutes, status_attr);

    put_at(35, 25, od_control.ra_sysop_next ? "[SN] " : "     ", status_attr);
    put_at(40, 25, od_control.caller_ansi ? "[ANSI] " : "       ", status_attr);
    put_at(47, 25, od_control.od_avatar ? "[AVT] " : "      ", status_attr);

    if (!od_control.od_user_keyboard_on)
        put_at(58, 24, "[Keyboard]", alert_attr);
    else
        put_at(58, 24, "          ", status_attr);
    if (od_control.caller_wantchat)
        put_at(57, 25, "[Want-Chat]", alert_attr);
    else
        put_at(57, 25, "           ", status_attr);
    restore_cursor();
}

// The help view: the help text over row 24, the banner over row 25 up to
// column 79; cell (80,25) keeps the block.
void runtime::status_help() {
    begin_drawing();
    if (od_control.od_help_text != nullptr) put_at(1, 24, od_control.od_help_text, status_attr);
    put_at(1, 25, banner, status_attr);
    restore_cursor();
}

// A note for the sysop over the name on row 24, up to column 57: the tags
// from column 58 on stay. The kernel draws the status line again later.
void runtime::status_note(const char* text) {
    begin_drawing();
    char field[58];
    std::snprintf(field, sizeof field, "%-57.57s", text);
    put_at(1, 24, field, alert_attr);
    restore_cursor();
}
