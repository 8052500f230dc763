// Which user base the whole door ranks, on fakes: DOOR_USERBASE (or the
// settings file's `userbase`), SBBSDATA, the RA 2.50 CONFIG.RA beside the
// drop file, the RA 1.1x base otherwise; start-up failures that name the
// setting; exclusions, DOOR_SYSOP and names with control characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/rankscope.h"
#include "app/settings.h"
#include "app/state.h"
#include "support/board_users.h"
#include "support/door_fixture.h"
#include "support/ra2_base.h"
#include "support/screen_picture.h"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts them back afterwards.
class scoped_env {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~scoped_env() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct out_of_keys {};

class userbase_choice : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        for (const char* name : {"DOOR_USERBASE", "SBBSDATA", "DOOR_EXCLUDE", "DOOR_SYSOP", "RANKSCOPE_INI"})
            env.set(name, std::nullopt);
        app = {};
        // The drop file's board: RA 1.1x with its own users.
        write_file("USERS.BBS", board::users_bbs({{"Rita Ra", 50}, {"Sam Sysop", 900}, {"Carol Caller", 20}}));
    }
    void TearDown() override {
        app = {};
        door_fixture::TearDown();
    }

    // Runs the door on a local session with the given sysop, up to its first
    // key: the screen then, or the exit code when it ended at start-up.
    std::optional<int> run_door(const char* sysop = "Sam Sysop", uint32_t baud = 0) {
        start_session(baud);
        od_control.caller_ansi = 1;  // a local session that moves the cursor, as a colour caller's does
        std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "%s", sysop);
        std::snprintf(od_control.user_name, sizeof od_control.user_name, "Carol Caller");
        std::string first = dir();
        std::vector<char*> argv = {const_cast<char*>("rankscope"), first.data(), const_cast<char*>("-"),
                                   const_cast<char*>("1"), nullptr};
        clock.on_wait = [this] {
            shown = picture::from_screen(screen);
            throw out_of_keys{};
        };
        try {
            return run([&] { rankscope_main(4, argv.data()); });
        } catch (const out_of_keys&) {
            return std::nullopt;
        }
    }

    std::string leader() const { return picture::chars_row(shown, 9).substr(48); }
    std::string place(int p) const {
        std::string r = picture::chars_row(shown, 8 + p);
        r = r.size() > 48 ? r.substr(p == 10 ? 47 : 48, 23) : "";
        return r.erase(r.find_last_not_of(' ') + 1);
    }
    std::string message() const { return host.lines.empty() ? "" : host.lines.back(); }

    // An RA 2.50 board under dir()/ra2: CONFIG.RA in sys/, users in msgbase/.
    std::string ra2_board() {
        fixture::ra2::write_board(dir() + "/ra2", "sys", "msgbase",
                                  {{"Real Rose", "Rosie", 70}, {"Sam Sysop", "", 800}, {"Gone Gary", "", 99, 0, 0, 0, 1}});
        return dir() + "/ra2/sys";
    }

    scoped_env env;
    picture::cells shown{};
};

TEST_F(userbase_choice, the_base_named_or_found) {
    struct choice_case {
        const char* name;
        std::function<void()> prepare;
        const char* leader;  // place 1, from column 49
    };
    const choice_case cases[] = {
        {"unset: the drop file's RA 1.1x board", [] {}, "1 - Rita Ra"},
        {"unset: RA 2.50's CONFIG.RA beside the drop file",
         [this] {
             std::string sys = ra2_board();
             fs::copy_file(sys + "/CONFIG.RA", path("CONFIG.RA"));
         },
         "1 - Rosie"},
        {"DOOR_USERBASE ra2:PATH",
         [this] { env.set("DOOR_USERBASE", "ra2:" + ra2_board()); }, "1 - Rosie"},
        {"DOOR_USERBASE ra:PATH",
         [this] {
             fs::create_directories(path("other"));
             write_file("other/users.bbs", board::users_bbs({{"Olga Other", 5}}));
             env.set("DOOR_USERBASE", "ra:" + path("other"));
         },
         "1 - Olga Other"},
        {"DOOR_USERBASE wins over SBBSDATA",
         [this] {
             env.set("SBBSDATA", "/nowhere/sbbs/data/");
             env.set("DOOR_USERBASE", "ra2:" + ra2_board());
         },
         "1 - Rosie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        od_reset_runtime();
        env.set("DOOR_USERBASE", std::nullopt);
        env.set("SBBSDATA", std::nullopt);
        fs::remove(path("CONFIG.RA"));
        c.prepare();
        ASSERT_EQ(run_door(), std::nullopt) << message();
        EXPECT_EQ(leader().substr(0, std::string(c.leader).size()), c.leader);
    }
}

// A kind the door does not know, or a place with no such base, ends the door
// at start-up with a Critical Error naming the setting and the reason.
TEST_F(userbase_choice, a_base_not_there_is_a_start_up_failure) {
    struct failure_case {
        const char* variable;
        std::string value;
        std::string message;
    };
    const failure_case cases[] = {
        {"DOOR_USERBASE", "phoenix:/srv/bbs",
         "Critical Error [RANKSCOPE]: DOOR_USERBASE \"phoenix:/srv/bbs\": unknown kind \"phoenix\" (not one of ra, "
         "ra2, synchronet, enigma, mystic, wwiv, talisman, maximus)\n"},
        {"DOOR_USERBASE", "ra2:" + dir() + "/none",
         "Critical Error [RANKSCOPE]: DOOR_USERBASE \"ra2:" + dir() + "/none\": no directory " + dir() + "/none\n"},
        {"DOOR_USERBASE", "ra:" + dir() + "/none",
         "Critical Error [RANKSCOPE]: DOOR_USERBASE \"ra:" + dir() + "/none\": no USERS.BBS in " + dir() + "/none\n"},
        {"SBBSDATA", "/nowhere/sbbs/data/", "Critical Error [RANKSCOPE]: SBBSDATA \"/nowhere/sbbs/data/\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        od_reset_runtime();
        host.lines.clear();
        env.set("DOOR_USERBASE", std::nullopt);
        env.set(c.variable, c.value);
        EXPECT_EQ(run_door(), 0);
        EXPECT_EQ(message().substr(0, c.message.size()), c.message);
        EXPECT_EQ(screen.row_text(1), std::string(80, ' ')) << "nothing drawn";
    }
}

TEST_F(userbase_choice, a_bad_value_in_the_settings_file_names_file_line_and_key) {
    std::string ini = path("rankscope.ini");
    std::ofstream(ini) << "# the board\nexclude = Guest\nuserbase = phoenix:/srv\n";
    std::string error;
    ASSERT_TRUE(settings::load_file(ini, error)) << error;
    EXPECT_EQ(run_door(), 0);
    std::string expected =
        "Critical Error [RANKSCOPE]: " + ini + " line 3 (userbase) \"phoenix:/srv\": unknown kind \"phoenix\"";
    EXPECT_EQ(message().substr(0, expected.size()), expected);
}

// A base chosen at start-up that cannot be read at a screen shows the empty board.
TEST_F(userbase_choice, a_base_gone_by_the_screen_shows_the_empty_board) {
    env.set("DOOR_USERBASE", "ra2:" + ra2_board());
    ASSERT_EQ(run_door(), std::nullopt);
    ASSERT_EQ(leader().substr(0, 9), "1 - Rosie");
    fs::remove(dir() + "/ra2/msgbase/USERS.BBS");
    callers();
    EXPECT_EQ(picture::chars_row(picture::from_screen(screen), 8).substr(0, 5), " 10%+");
    EXPECT_EQ(screen.row_text(9).substr(45), std::string(35, ' '));
    EXPECT_EQ(screen.row_text(6).substr(5, 35), "TOTAL FOR TOP TEN CALLERS = 0 CALLS");
}

// Exclusions: comma-separated, any case, against either name, on RA 1.1x
// (name and handle) and the other kinds alike.
TEST_F(userbase_choice, excluded_users_never_appear) {
    env.set("DOOR_EXCLUDE", " rita RA ,rosie");
    ASSERT_EQ(run_door(), std::nullopt);
    EXPECT_EQ(place(1), "1 - Carol Caller");
    EXPECT_EQ(place(2), "2 - Sam Sysop");
    EXPECT_EQ(place(3), "");

    od_reset_runtime();
    env.set("DOOR_USERBASE", "ra2:" + ra2_board());
    ASSERT_EQ(run_door(), std::nullopt);
    EXPECT_EQ(place(1), "1 - Sam Sysop") << "Rosie excluded by her handle, Gary deleted";
    EXPECT_EQ(place(2), "");
}

// DOOR_SYSOP names the sysop when the drop file names none: on the sysop
// line and for the rule that the sysop counts 1. A drop file's name wins.
TEST_F(userbase_choice, door_sysop_stands_in_for_a_missing_sysop_name) {
    env.set("DOOR_SYSOP", "Rita Ra");
    ASSERT_EQ(run_door(""), std::nullopt);
    EXPECT_EQ(picture::chars_row(shown, 2), " SysOp: Rita Ra     Node: 1");
    EXPECT_EQ(place(1), "1 - Sam Sysop");
    EXPECT_EQ(place(3), "3 - Rita Ra");

    od_reset_runtime();
    ASSERT_EQ(run_door("Sam Sysop"), std::nullopt);
    EXPECT_EQ(picture::chars_row(shown, 2), " SysOp: Sam Sysop     Node: 1");
    EXPECT_EQ(place(1), "1 - Rita Ra");

    od_reset_runtime();
    env.set("DOOR_SYSOP", std::nullopt);
    ASSERT_EQ(run_door(""), std::nullopt);
    EXPECT_EQ(place(1), "1 - Sam Sysop") << "no sysop: nobody counts 1";
    EXPECT_EQ(place(2), "2 - Rita Ra");
}

// Where the drop file names no sysop: the `sysop` setting, else the sysop
// CONFIG.RA names (RA 1.1x as the runtime read it, RA 2.50's beside the drop
// file), else nobody, and the sysop line has no empty "SysOp:". The name
// found is the one the title shows and the one that counts 1.
TEST_F(userbase_choice, the_sysop_named_by_the_drop_file_the_setting_or_config_ra) {
    auto ra1_config = [this](const std::string& sysop) {
        std::string record(3186, '\0');
        const std::string base = dir() + "/";
        record[995] = static_cast<char>(base.size());
        record.replace(996, base.size(), base);
        record[1374] = static_cast<char>(sysop.size());
        record.replace(1375, sysop.size(), sysop);
        write_file("CONFIG.RA", record);
    };
    struct sysop_case {
        const char* what;
        const char* drop_file;  // the drop file's sysop
        std::optional<std::string> setting;
        std::function<void()> board;
        const char* title;
        const char* counts_1;  // the place that shows the 1 the sysop counts
    };
    const sysop_case cases[] = {
        {"the drop file's wins", "Sam Sysop", "Rita Ra", [&] { ra1_config("Carol Caller"); },
         " SysOp: Sam Sysop     Node: 1", "3 - Sam Sysop"},
        {"the setting, over CONFIG.RA", "", "Rita Ra", [&] { ra1_config("Carol Caller"); },
         " SysOp: Rita Ra     Node: 1", "3 - Rita Ra"},
        {"an empty setting names nobody: CONFIG.RA's", "", "", [&] { ra1_config("Rita Ra"); },
         " SysOp: Rita Ra     Node: 1", "3 - Rita Ra"},
        {"RA 1.1x's CONFIG.RA", "", std::nullopt, [&] { ra1_config("Rita Ra"); }, " SysOp: Rita Ra     Node: 1",
         "3 - Rita Ra"},
        {"RA 2.50's CONFIG.RA beside the drop file", "", std::nullopt,
         [&] {
             fixture::ra2::write_board(dir() + "/ra2", "sys", "msgbase",
                                       {{"Real Rose", "Rosie", 70}, {"Sam Sysop", "", 800}, {"Ole Olsen", "", 20}},
                                       false, "Real Rose");
             fs::copy_file(dir() + "/ra2/sys/CONFIG.RA", path("CONFIG.RA"));
         },
         " SysOp: Real Rose     Node: 1", "3 - Rosie"},
        {"nothing names him", "", std::nullopt, [&] { ra1_config(""); }, " Node: 1", ""},
        {"no CONFIG.RA at all", "", std::nullopt, [] {}, " Node: 1", ""},
        {"a setting typed in UTF-8 is taken in CP437", "", "J\xC3\xBCrgen M\xC3\xB6ller",
         [&] {
             write_file("USERS.BBS", board::users_bbs({{"Rita Ra", 50}, {"J\x81rgen M\x94ller", 900}, {"Carol Caller", 20}}));
         },
         " SysOp: J\x81rgen M\x94ller     Node: 1", "3 - J\x81rgen M\x94ller"},
    };
    // A row's bytes as they are (chars_row shows bytes above 7Fh as '?').
    auto bytes_of_row = [this](int row, int from, int to) {
        std::string text;
        for (int col = from; col <= to; ++col) text += static_cast<char>(shown.at(col, row).ch);
        return text.erase(text.find_last_not_of(' ') + 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        od_reset_runtime();
        fs::remove(path("CONFIG.RA"));
        env.set("DOOR_SYSOP", c.setting);
        c.board();
        // CONFIG.RA is read beside the drop file, as the door finds it.
        ASSERT_TRUE(od_set_data_path(dir().c_str()));
        ASSERT_EQ(run_door(c.drop_file), std::nullopt);
        EXPECT_EQ(bytes_of_row(2, 1, 80), c.title);
        if (*c.counts_1 != '\0') {
            EXPECT_EQ(bytes_of_row(11, 49, 71), c.counts_1);
            EXPECT_EQ(picture::chars_row(shown, 11).substr(71), "      1");
        } else {
            EXPECT_EQ(place(1), "1 - Sam Sysop") << "nobody counts 1";
        }
    }
}

// Control characters in a name reach neither screen: the RA 1.1x base too.
TEST_F(userbase_choice, control_characters_in_names_are_blanks) {
    write_file("USERS.BBS", board::users_bbs({{"Evil\x1B[2J\x07" "Eve", 50}, {"Ann", 5}}));
    ASSERT_EQ(run_door("Sam Sysop", 19200), std::nullopt);
    EXPECT_EQ(place(1), "1 - Evil [2J Eve");
    ASSERT_NE(line.sent.find("Evil [2J Eve"), std::string::npos);
    EXPECT_EQ(line.sent.find('\x07'), std::string::npos);
}

}  // namespace
