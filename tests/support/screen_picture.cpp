// Screen pictures: stand-ins for the chart's CP437 characters, attribute
// runs, fixture files, and the viewer's comparison of two screens.
#include "screen_picture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#ifndef RANKSCOPE_FIXTURES
#error "RANKSCOPE_FIXTURES names the fixture directory"
#endif

namespace picture {

namespace {

struct stand_in {
    uint8_t cp437;
    char ascii;
};
// Each stand-in is a character no chart text uses, so the picture stays exact.
constexpr stand_in stand_ins[] = {
    {0xDB, '#'},  // full block
    {0xDC, '_'},  // lower half block
    {0xC4, '~'},  // horizontal line
    {0xC2, '+'},  // down tee (top of the axis)
    {0xC3, '|'},  // right tee (axis labels)
    {0xC0, '`'},  // bottom left corner
    {0xC1, '^'},  // up tee (base line ticks)
};

char shown(uint8_t ch) {
    for (const auto& s : stand_ins)
        if (s.cp437 == ch) return s.ascii;
    for (const auto& s : stand_ins)
        if (s.ascii == ch) return '?';  // a real stand-in character would read as a box character
    return ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '?';
}

std::string hex(uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

}  // namespace

cells from_screen(const platform::screen& screen) {
    cells c;
    for (int row = 1; row <= platform::screen_rows; ++row)
        for (int col = 1; col <= platform::screen_cols; ++col) c.at(col, row) = screen.at(col, row);
    return c;
}

std::vector<std::string> visible_differences(const cells& expected, const cells& actual, int first, int last) {
    std::vector<std::string> out;
    for (int row = first; row <= last; ++row) {
        for (int col = 1; col <= platform::screen_cols; ++col) {
            const auto& e = expected.at(col, row);
            const auto& a = actual.at(col, row);
            bool blank = e.ch == ' ' && a.ch == ' ';
            uint8_t mask = blank ? 0x70 : 0xFF;
            if (e.ch != a.ch || (e.attr & mask) != (a.attr & mask)) {
                out.push_back("row " + std::to_string(row) + " col " + std::to_string(col) + ": expected " +
                              hex(e.ch) + "/" + hex(e.attr) + ", got " + hex(a.ch) + "/" + hex(a.attr));
            }
        }
    }
    return out;
}

std::string chars_row(const cells& screen, int row) {
    std::string text;
    for (int col = 1; col <= platform::screen_cols; ++col) text += shown(screen.at(col, row).ch);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string attr_runs(const cells& screen, int row) {
    std::string text;
    int col = 1;
    while (col <= platform::screen_cols) {
        uint8_t attr = screen.at(col, row).attr;
        int run = 1;
        while (col + run <= platform::screen_cols && screen.at(col + run, row).attr == attr) ++run;
        if (!text.empty()) text += ' ';
        text += hex(attr) + "x" + std::to_string(run);
        col += run;
    }
    return text;
}

std::map<int, std::string> read_fixture(const std::string& name) {
    std::map<int, std::string> rows;
    std::ifstream in(std::string(RANKSCOPE_FIXTURES) + "/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';') continue;
        auto bar = line.find('|');
        if (bar == std::string::npos) continue;
        std::string text = line.substr(bar + 1);
        text.erase(text.find_last_not_of(' ') + 1);
        rows[std::stoi(line.substr(0, bar))] = text;
    }
    return rows;
}

std::string fixture_rows(const cells& screen, int first, int last, bool attributes) {
    std::ostringstream out;
    for (int row = first; row <= last; ++row) {
        char number[4];
        std::snprintf(number, sizeof number, "%02d", row);
        out << number << '|' << (attributes ? attr_runs(screen, row) : chars_row(screen, row)) << '\n';
    }
    return out.str();
}

}  // namespace picture
