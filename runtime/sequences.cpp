// Terminal control sequences: screen clear, cursor placement, colour, line
// clear and character repeat, on the caller's terminal (AVATAR, ANSI or plain
// text, sent with the local mirror off) and on the local screen alike.
// Each function builds its sequence in a buffer of its own in the session
// state, reused. The sequences are built by hand, not with snprintf: a
// screen sends hundreds of them.

#include "door_internal.h"
#include "platform/platform.h"

using namespace runtime;

namespace {

constexpr char esc = 0x1B;

void send(const char* bytes, size_t size) { od_disp(bytes, static_cast<int16_t>(size), FALSE); }

// `value` in decimal at `out`, which has room for it (eleven bytes at
// most); the end returned.
char* put_decimal(char* out, int value) {
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    if (value < 0) *out++ = '-';
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The ANSI colour sequence for `attribute` against `from`: blink change,
// intensity, then foreground and background where they changed or a reset
// (0) made them necessary.
// Leaving a bright colour starts with a reset (then blink again if wanted), as
// ending blink does: no intensity parameter ends bold on every terminal. The
// intensity is 1 for bright; for normal it is left out after a reset, which
// gave it already, and is 22 otherwise. Never 2: xterm and PuTTY take it as
// faint, and would show every colour dimmed.
void build_ansi_attrib(uint8_t from, uint8_t attribute) {
    auto& attrib_sequence = session.attrib_sequence;
    bool started = false;
    bool reset = false;
    bool blink_changes = (attribute & 0x80) != (from & 0x80);
    bool leaves_bright = (from & 0x08) && !(attribute & 0x08);
    if (leaves_bright || (blink_changes && !(attribute & 0x80))) {
        add_to_sequence(attrib_sequence, started, 0);
        reset = true;
        if (attribute & 0x80) add_to_sequence(attrib_sequence, started, 5);
    } else if (blink_changes) {
        add_to_sequence(attrib_sequence, started, 5);
    }
    if (attribute & 0x08)
        add_to_sequence(attrib_sequence, started, 1);
    else if (!reset)
        add_to_sequence(attrib_sequence, started, 22);
    if ((attribute & 0x07) != (from & 0x07) || reset)
        add_to_sequence(attrib_sequence, started, static_cast<char>(ibm2ansii[attribute & 0x07]));
    if ((attribute & 0x70) != (from & 0x70) || reset)
        add_to_sequence(attrib_sequence, started, static_cast<char>(ibm2ansii[(attribute >> 4) & 0x07] + 10));
    size_t used = std::strlen(attrib_sequence);
    attrib_sequence[used] = 'm';
    attrib_sequence[used + 1] = '\0';
}

// Sends the sequence from cur_attrib, then stores and applies the attribute.
// The kernel turn of the send may run chat, which leaves the caller's
// terminal in its own colour: a sequence built against the colour before
// would then give the wrong one, so it is built again against the new one.
void ansi_attrib(uint8_t attribute) {
    for (;;) {
        uint8_t from = session.cur_attrib;
        build_ansi_attrib(from, attribute);
        send(session.attrib_sequence, std::strlen(session.attrib_sequence));
        if (session.cur_attrib == from) break;
    }
    session.cur_attrib = attribute;
    platform::console().textattr(attribute);
}

void avatar_attrib(uint8_t attribute) {
    auto& attrib_sequence = session.attrib_sequence;
    attrib_sequence[0] = 0x16;
    attrib_sequence[1] = 0x01;
    attrib_sequence[2] = static_cast<char>(attribute);
    send(attrib_sequence, 3);
}

}  // namespace

// Start the sequence with ESC "[" and the first parameter, or append ";" and the next.
void runtime::add_to_sequence(char (&buffer)[40], bool& started, char value) {
    // A parameter takes at most five bytes (";-128"), the final "m" one more.
    char* out = buffer;
    if (!started) {
        started = true;
        *out++ = esc;
        *out++ = '[';
    } else {
        out += std::strlen(buffer);
        if (out - buffer > static_cast<std::ptrdiff_t>(sizeof buffer) - 7) return;
        *out++ = ';';
    }
    *put_decimal(out, value) = '\0';
}

// A caller without the screen-clear bit sees no clear, and the local window
// stays too. AVATAR and plain callers get the form feed; ANSI callers the
// ANSI clear and home, since xterm and tmux take a form feed as a line feed.
void od_clr_scr() {
    if (!session.inited) od_init();
    if (!(od_control.user_attribute & 0x02)) return;
    if (od_control.caller_ansi && !od_control.od_avatar)
        send(ansi_clear_screen, sizeof ansi_clear_screen);
    else
        send(clearit, 1);
    auto& console = platform::console();
    console.clrscr();
    if (od_control.od_avatar) {
        // An AVATAR terminal resets its colour on a clear: send the current one again.
        avatar_attrib(session.cur_attrib);
        console.textattr(session.cur_attrib);
        if (od_control.caller_ansi) ansi_attrib(session.cur_attrib);
    }
}

// Row and column are 1-based; plain callers get nothing, on either screen.
void od_set_cursor(int row, int column) {
    if (!session.inited) od_init();
    auto& console = platform::console();
    auto& cursor_sequence = session.cursor_sequence;
    // Both screens move after the send, whose kernel turn may run chat.
    if (od_control.od_avatar) {
        cursor_sequence[0] = 0x16;
        cursor_sequence[1] = 0x08;
        cursor_sequence[2] = static_cast<char>(row);
        cursor_sequence[3] = static_cast<char>(column);
        send(cursor_sequence, 4);
        console.gotoxy(column, row);
    }
    if (od_control.caller_ansi) {
        // Each number takes eleven bytes at most: 26 and the terminator, of the 40.
        char* out = cursor_sequence;
        *out++ = esc;
        *out++ = '[';
        out = put_decimal(out, row);
        *out++ = ';';
        out = put_decimal(out, column);
        *out++ = 'H';
        *out = '\0';
        send(cursor_sequence, static_cast<size_t>(out - cursor_sequence));
        console.gotoxy(column, row);
    }
}

// AVATAR sends only a changed attribute; ANSI always sends (an unchanged
// attribute as its intensity alone); plain callers change nothing.
void od_set_attrib(int attribute) {
    if (!session.inited) od_init();
    auto attr = static_cast<uint8_t>(attribute);
    if (od_control.od_avatar && attr != session.cur_attrib) {
        avatar_attrib(attr);  // stored after the send, whose kernel turn may run chat
        session.cur_attrib = attr;
        platform::console().textattr(attr);
    }
    if (!od_control.caller_ansi) return;
    ansi_attrib(attr);
}

// Clear from the cursor to the end of the line. Locally (and for plain
// callers) that is spaces up to column 79 and backspaces back to the cursor,
// so column 80 is never written and nothing wraps or scrolls.
void od_clr_line() {
    if (!session.inited) od_init();
    auto& console = platform::console();
    auto& clear_line_string = session.clear_line_string;
    console.gettextinfo(&session.user_text);
    int n = 80 - session.user_text.curx;
    if (n < 0) n = 0;
    if (n > 80) n = 80;
    std::memset(clear_line_string, ' ', static_cast<size_t>(n));
    std::memset(clear_line_string + n, '\b', static_cast<size_t>(n));
    clear_line_string[2 * n] = '\0';
    console.cputs(clear_line_string);
    if (od_control.od_avatar)
        send(avatar_clear, sizeof avatar_clear);
    else if (od_control.caller_ansi)
        send(ansi_clear, sizeof ansi_clear);
    else
        send(clear_line_string, static_cast<size_t>(2 * n));
}

void od_clr_local_eol() {
    if (!session.inited) od_init();
    platform::console().clreol();
}

// `count` copies of `character`: AVATAR callers get the three-byte repeat
// code, others the characters themselves (zero bytes included). Locally the
// string ends at the first zero, so a character 0 shows nothing.
void od_repeat(char character, uint8_t count) {
    if (!session.inited) od_init();
    auto& repeat_string = session.repeat_string;
    auto& repeat_sequence = session.repeat_sequence;
    std::memset(repeat_string, character, count);
    repeat_string[count] = '\0';
    platform::console().cputs(repeat_string);
    if (od_control.od_avatar) {
        repeat_sequence[0] = 0x19;
        repeat_sequence[1] = character;
        repeat_sequence[2] = static_cast<char>(count);
        send(repeat_sequence, sizeof repeat_sequence);
    } else {
        send(repeat_string, count);
    }
}
