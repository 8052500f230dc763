// The door's command line at a sysop's shell: --help on stdout within 80
// columns, naming the guides' directory that exists; a mistaken option
// prints the usage on standard error with exit code 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

struct run_result {
    int code = -1;
    std::string out;  // standard output, a line "--stderr--", standard error
};

// Exit code and output streams of one command, through the shell.
run_result door(const std::string& args, const std::string& env = "DOOR_MONITOR=none") {
    run_result r;
    std::string stem = ::testing::TempDir() + "rankscope-cmdline-" + std::to_string(getpid());
    std::string out = stem + ".out", err = stem + ".err";
    std::string cmd = env + " " + RANKSCOPE_BINARY + " " + args + " >" + out + " 2>" + err + " </dev/null";
    int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (int i = 0; i < 2; ++i) {
        const std::string& path = i == 0 ? out : err;
        std::FILE* f = std::fopen(path.c_str(), "r");
        char buf[4096];
        size_t n;
        while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
        if (f) std::fclose(f);
        if (i == 0) r.out += "--stderr--\n";
        std::remove(path.c_str());
    }
    return r;
}

TEST(command_line_e2e, help_fits_80_columns_and_names_a_guides_directory) {
    run_result help = door("--help");
    EXPECT_EQ(help.code, 0);
    std::string stdout_text = help.out.substr(0, help.out.find("--stderr--"));
    std::istringstream lines(stdout_text);
    int count = 0;
    std::string last;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_LE(line.size(), 80u) << line;
        last = line;
    }
    EXPECT_GT(count, 20);
    EXPECT_EQ(last.rfind("/", 0), 0u) << "the guides' directory ends the text: " << last;
    EXPECT_NE(last.find("/share/doc/rankscope/docs/boards/"), std::string::npos) << last;
}

TEST(command_line_e2e, a_mistaken_option_prints_the_usage_and_exits_2) {
    for (const char* option : {"-h", "--bogus", "-x foo"}) {
        SCOPED_TRACE(option);
        run_result r = door(option);
        EXPECT_EQ(r.code, 2);
        std::string err = r.out.substr(r.out.find("--stderr--"));
        EXPECT_NE(err.find("unknown option"), std::string::npos) << err;
        EXPECT_NE(err.find("Usage: rankscope DROPDIR"), std::string::npos) << err;
        EXPECT_EQ(r.out.find("--stderr--"), 0u) << "nothing on standard output, which may be a caller's";
    }
}

// The words of the settings are read in any case, `none` of the monitor as
// well as those of the line and the local screen: a local session on the
// sample board whose input is empty runs and ends as carrier lost.
TEST(command_line_e2e, setting_words_in_any_case) {
    std::string board = ::testing::TempDir() + "rankscope-cmdline-board-" + std::to_string(getpid());
    ASSERT_EQ(std::system((std::string(SAMPLE_BOARD_BINARY) + " " + board + " >/dev/null").c_str()), 0);
    for (const char* env : {"DOOR_MONITOR=NONE", "DOOR_MONITOR=None DOOR_LOCAL=NONE", "DOOR_MONITOR=none DOOR_LINE=STDIO"}) {
        SCOPED_TRACE(env);
        run_result r = door(board + " - 1", std::string(env) + " DOOR_LOG=");
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.out.find("Critical Error"), std::string::npos) << r.out;
    }
    std::system(("rm -rf '" + board + "'").c_str());
}

}  // namespace
