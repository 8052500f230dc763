// The bulletin file formats (see bulletin_files.h): encoders from the screen
// model's cells, the PNG through libansilove, the JSON through nlohmann-json,
// and the write-beside-then-rename that every file goes through.
#include "bulletin_files.h"

#include <ansilove.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/cp437.h"
#include "platform/dos_file.h"

namespace bulletins {

namespace {

constexpr uint8_t normal_attr = 0x07;
constexpr char esc = 0x1B;

// ANSI colour digit by PC colour number (PC bits run blue, green, red).
constexpr char ansi_digit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The byte a cell contributes to a file: control bytes would act on the
// viewer (CR, LF, ESC, ^V, ^Y, Ctrl-Z ending the file before its SAUCE)
// instead of showing a glyph, so they are written as blanks.
uint8_t file_byte(uint8_t ch) { return ch < 0x20 ? ' ' : ch; }

bool is_blank(const platform::cell& c) { return file_byte(c.ch) == ' '; }
uint8_t background(uint8_t attr) { return attr & 0x70; }

// The last column of a row a viewer needs: trailing blanks on black are the
// screen a viewer starts with, so they are left out.
int used_columns(const platform::screen& screen, int row) {
    int end = platform::screen_cols;
    while (end > 0 && is_blank(screen.at(end, row)) && background(screen.at(end, row).attr) == 0) --end;
    return end;
}

// Walks rows 1 to 21 cell by cell for an encoder: a colour change only where
// a viewer would see it (a blank shows only its background), then the
// character. A row that uses column 80 gets no CR LF: the viewer's own wrap
// at the right edge ends it, and a CR LF would leave a blank row after it.
// Before a CR LF a coloured background is put back to normal, so a viewer
// that scrolls does not paint the new row in it.
template <typename Encoder>
void encode_rows(const platform::screen& screen, Encoder& out) {
    uint8_t current = normal_attr;
    out.set_attr(current);
    for (int row = first_row; row <= last_row; ++row) {
        int end = used_columns(screen, row);
        // The last row holds a blank at least, so a picture drawn from the
        // file has all its rows even when the chart leaves them empty.
        if (row == last_row && end == 0) end = 1;
        int col = 1;
        while (col <= end) {
            const auto& c = screen.at(col, row);
            uint8_t ch = file_byte(c.ch);
            bool keeps = ch == ' ' ? background(c.attr) == background(current) : c.attr == current;
            if (!keeps) {
                current = c.attr;
                out.set_attr(current);
            }
            // A run of the same character that needs no colour change.
            int run = 1;
            while (col + run <= end) {
                const auto& n = screen.at(col + run, row);
                if (file_byte(n.ch) != ch) break;
                if (ch == ' ' ? background(n.attr) != background(current) : n.attr != current) break;
                ++run;
            }
            out.put(ch, run);
            col += run;
        }
        if (end < platform::screen_cols) {
            if (background(current) != 0) {
                current = normal_attr;
                out.set_attr(current);
            }
            out.bytes += "\r\n";
        }
    }
    if (current != normal_attr) out.set_attr(normal_attr);
}

struct ansi_encoder {
    std::string bytes;

    // The whole attribute every time, from a reset: no viewer has to keep
    // track of what was on before.
    void set_attr(uint8_t attr) {
        bytes += esc;
        bytes += "[0";
        if (attr & 0x08) bytes += ";1";
        if (attr & 0x80) bytes += ";5";
        bytes += ";3";
        bytes += ansi_digit[attr & 0x07];
        bytes += ";4";
        bytes += ansi_digit[(attr >> 4) & 0x07];
        bytes += 'm';
    }
    void put(uint8_t ch, int count) { bytes.append(static_cast<size_t>(count), static_cast<char>(ch)); }
};

struct avatar_encoder {
    std::string bytes;

    void set_attr(uint8_t attr) {
        bytes += "\x16\x01";
        bytes += static_cast<char>(attr);
    }
    // ^Y character count once a run is longer than its three bytes.
    void put(uint8_t ch, int count) {
        if (count > 3) {
            bytes += '\x19';
            bytes += static_cast<char>(ch);
            bytes += static_cast<char>(count);
        } else {
            bytes.append(static_cast<size_t>(count), static_cast<char>(ch));
        }
    }
};

void put_u16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A SAUCE character field: the text cut to the width, padded with blanks.
void put_padded(std::string& out, std::string_view text, size_t width, char pad) {
    std::string field(text.substr(0, width));
    for (char& c : field) c = static_cast<char>(file_byte(static_cast<uint8_t>(c)));
    field.resize(width, pad);
    out += field;
}

// The 128-byte SAUCE record of a character file: ANSi, 80 columns by 21 rows,
// 8-pixel letters in the IBM VGA font.
std::string sauce_record(const sauce_fields& sauce, size_t body_size) {
    std::string out = "SAUCE00";
    put_padded(out, sauce.title, 35, ' ');
    put_padded(out, "", 20, ' ');  // author
    put_padded(out, sauce.group, 20, ' ');
    put_padded(out, sauce.date, 8, ' ');
    put_u32(out, static_cast<uint32_t>(body_size));
    out += '\x01';  // data type: character
    out += '\x01';  // file type: ANSi
    put_u16(out, platform::screen_cols);
    put_u16(out, last_row - first_row + 1);
    put_u16(out, 0);
    put_u16(out, 0);
    out += '\x00';  // comment lines
    out += '\x02';  // flags: blink is blink, 8-pixel letter spacing
    put_padded(out, "IBM VGA", 22, '\0');
    return out;
}

}  // namespace

std::string ansi_file(const platform::screen& screen, const sauce_fields& sauce) {
    ansi_encoder out;
    encode_rows(screen, out);
    out.bytes += esc;
    out.bytes += "[0m";
    size_t body = out.bytes.size();
    out.bytes += '\x1A';
    out.bytes += sauce_record(sauce, body);
    return out.bytes;
}

std::string avatar_file(const platform::screen& screen) {
    avatar_encoder out;
    encode_rows(screen, out);
    return out.bytes;
}

std::string ascii_file(const platform::screen& screen) {
    std::string out;
    for (int row = first_row; row <= last_row; ++row) {
        std::string line;
        for (int col = 1; col <= platform::screen_cols; ++col)
            line += static_cast<char>(file_byte(screen.at(col, row).ch));
        line.erase(line.find_last_not_of(' ') + 1);
        out += line;
        out += "\r\n";
    }
    return out;
}

bool render_png(const std::filesystem::path& ans_file, std::string& png, std::string& error) {
    ansilove_ctx ctx{};
    ansilove_options options{};
    if (ansilove_init(&ctx, &options) != 0) {
        error = "cannot start libansilove";
        return false;
    }
    options.columns = platform::screen_cols;
    options.font = ANSILOVE_FONT_CP437;
    options.bits = 8;
    bool ok = ansilove_loadfile(&ctx, ans_file.c_str()) == 0 && ansilove_ansi(&ctx, &options) == 0;
    if (ok) {
        png.assign(reinterpret_cast<const char*>(ctx.png.buffer), static_cast<size_t>(ctx.png.length));
    } else {
        const char* reason = ansilove_error(&ctx);
        error = "cannot render " + ans_file.string() + ": " + (reason != nullptr ? reason : "libansilove failed");
    }
    ansilove_clean(&ctx);
    return ok;
}

std::string utf8_of_cp437(std::string_view text) {
    std::string out;
    for (char c : text) platform::cp437::append_utf8(out, platform::cp437::to_unicode(static_cast<uint8_t>(c)));
    return out;
}

std::string topten_json(std::string_view board_name, std::chrono::system_clock::time_point written,
                        const std::vector<ranking_summary>& rankings) {
    std::time_t t = std::chrono::system_clock::to_time_t(written);
    std::tm utc = *std::gmtime(&t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    nlohmann::ordered_json doc;
    doc["board"] = utf8_of_cp437(board_name);
    doc["written"] = stamp;
    nlohmann::ordered_json screens = nlohmann::ordered_json::object();
    for (const auto& r : rankings) {
        nlohmann::ordered_json places = nlohmann::ordered_json::array();
        for (const auto& p : r.places)
            places.push_back({{"place", p.number}, {"name", utf8_of_cp437(p.name)}, {"figure", p.figure}});
        screens[r.key] = {
            {"title", utf8_of_cp437(r.title)}, {"unit", r.unit}, {"places", places}, {"total", r.total}};
    }
    doc["screens"] = screens;
    return doc.dump(2) + "\n";
}

bool write_file(const std::filesystem::path& final_path, std::string_view bytes, std::string& error, int new_mode) {
    errno = 0;
    platform::dos::replace_options options;
    options.new_mode = new_mode;
    if (platform::dos::replace_file(final_path.string(), bytes, options)) return true;
    error = "cannot write " + final_path.string() + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
}

void remove_stale_temporaries(const std::filesystem::path& dir) {
    platform::dos::remove_stale_temporaries_beside((dir / "TOPTEN.JSON").string());
    // Earlier versions named their files ".NAME.XXXXXXXX.tmp" with no process
    // in the name: those an hour old are nobody's any more.
    namespace fs = std::filesystem;
    std::error_code ec;
    auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        bool hex = name.size() > 14 && name[0] == '.' && name.ends_with(".tmp");
        for (size_t i = name.size() - 12; hex && i < name.size() - 4; ++i) hex = std::isxdigit(static_cast<unsigned char>(name[i])) != 0;
        if (!hex || name[name.size() - 13] != '.') continue;
        std::string final_name = name.substr(1, name.size() - 14);
        if (!final_name.starts_with("TOP")) continue;
        std::error_code stat_ec;
        if (!it->is_regular_file(stat_ec) || now - it->last_write_time(stat_ec) < std::chrono::hours(1) || stat_ec) continue;
        fs::remove(it->path(), stat_ec);
    }
}

}  // namespace bulletins
