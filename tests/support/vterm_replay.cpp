// ANSI replay through libvterm, as a BBS terminal or as an ordinary UTF-8
// terminal. libvterm is a VT terminal, so for a BBS terminal the stream is
// first read as a BBS terminal reads it: each CP437 byte above 7Fh goes in as
// its Unicode character (libvterm's 8-bit mode would take 80h-9Fh as C1
// controls and drop the top bit of the rest), a form feed becomes "clear
// screen, cursor home", and SGR 2 becomes SGR 22 (normal intensity) instead of
// faint. The cells come back through the same CP437 table.
#include "vterm_replay.h"

#include <vterm.h>

#include <iterator>
#include <memory>
#include <string>

namespace replay {

namespace {

// CP437 80h-FFh as Unicode.
constexpr uint16_t cp437_high[] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(std::size(cp437_high) == 128);

// PC colour number by ANSI colour number (the bit order is reversed).
constexpr uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

uint8_t to_cp437(uint32_t cp) {
    if (cp == 0) return ' ';
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    for (int i = 0; i < 128; ++i)
        if (cp437_high[i] == cp) return static_cast<uint8_t>(0x80 + i);
    return '?';
}

// An SGR parameter list with every 2 made 22.
std::string bright_off(std::string_view params) {
    std::string out;
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        if (end == std::string_view::npos) end = params.size();
        std::string_view p = params.substr(start, end - start);
        if (start != 0) out += ';';
        out += p == "2" ? std::string("22") : std::string(p);
        start = end + 1;
    }
    return out;
}

// The stream as libvterm should read it (see the file comment).
std::string as_bbs_terminal(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
            if (end < bytes.size() && bytes[end] == 'm')
                out += "\x1B[" + bright_off(bytes.substr(i + 2, end - i - 2)) + "m";
            else
                out += bytes.substr(i, end - i + 1);
            i = end;
        } else if (b == 0x0C) {
            out += "\x1B[2J\x1B[H";
        } else if (b >= 0x80) {
            put_utf8(out, cp437_high[b - 0x80]);
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

uint8_t colour(const VTermColor& c, uint8_t fallback) {
    if (!VTERM_COLOR_IS_INDEXED(&c)) return fallback;  // the default colour
    uint8_t index = c.indexed.idx;
    return static_cast<uint8_t>(pc_colour[index & 7] | (index & 8));
}

// The cells libvterm, as a UTF-8 terminal, shows after this input.
picture::cells replayed(std::string_view input) {
    std::unique_ptr<VTerm, decltype(&vterm_free)> vt(vterm_new(platform::screen_rows, platform::screen_cols),
                                                     &vterm_free);
    vterm_set_utf8(vt.get(), 1);
    VTermScreen* screen = vterm_obtain_screen(vt.get());
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt.get(), input.data(), input.size());

    picture::cells out;
    for (int row = 1; row <= platform::screen_rows; ++row) {
        for (int col = 1; col <= platform::screen_cols; ++col) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
            uint8_t fg = colour(cell.fg, 7);
            uint8_t bg = colour(cell.bg, 0);
            uint8_t attr = static_cast<uint8_t>((fg & 0x0F) | ((bg & 7) << 4));
            if (cell.attrs.bold) attr |= 0x08;
            if (cell.attrs.blink) attr |= 0x80;
            out.at(col, row) = platform::cell{to_cp437(cell.chars[0]), attr};
        }
    }
    return out;
}

}  // namespace

picture::cells ansi(std::string_view bytes) { return replayed(as_bbs_terminal(bytes)); }

picture::cells utf8_terminal(std::string_view bytes) { return replayed(bytes); }

}  // namespace replay
