// Bulletin files made from the screen model: rows 1 to 21 of a drawn TOP TEN
// screen as ANSI (with a SAUCE record), AVATAR/0 and plain CP437 text, the
// ANSI rendered to a PNG by libansilove, and TOPTEN.JSON from the rankings.
// Every file goes to disk beside its final name and is renamed into place.
// bulletins.cpp draws the screens and runs `rankscope --bulletins`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace bulletins {

// The rows a bulletin holds: the title bar down to the number-one line.
constexpr int first_row = 1;
constexpr int last_row = 21;

// What the SAUCE record says about an .ANS file (CP437 texts, cut to fit).
struct sauce_fields {
    std::string title;  // at most 35 characters
    std::string group;  // the board's name, at most 20
    std::string date;   // CCYYMMDD
};

// The SAUCE record's size and where it starts in a file that ends with one.
constexpr size_t sauce_size = 128;

// Rows 1 to 21 as ANSI: SGR colours only, CR LF after each row, a reset at
// the end, then Ctrl-Z and the SAUCE record.
std::string ansi_file(const platform::screen& screen, const sauce_fields& sauce);

// Rows 1 to 21 as AVATAR/0: ^V^A colours, ^Y for runs, CR LF after each row.
std::string avatar_file(const platform::screen& screen);

// Rows 1 to 21 as plain CP437 text, trailing blanks trimmed, CR LF after each.
std::string ascii_file(const platform::screen& screen);

// Renders an .ANS file with libansilove (80 columns, the IBM VGA font, 8
// pixels a character) into PNG bytes. False, with a reason, on failure.
bool render_png(const std::filesystem::path& ans_file, std::string& png, std::string& error);

// One place of a ranking for TOPTEN.JSON; the name in CP437 as the screen has it.
struct place {
    int number = 0;
    std::string name;
    uint64_t figure = 0;
};

// One screen's ranking: its key in the JSON ("calls", "uploads", ...), the
// places with a figure (up to ten) and the total of the ten.
struct ranking_summary {
    std::string key;
    std::string title;
    std::string unit;  // of the figures and the total: "calls", "kilobytes", "messages"
    std::vector<place> places;
    uint64_t total = 0;
};

// TOPTEN.JSON: the board's name, the time written (ISO 8601, UTC), and per
// screen its places and total; CP437 texts become UTF-8.
std::string topten_json(std::string_view board_name, std::chrono::system_clock::time_point written,
                        const std::vector<ranking_summary>& rankings);

// CP437 bytes as UTF-8, each byte as the glyph the PC shows.
std::string utf8_of_cp437(std::string_view text);

// The permission bits of a new bulletin file: readable by all, so that a
// web server of another user can serve it, whatever the umask.
constexpr int default_mode = 0644;

// Writes `bytes` to a new file beside `final_path` and renames it there, so
// the final name holds the old file or the whole new one, never a part. A
// new file gets `new_mode`; a file that is there keeps its owner, group and
// mode, and is not replaced when this user may not write it. False, with
// "cannot write PATH: reason", on failure (the new file removed).
bool write_file(const std::filesystem::path& final_path, std::string_view bytes, std::string& error,
                int new_mode = default_mode);

// Removes the temporary files that killed earlier runs left in `dir`.
void remove_stale_temporaries(const std::filesystem::path& dir);

}  // namespace bulletins
