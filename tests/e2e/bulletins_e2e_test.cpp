// `rankscope --bulletins` as a sysop's nightly event runs it: the built
// binary on a sample board writes the seventeen files, and every failure is
// one line on standard error, a non-zero exit and no file in OUTDIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_image.h"
#include "support/synchronet_base.h"
#include "support/screen_picture.h"
#include "support/vterm_replay.h"

namespace {

namespace fs = std::filesystem;

// Read in binary so that CP437 bytes and line ends reach the checks unchanged. A file that can't
// be opened reads as an empty string, so a missing output fails at the comparison or parse that
// follows.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A set makes the comparison independent of directory order. Subdirectories would be listed too,
// but not entered.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

struct outcome {
    // No process exits with -1, so this value can't be mistaken for a result of the binary.
    int status = -1;
    std::string err;
};

class bulletins_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array.
        char templ[] = "/tmp/rankscope-bulletins-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + (root_ / "board").string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // OUTDIR has to exist before a run: the binary answers a missing one with "no such
        // directory".
        fs::create_directory(root_ / "out");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The binary with these arguments after "--bulletins", run in the scratch
    // directory with none of the door's settings in its environment.
    outcome run(const std::vector<std::string>& args, const char* userbase = nullptr, const char* sysop = nullptr) {
        // Kept beside OUTDIR, not in it, so the captured text never shows up among the files a
        // test counts.
        fs::path err = root_ / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            // The current directory decides where a rankscope.ini is found once RANKSCOPE_INI is
            // unset. The child leaves by _exit, so it never runs the test program's own exit
            // handlers or flushes its copied buffers.
            if (chdir(root_.c_str()) != 0) _exit(126);
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            // Cleared first, then set from the parameters, so a null parameter means the variable
            // is absent whatever the developer's shell holds. This happens in the child, and the
            // test process keeps its own environment.
            for (const char* name : {"DOOR_USERBASE", "SBBSDATA", "RANKSCOPE_INI", "DOOR_EXCLUDE", "DOOR_SYSOP"})
                unsetenv(name);
            if (userbase != nullptr) setenv("DOOR_USERBASE", userbase, 1);
            if (sysop != nullptr) setenv("DOOR_SYSOP", sysop, 1);
            std::vector<char*> argv{const_cast<char*>(RANKSCOPE_BINARY), const_cast<char*>("--bulletins")};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            execv(RANKSCOPE_BINARY, argv.data());
            _exit(127);
        }
        int status = 0;
        // Waiting first means the binary has finished writing before its standard error is read
        // back.
        waitpid(pid, &status, 0);
        // A death by signal gives -1, so a crash passes neither for success (0) nor for a reported
        // failure (1).
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(err)};
    }
    fs::path root_;
};

// Local time, as the bulletins' "as of" date is compared with it. The ten characters and the
// terminator fit the buffer.
std::string today() {
    std::time_t t = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&t));
    return text;
}

TEST_F(bulletins_e2e, the_sample_board_gives_seventeen_files) {
    outcome o = run({(root_ / "out").string(), "--base-dir", (root_ / "board").string()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");

    // Four stems times four extensions plus the JSON file make 17. Comparing whole sets catches a
    // stray file as well as a missing one.
    std::set<std::string> expected = {"TOPTEN.JSON"};
    for (const char* stem : {"TOPCALL", "TOPUP", "TOPDOWN", "TOPMSG"})
        for (const char* ext : {".ANS", ".AVT", ".ASC", ".PNG"}) expected.insert(std::string(stem) + ext);
    EXPECT_EQ(names_in(root_ / "out"), expected);

    std::string ans = slurp(root_ / "out" / "TOPCALL.ANS");
    // The last 129 bytes are the 128-byte SAUCE record and the one byte before it; they are not
    // part of the screen and must not be replayed.
    auto shown = replay::ansi(ans.substr(0, ans.size() - 129));
    EXPECT_EQ(picture::chars_row(shown, 1), " RANKSCOPE 2.00    TOP TEN  CALLS UPLOADS DOWNLOADS MESSAGES");
    EXPECT_EQ(picture::chars_row(shown, 2), " Midnight Modem BBS     as of " + today());
    EXPECT_EQ(picture::chars_row(shown, 9).substr(48), "1 - Ed Fischer           65123");
    EXPECT_EQ(picture::chars_row(shown, 21), "    The NUMBER ONE top caller is Ed Fischer");
    // The group field starts 62 bytes into the record, after 5 of ID, 2 of version, 35 of title
    // and 20 of author. It is 20 wide, so the 18-character name is followed by two spaces.
    EXPECT_EQ(ans.substr(ans.size() - 128 + 62, 20), "Midnight Modem BBS  ");  // SAUCE group

    auto doc = nlohmann::json::parse(slurp(root_ / "out" / "TOPTEN.JSON"));
    EXPECT_EQ(doc["board"], "Midnight Modem BBS");
    EXPECT_EQ(doc["screens"]["calls"]["places"][0]["name"], "Ed Fischer");
    EXPECT_EQ(doc["screens"]["calls"]["places"].size(), 10u);

    for (const char* stem : {"TOPCALL", "TOPUP", "TOPDOWN", "TOPMSG"}) {
        picture::rgb_image image;
        std::string error;
        ASSERT_TRUE(picture::decode_png(slurp(root_ / "out" / (std::string(stem) + ".PNG")), image, error)) << error;
        EXPECT_EQ(image.width, 640) << stem;
        // 21 text rows of 16 pixels, 336 in all.
        EXPECT_EQ(image.height, 21 * 16) << stem;
    }
}

// With no drop file the sysop is DOOR_SYSOP, else the one CONFIG.RA names
// (the sample board's Martin Kowalski, second by his 4210 calls): he counts
// 1 and leaves the top ten, and whoever is not the sysop keeps his figure.
TEST_F(bulletins_e2e, the_sysop_is_the_setting_else_config_ras) {
    struct sysop_case {
        const char* setting;
        const char* left_out;
        const char* ranked;
        int figure;
    };
    const sysop_case cases[] = {
        {nullptr, "Martin Kowalski", "Ed Fischer", 65123},
        {"Ed Fischer", "Ed Fischer", "Martin Kowalski", 4210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "no DOOR_SYSOP");
        // Both cases write to the same directory, so the second passes only if its run replaces
        // the first one's TOPTEN.JSON, which still lists Ed Fischer.
        outcome o = run({(root_ / "out").string(), "--base-dir", (root_ / "board").string()}, nullptr, c.setting);
        ASSERT_EQ(o.status, 0) << o.err;
        auto calls = nlohmann::json::parse(slurp(root_ / "out" / "TOPTEN.JSON"))["screens"]["calls"]["places"];
        // Still ten: the next caller moves up into the place the sysop leaves.
        ASSERT_EQ(calls.size(), 10u);
        // Stays false if the name is missing or has another figure, so one check covers both.
        bool ranked = false;
        for (const auto& p : calls) {
            EXPECT_NE(p["name"], c.left_out);
            if (p["name"] == c.ranked) ranked = p["figure"] == c.figure;
        }
        EXPECT_TRUE(ranked) << calls.dump();
    }
}

TEST_F(bulletins_e2e, a_synchronet_board_gives_its_own_files) {
    namespace sbbs = fixture::synchronet;
    // Listed out of order by calls (9000, 4000, 5000), so the ranking has to sort them. The
    // deleted user's 99999 would come first if he were counted.
    std::vector<sbbs::user> users = {
        {"Digital Man", "Rob", 0, 9000, 420, 4 << 20, 9 << 20},
        {"Deuce", "", 0, 4000, 900, 8 << 20, 1 << 20},
        {"Gone Away", "", sbbs::deleted, 99999, 0, 0, 0},
        {"Nelgin", "", 0, 5000, 77, 1 << 20, 2 << 20},
    };
    sbbs::write_data_dir((root_ / "sbbs" / "data").string(), users);
    fs::create_directory(root_ / "sbbs-out");
    std::string userbase = "synchronet:" + (root_ / "sbbs" / "data").string();
    outcome o = run({(root_ / "sbbs-out").string(), "--name", "Vertrauen Caf\xC3\xA9"}, userbase.c_str());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(names_in(root_ / "sbbs-out").size(), 17u);

    auto doc = nlohmann::json::parse(slurp(root_ / "sbbs-out" / "TOPTEN.JSON"));
    EXPECT_EQ(doc["board"], "Vertrauen Caf\xC3\xA9");  // the UTF-8 name came in as CP437 and goes out as UTF-8
    const auto& calls = doc["screens"]["calls"]["places"];
    ASSERT_EQ(calls.size(), 3u);  // the deleted user is not ranked
    EXPECT_EQ(calls[0]["name"], "Digital Man");
    EXPECT_EQ(calls[1]["name"], "Nelgin");
    EXPECT_EQ(calls[2]["name"], "Deuce");
    EXPECT_EQ(doc["screens"]["uploads"]["places"][0]["name"], "Deuce");
    // 8 << 20 is 8388608 bytes; divided by 1024 that is 8192.
    EXPECT_EQ(doc["screens"]["uploads"]["places"][0]["figure"], 8192);  // kilobytes

    std::string ans = slurp(root_ / "sbbs-out" / "TOPCALL.ANS");
    auto shown = replay::ansi(ans.substr(0, ans.size() - 129));
    EXPECT_EQ(picture::chars_row(shown, 2), " Vertrauen Caf?     as of " + today());
    // The row text above shows this character only as "?", so the byte itself is checked here. A
    // space, "Vertrauen", a space and "Caf" fill columns 1 to 14, which puts it in column 15.
    EXPECT_EQ(shown.at(15, 2).ch, 0x82);  // CP437's e acute
    // In CP437 the name is 14 bytes, not the 15 of its UTF-8 form, so six spaces fill the field.
    EXPECT_EQ(ans.substr(ans.size() - 128 + 62, 20), "Vertrauen Caf\x82      ");
    EXPECT_EQ(picture::chars_row(shown, 9).substr(48), "1 - Digital Man           9000");

    // Against the sample board's picture: another board, other pixels.
    ASSERT_EQ(run({(root_ / "out").string(), "--base-dir", (root_ / "board").string()}).status, 0);
    picture::rgb_image sample, sbbs_image;
    std::string error;
    ASSERT_TRUE(picture::decode_png(slurp(root_ / "out" / "TOPCALL.PNG"), sample, error)) << error;
    ASSERT_TRUE(picture::decode_png(slurp(root_ / "sbbs-out" / "TOPCALL.PNG"), sbbs_image, error)) << error;
    EXPECT_EQ(sbbs_image.width, 640);
    // Compares decoded pixels, so a difference in compression alone wouldn't count.
    EXPECT_NE(sample.rgb, sbbs_image.rgb);
}

// A nightly timer gives only the settings file: OUTDIR and the board's name
// come from it, and the command line still wins over it.
TEST_F(bulletins_e2e, the_settings_file_names_the_directory_and_the_board) {
    fs::create_directory(root_ / "elsewhere");
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the run. The binary finds them because run() starts it in this directory.
    std::ofstream(root_ / "rankscope.ini") << "bulletins = " << (root_ / "out").string() << "\nboardname = Night Owl\n";
    outcome from_file = run({"--base-dir", (root_ / "board").string()});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(names_in(root_ / "out").size(), 17u);
    EXPECT_NE(slurp(root_ / "out" / "TOPCALL.ASC").find(" Night Owl "), std::string::npos);

    // The settings file is still there, so both of its values compete with the command line.
    // "elsewhere" was empty until now, so its 17 files can only come from this run.
    outcome given = run({(root_ / "elsewhere").string(), "--name", "Day Owl", "--base-dir", (root_ / "board").string()});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(names_in(root_ / "elsewhere").size(), 17u);
    EXPECT_NE(slurp(root_ / "elsewhere" / "TOPCALL.ASC").find(" Day Owl "), std::string::npos);
}

TEST_F(bulletins_e2e, a_failure_is_one_line_a_non_zero_exit_and_no_file) {
    fs::create_directory(root_ / "empty-board");
    struct failure {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string out = (root_ / "out").string();
    // An empty board and a missing one give the same message. With no arguments the directory is
    // really unknown, as this test writes no rankscope.ini.
    const failure failures[] = {
        {{out, "--base-dir", (root_ / "empty-board").string()}, "no USERS.BBS in"},
        {{out, "--base-dir", (root_ / "no-such-board").string()}, "no USERS.BBS in"},
        {{(root_ / "no-such-out").string(), "--base-dir", (root_ / "board").string()}, "no such directory"},
        {{(root_ / "board" / "USERS.BBS").string(), "--base-dir", (root_ / "board").string()}, "not a directory"},
        {{}, "needs the directory"},
        {{out, "--base-dir"}, "unexpected argument --base-dir"},
        {{out, "--colour"}, "unexpected argument --colour"},
    };
    // A base named in DOOR_USERBASE that is not there.
    outcome named = run({out}, ("synchronet:" + (root_ / "no-sbbs").string()).c_str());
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("DOOR_USERBASE"), std::string::npos) << named.err;
    // The first newline is also the last character, so there is exactly one line. Empty output
    // would pass too, since npos equals 0 - 1 in size_t; the text search before it rules that out.
    EXPECT_EQ(named.err.find('\n'), named.err.size() - 1) << named.err;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.says);
        outcome o = run(f.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(f.says), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        // OUTDIR is not emptied between runs, so a file left by any earlier failure, the
        // DOOR_USERBASE one included, shows up here.
        EXPECT_EQ(names_in(root_ / "out"), std::set<std::string>{});
    }
}

}  // namespace
