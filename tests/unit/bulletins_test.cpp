// The bulletins as a whole: a bulletin is the door's own screen for a caller
// not on the list (title bar, board and date on row 2, no menu row, no
// notice), the seventeen files agree with each other and with TOPTEN.JSON,
// two boards give two different pictures, and a directory that cannot take
// the files is refused with a reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <tuple>

#include "app/bulletin_files.h"
#include "app/bulletins.h"
#include "app/rankscope.h"
#include "support/avatar_replay.h"
#include "support/board_users.h"
#include "support/door_fixture.h"
#include "support/png_image.h"
#include "support/screen_picture.h"
#include "support/vterm_replay.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const auto when = sys_days{2026y / December / 22} + hours{12};

std::vector<board::user> sample_users() {
    return {{"Sam Sysop", 900, 50, 60, 70},  {"Ann Archer", 310, 4000, 120, 15}, {"Bob Baker", 120, 12, 9000, 44},
            {"Carol Caller", 2, 0, 0, 1},  {"Dee Dunn", 77, 230, 410, 980},    {"Ed Eggers", 45, 1, 2, 3},
            {"J\x94rg Fr\x94hlich", 600, 7, 8, 9}};
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class bulletin_screens : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        std::snprintf(msg_path, sizeof msg_path, "%s", dir().c_str());
        msg_path_fits = true;
        write_file("USERS.BBS", board::users_bbs(sample_users()));
    }
    ranking::people nobody() const {
        ranking::people who;
        who.sysop = "Sam Sysop";
        return who;
    }
    // Writes the bulletins of `users` into a fresh directory under the board.
    fs::path write(const std::string& name, const std::vector<boards::board_user>& users) {
        fs::path out = fs::path(dir()) / name;
        fs::create_directory(out);
        std::string error;
        EXPECT_TRUE(bulletins::write_all(out, users, nobody(), "Test Board", when, error)) << error;
        return out;
    }
};

TEST_F(bulletin_screens, a_bulletin_is_the_doors_screen_for_a_caller_not_on_the_list) {
    // The door's screen in a session of a caller who is not on the list.
    start_session();
    od_control.caller_ansi = 1;
    std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Sam Sysop");
    std::snprintf(od_control.user_name, sizeof od_control.user_name, "Zoe Nobody");
    draw_title_bar();
    uploaders();
    auto door = picture::from_screen(screen);

    od_reset_runtime();
    screen.reset();
    bulletins::start_without_caller();
    auto users = ranking::read_board();
    bulletins::draw(ranking::rank(users, ranking::figure::uploads, nobody()), "Test Board", "2026-12-22");
    auto bulletin = picture::from_screen(screen);

    EXPECT_EQ(picture::visible_differences(door, bulletin, 1, 1), std::vector<std::string>{});
    EXPECT_EQ(picture::visible_differences(door, bulletin, 6, 21), std::vector<std::string>{})
        << picture::fixture_rows(bulletin, 6, 21, false);
    EXPECT_EQ(picture::chars_row(bulletin, 2), " Test Board     as of 2026-12-22");
    EXPECT_EQ(picture::attr_runs(bulletin, 2).substr(0, 6), "0Fx32 ");
    for (int row = 3; row <= 5; ++row) EXPECT_EQ(picture::chars_row(bulletin, row), "") << "row " << row;
    EXPECT_EQ(picture::chars_row(bulletin, 20), "");  // no "READING..." or "SORTING..."
    EXPECT_EQ(picture::chars_row(bulletin, 21), "    The NUMBER ONE top uploader is Ann Archer");
}

TEST_F(bulletin_screens, row_2_without_a_board_name_is_the_date_alone) {
    bulletins::start_without_caller();
    bulletins::draw(ranking::rank({}, ranking::figure::calls, nobody()), "", "2026-12-22");
    EXPECT_EQ(picture::chars_row(picture::from_screen(screen), 2), " as of 2026-12-22");
    bulletins::draw(ranking::rank({}, ranking::figure::calls, nobody()), std::string(90, 'N'), "2026-12-22");
    EXPECT_EQ(picture::chars_row(picture::from_screen(screen), 2), " " + std::string(58, 'N') + "     as of 2026-12-22");
}

TEST_F(bulletin_screens, the_seventeen_files_agree_with_each_other_and_with_the_json) {
    bulletins::start_without_caller();
    fs::path out = write("out", ranking::read_board());

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    std::set<std::string> expected = {"TOPTEN.JSON"};
    for (const char* stem : {"TOPCALL", "TOPUP", "TOPDOWN", "TOPMSG"})
        for (const char* ext : {".ANS", ".AVT", ".ASC", ".PNG"}) expected.insert(std::string(stem) + ext);
    EXPECT_EQ(names, expected);

    auto doc = nlohmann::json::parse(slurp(out / "TOPTEN.JSON"));
    EXPECT_EQ(doc["board"], "Test Board");
    EXPECT_EQ(doc["written"], "2026-12-22T12:00:00Z");
    // The users above zero on each screen (the sysop counts 1 on all).
    const std::tuple<const char*, const char*, size_t> screens[] = {
        {"TOPCALL", "calls", 7}, {"TOPUP", "uploads", 6}, {"TOPDOWN", "downloads", 6}, {"TOPMSG", "messages", 7}};
    for (const auto& [stem, key, ranked] : screens) {
        SCOPED_TRACE(stem);
        std::string ans = slurp(out / (std::string(stem) + ".ANS"));
        auto from_ansi = replay::ansi(ans.substr(0, ans.size() - bulletins::sauce_size - 1));
        auto from_avatar = replay::avatar(slurp(out / (std::string(stem) + ".AVT")));
        EXPECT_EQ(picture::visible_differences(from_ansi, from_avatar, 1, 21), std::vector<std::string>{});
        // The .ASC is the same rows' text (CP437 bytes, CR LF).
        std::istringstream asc(slurp(out / (std::string(stem) + ".ASC")));
        int row = 0;
        for (std::string line; std::getline(asc, line);) {
            ++row;
            ASSERT_FALSE(line.empty() || line.back() != '\r') << "row " << row;
            line.pop_back();
            std::string shown;
            for (int col = 1; col <= 80; ++col) shown += static_cast<char>(from_ansi.at(col, row).ch);
            EXPECT_EQ(line, shown.erase(shown.find_last_not_of(' ') + 1)) << "row " << row;
        }
        EXPECT_EQ(row, 21);

        // The JSON names the users of the name lines, in order, with their figures.
        const auto& places = doc["screens"][key]["places"];
        ASSERT_EQ(places.size(), ranked);
        for (size_t i = 0; i < places.size(); ++i) {
            int place = static_cast<int>(i) + 1;
            std::string line = picture::chars_row(from_ansi, 8 + place);
            std::string name = places[i]["name"];
            std::string figure = std::to_string(places[i]["figure"].get<uint64_t>());
            EXPECT_EQ(places[i]["place"], place);
            if (name == "J\xC3\xB6rg Fr\xC3\xB6hlich") name = "J?rg Fr?hlich";  // chars_row shows CP437 as '?'
            EXPECT_NE(line.find(std::to_string(place) + " - " + name), std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - figure.size()), figure) << line;
        }
    }
}

TEST_F(bulletin_screens, two_boards_give_two_pictures) {
    bulletins::start_without_caller();
    std::vector<boards::board_user> first = ranking::read_board();
    std::vector<boards::board_user> second = first;
    second[1].calls = 5000;  // a new leader on the calls screen
    fs::path a = write("a", first);
    fs::path b = write("b", second);
    picture::rgb_image pa, pb;
    std::string error;
    ASSERT_TRUE(picture::decode_png(slurp(a / "TOPCALL.PNG"), pa, error)) << error;
    ASSERT_TRUE(picture::decode_png(slurp(b / "TOPCALL.PNG"), pb, error)) << error;
    EXPECT_EQ(pa.width, 640);
    EXPECT_EQ(pb.width, 640);
    EXPECT_NE(pa.rgb, pb.rgb);
    EXPECT_EQ(slurp(a / "TOPUP.PNG"), slurp(b / "TOPUP.PNG"));  // the same uploads, the same picture
}

TEST_F(bulletin_screens, a_directory_that_cannot_take_the_files_is_refused) {
    bulletins::start_without_caller();
    auto users = ranking::read_board();
    std::string error;
    EXPECT_FALSE(bulletins::write_all(fs::path(dir()) / "missing", users, nobody(), "B", when, error));
    EXPECT_NE(error.find("missing: no such directory"), std::string::npos) << error;
    EXPECT_FALSE(bulletins::write_all(fs::path(dir()) / "USERS.BBS", users, nobody(), "B", when, error));
    EXPECT_NE(error.find("USERS.BBS: not a directory"), std::string::npos) << error;

    // The first file cannot be put in place: nothing else is written, nothing half.
    fs::path out = fs::path(dir()) / "out";
    fs::create_directories(out / "TOPCALL.ANS" / "in-the-way");
    EXPECT_FALSE(bulletins::write_all(out, users, nobody(), "B", when, error));
    EXPECT_NE(error.find("TOPCALL.ANS"), std::string::npos) << error;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"TOPCALL.ANS"});
}

}  // namespace
