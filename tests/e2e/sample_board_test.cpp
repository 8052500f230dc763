// The sample board generator: run the built tool into a fresh directory and
// read what it wrote back through the runtime's own readers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "support/door_fixture.h"

namespace {

// Runs the built generator through the shell and checks the board it leaves, by file size, by exit
// code and through the runtime's own readers. The readers share global state: od_read_config fills
// cfg, and a successful od_read_user leaves its record in user_record. So a test reads the
// configuration before it uses cfg, and opens the user base before it reads records. Boards are
// made under the fixture's own directory.
class sample_board : public door_fixture {
protected:
    // The shell splits args into words, so an empty string runs the tool with no argument at all.
    // A tool ended by a signal gives -1, which matches no expected exit code.
    int make(const std::string& args) {
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + args + " >/dev/null 2>&1";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Splits on LF alone: a final newline adds no empty line, but a CR would stay on its line and fail
// the exact comparisons.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(sample_board, generated_board_reads_back) {
    std::string board = path("board");
    ASSERT_EQ(make(board), 0);
    EXPECT_EQ(read_file("board/CONFIG.RA")->size(), 3186u);

    ASSERT_EQ(od_set_data_path(board.c_str()), 1);
    ASSERT_EQ(od_read_config(), 1);
    EXPECT_EQ(std::string(cfg->msg_base_path), board);

    ASSERT_EQ(od_open_users(nullptr), 1);
    std::vector<user_rec> users;
    while (od_read_user(-1)) users.push_back(*user_record);
    od_close_users();
    EXPECT_EQ(read_file("board/USERS.BBS")->size(), 158u * users.size());
    EXPECT_EQ(read_file("board/USERSXI.BBS")->size(), 253u * users.size());
    EXPECT_GE(users.size(), 35u);
    EXPECT_LE(users.size(), 45u);

    int empty_names = 0;
    bool big_calls = false;
    bool tie = false;
    // The pointers lead into users, so that vector must not grow once this map is being filled.
    std::map<std::string, const user_rec*> by_name;
    std::map<uint16_t, int> upload_k, download_k, msgs, calls;
    for (const auto& u : users) {
        if (u.name[0] == '\0') ++empty_names;
        by_name[u.name] = &u;
        // Read as a signed 16-bit number, 65001 would come back as -535 and fail here.
        big_calls = big_calls || u.num_calls > 65000;
        // The second user with the same figure brings its count to 2 and sets tie. Zeros are left
        // out, since idle users would tie without showing anything.
        if (u.upload_k > 0) tie = tie || ++upload_k[u.upload_k] == 2;
        if (u.download_k > 0) tie = tie || ++download_k[u.download_k] == 2;
        if (u.msgs_posted > 0) tie = tie || ++msgs[u.msgs_posted] == 2;
        if (u.num_calls > 0) tie = tie || ++calls[u.num_calls] == 2;
        EXPECT_EQ(u.screen_width, 80) << "extension record of " << u.name;
    }
    EXPECT_EQ(empty_names, 1);
    EXPECT_TRUE(big_calls);
    EXPECT_TRUE(tie);

    // DORINFO1.DEF: a local session of one of these users, run by the sysop.
    auto text = platform::dos::read_text(board + "/dorinfo1.def");
    ASSERT_TRUE(text);
    auto lines = lines_of(*text);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[3], "COM0");
    EXPECT_EQ(lines[4], "0 BAUD,N,8,1");
    EXPECT_EQ(lines[9], "1");
    EXPECT_EQ(lines[10], "100");
    EXPECT_EQ(lines[11], "60");
    char sysop[80];
    runtime::copy_field(sysop, (lines[1] + " " + lines[2]).c_str());
    // The map lookup is exact, so the joined name must first take the form the user records hold.
    runtime::toname(sysop);
    EXPECT_STREQ(cfg->sysop, sysop);
    ASSERT_TRUE(by_name.count(sysop)) << "the sysop has a record";
    EXPECT_EQ(by_name[sysop]->security, 255);
    char caller[80];
    runtime::copy_field(caller, (lines[6] + " " + lines[7]).c_str());
    runtime::toname(caller);
    ASSERT_TRUE(by_name.count(caller)) << caller;
    EXPECT_EQ(by_name[caller]->security, 100);
}

TEST_F(sample_board, rewriting_a_board_starts_it_afresh) {
    std::string board = path("board");
    ASSERT_EQ(make(board), 0);
    std::string users = *read_file("board/USERS.BBS");
    ASSERT_EQ(make(board), 0);
    // Records appended to the old file would double its size; equal bytes also show that two runs
    // generate the same users.
    EXPECT_EQ(*read_file("board/USERS.BBS"), users);
}

TEST_F(sample_board, refuses_without_a_directory_or_with_an_option) {
    EXPECT_EQ(make(""), 2);
    for (const char* option : {"--help", "-h"}) {
        // Runs inside the fixture's directory, so an option mistaken for a directory name would
        // leave its board where the check below looks.
        std::string cmd = "cd '" + path("") + "' && " + SAMPLE_BOARD_BINARY + " " + option + " >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << option;
        EXPECT_FALSE(read_file(option + std::string("/USERS.BBS"))) << option << " made a board";
    }
}

// A directory too deep for CONFIG.RA's 60 characters still gives a board the
// door can run in: its message base is the board directory, ".".
TEST_F(sample_board, deep_directory_names_its_message_base_relatively) {
    std::string board = path("x" + std::string(70, 'y'));
    ASSERT_EQ(make(board), 0);
    ASSERT_EQ(chdir(board.c_str()), 0);  // as the door runs there; default_path empty
    ASSERT_EQ(od_read_config(), 1);
    EXPECT_STREQ(cfg->msg_base_path, ".");
    EXPECT_EQ(od_open_users(cfg->msg_base_path), 1);
    // Record numbers start at 0, so 34 is the 35th user.
    EXPECT_EQ(od_read_user(34), 1) << "35 users at least";
    od_close_users();
    // The working directory belongs to the whole process, so later tests must not inherit the
    // board's.
    ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
