// The bulletin files made from a screen model: the .ANS and .AVT replayed
// by independent terminals give back rows 1 to 21, the .ASC is the rows'
// text, the SAUCE record says what it should, the PNG decodes and shows the
// colours, TOPTEN.JSON parses, and a file is replaced whole or not at all.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/bulletin_files.h"
#include "support/avatar_replay.h"
#include "support/png_image.h"
#include "support/screen_picture.h"
#include "support/vterm_replay.h"

namespace {

namespace fs = std::filesystem;

void put(platform::screen& s, int row, int col, uint8_t attr, const std::string& text) {
    s.gotoxy(col, row);
    s.textattr(attr);
    s.cputs(text.c_str());
}

// A screen with what the encoders must get right: colours on blanks,
// blink on and off, runs, a row that fills column 80 followed by one that
// starts in column 1, a coloured tail of blanks, and rows 22 to 25 (the
// status line) that no file may hold.
platform::screen sample_screen() {
    platform::screen s;
    put(s, 1, 1, 0x4F, " RANKSCOPE 2.00 ");
    put(s, 1, 17, 0x30, std::string("   TOP TEN  ") + std::string(35, ' '));
    put(s, 2, 1, 0x0F, " Midnight Modem BBS     as of 2026-12-22");
    put(s, 4, 5, 0x47, "  red  ");
    put(s, 4, 12, 0x4E, "   ");  // blanks: only the background shows
    put(s, 4, 15, 0x07, "after");
    put(s, 6, 9, 0x8E, "READING...");
    put(s, 6, 19, 0x0E, " steady");
    put(s, 8, 1, 0x0F, "100%\xC2");
    put(s, 8, 6, 0x04, "\xDB\xDB");
    put(s, 8, 8, 0x08, "\xDC");
    put(s, 13, 1, 0x0F, " 50%\xC3" + std::string(40, '\xC4'));
    put(s, 9, 49, 0x03, "2 - Abcdefghijklmnopqrstuvwxyz1");  // to column 80
    put(s, 10, 1, 0x0F, " 90%\xC3");
    put(s, 12, 60, 0x17, std::string(21, ' '));  // blue to the edge
    put(s, 12, 60, 0x1F, "blue");
    put(s, 21, 4, 0x4F, " The NUMBER ONE top caller is Ed Fischer ");
    put(s, 22, 1, 0x70, "row 22 is not a bulletin row");
    put(s, 25, 1, 0x70, "nor is the status line");
    return s;
}

const bulletins::sauce_fields sample_sauce{"TOP TEN CALLERS", "Midnight Modem BBS", "20261222"};

// The part of an .ANS a viewer shows: everything before the Ctrl-Z that
// precedes the SAUCE record.
std::string ansi_body(const std::string& file) {
    return file.substr(0, file.size() - bulletins::sauce_size - 1);
}

std::string differences(const picture::cells& expected, const picture::cells& actual) {
    std::string out;
    for (const auto& d : picture::visible_differences(expected, actual, bulletins::first_row, bulletins::last_row))
        out += d + "\n";
    return out;
}

TEST(bulletin_files, ansi_and_avatar_replay_to_rows_1_to_21_of_the_model) {
    platform::screen blank;
    platform::screen sample = sample_screen();
    for (const platform::screen* s : {&sample, &blank}) {
        auto model = picture::from_screen(*s);
        auto ansi = replay::ansi(ansi_body(bulletins::ansi_file(*s, sample_sauce)));
        auto avatar = replay::avatar(bulletins::avatar_file(*s));
        EXPECT_EQ(differences(model, ansi), "") << picture::fixture_rows(ansi, 1, 21, false);
        EXPECT_EQ(differences(model, avatar), "") << picture::fixture_rows(avatar, 1, 21, false);
        // Nothing below row 21: the status line rows stay out of the files.
        for (int row = 22; row <= platform::screen_rows; ++row) {
            EXPECT_EQ(picture::chars_row(ansi, row), "") << row;
            EXPECT_EQ(picture::chars_row(avatar, row), "") << row;
        }
    }
}

TEST(bulletin_files, ansi_has_colours_only_and_ends_reset_with_a_sauce_record) {
    std::string file = bulletins::ansi_file(sample_screen(), sample_sauce);
    std::string body = ansi_body(file);

    // Every escape sequence is an SGR colour: no cursor moves, no clears.
    for (size_t at = body.find('\x1B'); at != std::string::npos; at = body.find('\x1B', at + 1)) {
        size_t end = body.find_first_not_of("0123456789;", at + 2);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(body.substr(at + 1, 1), "[") << at;
        EXPECT_EQ(body[end], 'm') << body.substr(at, end - at + 1);
    }
    EXPECT_EQ(body.substr(body.size() - 4), "\x1B[0m");
    EXPECT_EQ(body.find('\x1A'), std::string::npos);
    // Each row ends with CR LF except row 9, which fills column 80.
    size_t line_ends = 0;
    for (size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at + 2)) ++line_ends;
    EXPECT_EQ(line_ends, 20u);
    EXPECT_EQ(body.find('\n'), body.find("\r\n") + 1);

    ASSERT_GT(file.size(), bulletins::sauce_size + 1);
    EXPECT_EQ(file[file.size() - bulletins::sauce_size - 1], '\x1A');
    std::string sauce = file.substr(file.size() - bulletins::sauce_size);
    auto u16 = [&](size_t at) { return static_cast<uint8_t>(sauce[at]) | static_cast<uint8_t>(sauce[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
    EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
    EXPECT_EQ(sauce.substr(7, 35), "TOP TEN CALLERS" + std::string(20, ' '));
    EXPECT_EQ(sauce.substr(62, 20), "Midnight Modem BBS  ");
    EXPECT_EQ(sauce.substr(82, 8), "20261222");
    EXPECT_EQ(u32(90), body.size());
    EXPECT_EQ(sauce[94], 1);   // character
    EXPECT_EQ(sauce[95], 1);   // ANSi
    EXPECT_EQ(u16(96), 80);    // columns
    EXPECT_EQ(u16(98), 21);    // rows
    EXPECT_EQ(sauce.substr(106, 22), std::string("IBM VGA") + std::string(15, '\0'));
}

TEST(bulletin_files, sauce_fields_are_cut_to_their_widths) {
    std::string file = bulletins::ansi_file(platform::screen{}, {std::string(50, 'T'), std::string(30, 'G'), "20261222"});
    std::string sauce = file.substr(file.size() - bulletins::sauce_size);
    EXPECT_EQ(sauce.substr(7, 35), std::string(35, 'T'));
    EXPECT_EQ(sauce.substr(62, 20), std::string(20, 'G'));
    EXPECT_EQ(sauce.substr(82, 8), "20261222");
}

TEST(bulletin_files, ascii_is_the_rows_text_trimmed_with_cr_lf) {
    platform::screen s = sample_screen();
    std::string expected;
    for (int row = 1; row <= 21; ++row) {
        std::string text = s.row_text(row);
        text.erase(text.find_last_not_of(' ') + 1);
        expected += text + "\r\n";
    }
    EXPECT_EQ(bulletins::ascii_file(s), expected);
}

TEST(bulletin_files, control_bytes_in_cells_are_written_as_blanks) {
    // A name holding Ctrl-Z would end the text before its SAUCE record,
    // ESC or ^V would start sequences, CR LF would break the rows.
    platform::screen s;
    std::string cells;
    for (uint8_t b : {0x1A, 0x1B, 0x16, 0x19, 0x0C, 0x0D, 0x0A, 0x07}) {
        cells += static_cast<char>(b);
        cells += '\x03';
    }
    cells += "Z\x03";
    ASSERT_TRUE(s.puttext(1, 3, 9, 3, cells.data()));
    EXPECT_EQ(bulletins::ascii_file(s).substr(4, 11), "        Z\r\n");
    std::string ansi = ansi_body(bulletins::ansi_file(s, sample_sauce));
    EXPECT_EQ(ansi.find('\x1A'), std::string::npos);
    EXPECT_EQ(picture::chars_row(replay::ansi(ansi), 3), "        Z");
    auto avatar = replay::avatar(bulletins::avatar_file(s));
    EXPECT_EQ(picture::chars_row(avatar, 3), "        Z");
}

class bulletin_disk : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("bulletin_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    picture::rgb_image png_of(const platform::screen& s, const std::string& name) {
        std::string error;
        EXPECT_TRUE(bulletins::write_file(dir_ / name, bulletins::ansi_file(s, sample_sauce), error)) << error;
        std::string png;
        EXPECT_TRUE(bulletins::render_png(dir_ / name, png, error)) << error;
        picture::rgb_image image;
        EXPECT_TRUE(picture::decode_png(png, image, error)) << error;
        return image;
    }
    fs::path dir_;
};

TEST_F(bulletin_disk, png_is_640_wide_with_a_row_per_16_pixels_in_the_screens_colours) {
    platform::screen sample = sample_screen();
    auto image = png_of(sample, "SAMPLE.ANS");
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 21 * 16);
    // The VGA palette: the title's red background in its first cell, the
    // cyan notice after it, and the blue tail of row 12 up to the edge.
    EXPECT_EQ(image.at(0, 0), 0xAA0000u);
    EXPECT_EQ(image.at(16 * 8 + 2, 2), 0x00AAAAu);
    EXPECT_EQ(image.at(639, 11 * 16 + 8), 0x0000AAu);
    // Row 10's "9" in column 2, under the full row 9 (no blank row between).
    bool ink = false;
    for (int y = 9 * 16; y < 10 * 16; ++y)
        for (int x = 8; x < 16; ++x) ink = ink || image.at(x, y) != 0;
    EXPECT_TRUE(ink);

    // An empty chart leaves rows 20 and 21 blank: the picture keeps its height.
    auto empty = png_of(platform::screen{}, "EMPTY.ANS");
    EXPECT_EQ(empty.width, 640);
    EXPECT_EQ(empty.height, 21 * 16);

    platform::screen other = sample_screen();
    put(other, 21, 4, 0x4F, " The NUMBER ONE top caller is Bob Tanaka ");
    auto changed = png_of(other, "OTHER.ANS");
    EXPECT_EQ(changed.width, 640);
    EXPECT_NE(changed.rgb, image.rgb);
}

TEST_F(bulletin_disk, a_file_is_replaced_whole_and_no_temporary_stays) {
    std::string error;
    ASSERT_TRUE(bulletins::write_file(dir_ / "TOPCALL.ASC", "old\r\n", error)) << error;
    ASSERT_TRUE(bulletins::write_file(dir_ / "TOPCALL.ASC", "new\r\n", error)) << error;
    EXPECT_EQ(slurp(dir_ / "TOPCALL.ASC"), "new\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"TOPCALL.ASC"});
}

TEST_F(bulletin_disk, a_failed_write_names_the_file_and_leaves_the_old_one) {
    std::string error;
    // A directory where the file should be: the rename fails after the write.
    fs::create_directory(dir_ / "TOPCALL.ANS");
    fs::create_directory(dir_ / "TOPCALL.ANS" / "keep");
    EXPECT_FALSE(bulletins::write_file(dir_ / "TOPCALL.ANS", "new", error));
    EXPECT_NE(error.find("TOPCALL.ANS"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir_ / "TOPCALL.ANS" / "keep"));
    EXPECT_EQ(names(), std::vector<std::string>{"TOPCALL.ANS"});

    // A directory that cannot hold files (its "parent" is a file): the open fails.
    ASSERT_TRUE(bulletins::write_file(dir_ / "plain", "x", error));
    EXPECT_FALSE(bulletins::write_file(dir_ / "plain" / "TOPCALL.ANS", "new", error));
    EXPECT_NE(error.find("plain/TOPCALL.ANS"), std::string::npos) << error;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

TEST_F(bulletin_disk, a_write_cut_short_leaves_the_old_file_and_no_temporary) {
    std::string error;
    ASSERT_TRUE(bulletins::write_file(dir_ / "TOPCALL.ANS", "old", error)) << error;
    // A file size limit stands in for a full disk: the bytes do not all fit.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = bulletins::write_file(dir_ / "TOPCALL.ANS", std::string(100000, 'x'), error);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_NE(error.find("TOPCALL.ANS: File too large"), std::string::npos) << error;
    EXPECT_EQ(slurp(dir_ / "TOPCALL.ANS"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"TOPCALL.ANS"});
}

TEST(bulletin_files, topten_json_holds_the_board_the_time_and_each_ranking_in_utf8) {
    using namespace std::chrono;
    auto written = sys_days{2026y / December / 22} + hours{3} + minutes{4} + seconds{5};
    std::vector<bulletins::ranking_summary> rankings = {
        {"calls", "TOP TEN CALLERS", "calls", {{1, "Ed Fischer", 65123}, {2, "Jos\x82 Garc\xA1" "a", 502}}, 65625},
        {"uploads", "TOP TEN UPLOADERS", "kilobytes", {}, 0},
    };
    auto doc = nlohmann::json::parse(bulletins::topten_json("Caf\x82 \xDB BBS", written, rankings));
    EXPECT_EQ(doc["board"], "Caf\xC3\xA9 \xE2\x96\x88 BBS");
    EXPECT_EQ(doc["written"], "2026-12-22T03:04:05Z");
    const auto& calls = doc["screens"]["calls"];
    EXPECT_EQ(calls["title"], "TOP TEN CALLERS");
    EXPECT_EQ(calls["unit"], "calls");
    EXPECT_EQ(calls["total"], 65625);
    ASSERT_EQ(calls["places"].size(), 2u);
    EXPECT_EQ(calls["places"][0], (nlohmann::json{{"place", 1}, {"name", "Ed Fischer"}, {"figure", 65123}}));
    EXPECT_EQ(calls["places"][1]["name"], "Jos\xC3\xA9 Garc\xC3\xAD" "a");
    EXPECT_TRUE(doc["screens"]["uploads"]["places"].is_array());
    EXPECT_EQ(doc["screens"]["uploads"]["places"].size(), 0u);
}

}  // namespace
