// The built door on boards of many nodes: the node argument taken whole
// (and refused when it is no node), each drop file on nodes 2 to 250 with
// other nodes' DORINFO files beside it, and a node directory as Synchronet
// leaves it, with the drop files of earlier sessions still there.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/scratch_dir.h"
#include "support/text_lines.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of a directory with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) out[entry.path().filename()] = read_file(entry.path());
    return out;
}

// Says the file was last written `ago` seconds before the others.
void written_before(const std::string& path, int ago) {
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(ago));
}

std::vector<std::string> filled(size_t count) { return std::vector<std::string>(count, "0"); }

// The session's caller in each format, remote at 38400 on COM1, LF lines as
// Linux boards write them; `node` where the format names one.
std::string dorinfo(const std::string& first, const std::string& last, int minutes = 60) {
    return lines({"MIDNIGHT MODEM BBS", "MARTIN", "KOWALSKI", "COM1", "38400 BAUD,N,8,1", "0", first, last,
                  "DECATUR, IL", "1", "100", std::to_string(minutes)},
                 "\n");
}
std::string chain_txt() {
    auto l = filled(30);
    l[1] = l[2] = "ALICE BROWN";
    l[13] = "1";  // ANSI
    l[15] = "3600.000000";
    l[19] = "38400";
    l[20] = "1";
    return lines(l, "\n");
}
std::string sfdoors_dat() {
    auto l = filled(32);
    l[1] = "ALICE BROWN";
    l[4] = "38400";
    l[5] = "1";
    l[6] = "60";
    return lines(l, "\n");
}
std::string door_sys(const std::string& node, const std::string& caller = "ALICE BROWN") {
    auto l = filled(52);
    l[0] = "COM1:";
    l[1] = l[4] = "38400";
    l[3] = node;
    l[9] = caller;
    l[17] = "3600";
    l[18] = "60";
    l[19] = "GR";
    return lines(l, "\n");
}
// The caller's socket on descriptor 0, telnet, as Synchronet and Mystic hand it over.
std::string door32_sys(const std::string& node, const std::string& caller = "ALICE BROWN") {
    return lines({"2", "0", "38400", "Synchronet BBS for Linux  Version 3.22a", "1", caller, "ALICE", "100", "60", "1",
                  node},
                 "\n");
}
std::string callinfo_bbs() {
    auto l = filled(31);
    l[0] = "ALICE BROWN";
    l[4] = "60";
    l[5] = "COLOR";
    l[28] = "COM1";
    l[30] = "38400";
    return lines(l, "\n");
}

// A board of the sample users with its drop files in `drop_dir` (the board
// directory itself when empty) and the log in the board directory.
class nodes_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + board_.path() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        fs::remove(board_.at("DORINFO1.DEF"));
        fs::create_directories(board_.at("mon"));
        ::chmod(board_.at("mon").c_str(), 0700);
    }

    // The door started with this command line after the program's name, the
    // caller on a socket on standard input and output; waits for the first
    // screen, checks the monitor socket of `node`, and quits. A door that is
    // to refuse to start (`refused`) is only waited for.
    struct outcome {
        int exit_code = -1;
        std::string received;
        bool node_socket = false;
    };
    outcome run(const std::vector<std::string>& args, const std::string& cwd, const std::string& node,
                std::vector<std::string> env = {}, bool refused = false) {
        outcome out;
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return out;
        support::door_launch launch;
        launch.program = RANKSCOPE_BINARY;
        launch.argv = {"rankscope"};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = support::plain_environment();
        launch.env.push_back("DOOR_MONITOR=" + board_.at("mon"));
        launch.env.push_back("DOOR_LOG=" + log());
        launch.env.push_back("DOOR_USERBASE=ra:" + board_.path());
        launch.env.insert(launch.env.end(), env.begin(), env.end());
        launch.inherit = {{0, pair[1]}, {1, pair[1]}};
        launch.cwd = cwd;
        support::door_process door(launch);
        close(pair[1]);
        door.watch(pair[0]);
        if (!refused && door.wait_for(pair[0], "NUMBER ONE top caller")) {
            out.node_socket = fs::exists(board_.at("mon/node" + node + ".sock"));
            door.send(pair[0], "q");
        }
        out.exit_code = door.wait_exit();
        out.received = door.received(pair[0]);
        close(pair[0]);
        return out;
    }

    std::string log() const { return board_.at("door.log"); }
    std::string log_text() const { return read_file(log()); }

    scratch_dir board_;
};

// Nodes above nine with each drop file. The DORINFO file of the node that
// the node argument's first digit names lies beside it, written last, and
// is neither read nor written: the door is that node by its whole number in
// the title, the log and the monitor socket.
TEST_F(nodes_e2e, each_drop_file_on_nodes_above_nine) {
    struct drop_case {
        std::string name;
        std::string (*bytes)(const std::string& node);
        bool written_back;
    };
    const drop_case drops[] = {
        {"DORINFO#", [](const std::string&) { return dorinfo("ALICE", "BROWN"); }, true},
        {"DORINFO1.DEF", [](const std::string&) { return dorinfo("ALICE", "BROWN"); }, true},
        {"chain.txt", [](const std::string&) { return chain_txt(); }, true},
        {"SFDOORS.DAT", [](const std::string&) { return sfdoors_dat(); }, true},
        {"DOOR.SYS", [](const std::string& node) { return door_sys(node); }, true},
        {"DOOR32.SYS", [](const std::string& node) { return door32_sys(node); }, false},
        {"CALLINFO.BBS", [](const std::string&) { return callinfo_bbs(); }, false},
    };
    const struct {
        int node;
        const char* own;    // its DORINFO file, if it has one
        const char* other;  // the DORINFO file that is not its own
    } nodes[] = {
        {2, "DORINFO2.DEF", "DORINFO3.DEF"},   {10, "DORINFOA.DEF", "DORINFO2.DEF"},
        {12, "DORINFOC.DEF", "DORINFO2.DEF"},  {20, nullptr, "DORINFO2.DEF"},
        {250, nullptr, "DORINFO2.DEF"},
    };
    for (const auto& n : nodes) {
        for (const auto& d : drops) {
            if (d.name == "DORINFO#" && n.own == nullptr) continue;
            const std::string name = d.name == "DORINFO#" ? n.own : d.name;
            const std::string node = std::to_string(n.node);
            SCOPED_TRACE("node " + node + ", " + name);
            for (const auto& entry : fs::directory_iterator(board_.path())) {
                std::string f = entry.path().filename();
                if (f.find('.') != std::string::npos && f != "USERS.BBS" && f != "USERSXI.BBS" && f != "CONFIG.RA")
                    fs::remove(entry.path());
            }
            const std::string bytes = d.bytes(node);
            board_.write(name, bytes);
            written_before(board_.at(name), 60);
            board_.write(n.other, dorinfo("DORA", "DECOY"));

            outcome out = run({board_.path(), "-", node}, board_.path(), node);
            EXPECT_EQ(out.exit_code, 0) << out.received;
            EXPECT_NE(out.received.find("     Node: " + node + "\x1B"), std::string::npos) << "the title's node";
            EXPECT_TRUE(out.node_socket) << "mon/node" << node << ".sock";
            EXPECT_EQ(read_file(board_.at(n.other)), dorinfo("DORA", "DECOY")) << "another node's file";
            EXPECT_EQ(read_file(board_.at(name)), bytes);
            std::string logged = log_text();
            EXPECT_NE(logged.find("node " + node + ": session start: caller \"Alice Brown\", drop file " +
                                  board_.at(name)),
                      std::string::npos)
                << logged;
            EXPECT_NE(logged.find("node " + node + ": session end: errorlevel 0"), std::string::npos) << logged;
            EXPECT_EQ(logged.find("written back: " + board_.at(name)) != std::string::npos, d.written_back)
                << logged;
            EXPECT_EQ(logged.find("names node"), std::string::npos) << "DOOR.SYS and DOOR32.SYS agree";
            fs::remove(log());
        }
    }
}

// A node argument that is no node number ends the door at once with a
// message that says what it got; the drop file is left as it was. One
// without the unused argument before it is still the node.
TEST_F(nodes_e2e, the_node_argument_is_a_whole_number_or_refused) {
    board_.write("DORINFO1.DEF", dorinfo("ALICE", "BROWN"));
    board_.write("DORINFO5.DEF", dorinfo("ALICE", "BROWN"));
    for (const char* bad : {"0", "x", "05x", "65536", ""}) {
        SCOPED_TRACE(std::string("node \"") + bad + "\"");
        const std::string before = read_file(board_.at("DORINFO1.DEF"));
        outcome out = run({board_.path(), "-", bad}, board_.path(), bad, {}, true);
        EXPECT_EQ(out.exit_code, 0);
        EXPECT_NE(log_text().find(std::string("Critical Error [RANKSCOPE]: the node argument \"") + bad +
                                  "\" is not a node number from 1 to 65535"),
                  std::string::npos)
            << log_text();
        EXPECT_EQ(log_text().find("session start"), std::string::npos);
        EXPECT_EQ(read_file(board_.at("DORINFO1.DEF")), before);
        fs::remove(log());
    }
    outcome out = run({board_.path(), "5"}, board_.path(), "5");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_NE(log_text().find("node 5: session start: caller \"Alice Brown\", drop file " + board_.at("DORINFO5.DEF")),
              std::string::npos)
        << log_text();
}

// DOOR32.SYS and DOOR.SYS name a node: one that differs from the command
// line's is logged and the command line's kept; without a node argument the
// file's is the node.
TEST_F(nodes_e2e, the_drop_files_node_against_the_command_line) {
    board_.write("DOOR32.SYS", door32_sys("3"));
    outcome out = run({board_.path(), "-", "20"}, board_.path(), "20");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_NE(out.received.find("Node: 20\x1B"), std::string::npos);
    EXPECT_NE(log_text().find("node 20: " + board_.at("DOOR32.SYS") +
                              " names node 3, the command line node 20: node 20 taken"),
              std::string::npos)
        << log_text();
    fs::remove(log());

    fs::remove(board_.at("DOOR32.SYS"));
    board_.write("DOOR.SYS", door_sys("7"));
    out = run({board_.path()}, board_.path(), "7");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_NE(out.received.find("Node: 7\x1B"), std::string::npos);
    EXPECT_TRUE(out.node_socket);
    EXPECT_NE(log_text().find("node 7: session end"), std::string::npos) << log_text();
}

// A Synchronet node directory after several sessions, LF lines, 0600 files
// under umask 077: Synchronet never deletes drop files, so DOOR.SYS and
// DORINFO3.DEF of earlier callers lie beside the DOOR32.SYS it just wrote,
// with an EXITINFO.BBS no session of ours made. The door takes the newest,
// says in the log what it passed over, and leaves every other file (and no
// new one) as it was.
TEST_F(nodes_e2e, a_synchronet_node_directory_of_earlier_sessions) {
    const std::string node_dir = board_.at("node3");
    board_.write("node3/DORINFO3.DEF", dorinfo("CAROL", "OLDEST"));
    board_.write("node3/DOOR.SYS", door_sys("3", "BOB OLDER"));
    board_.write("node3/EXITINFO.BBS", std::string(903, '\x01'));
    board_.write("node3/DOOR32.SYS", door32_sys("3"));
    for (const auto& [name, ago] : {std::pair{"DORINFO3.DEF", 7200}, std::pair{"DOOR.SYS", 600},
                                    std::pair{"EXITINFO.BBS", 7200}}) {
        written_before(node_dir + "/" + name, ago);
    }
    for (const auto& entry : fs::directory_iterator(node_dir)) ::chmod(entry.path().c_str(), 0600);
    const auto before = snapshot(node_dir);

    mode_t old_mask = ::umask(077);
    outcome out = run({node_dir, "-", "3"}, node_dir, "3");
    ::umask(old_mask);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(snapshot(node_dir), before);
    std::string logged = log_text();
    EXPECT_NE(logged.find("session start: caller \"Alice Brown\", drop file " + node_dir + "/DOOR32.SYS"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("drop file " + node_dir + "/DOOR32.SYS taken, the newest; passed over: " + node_dir +
                          "/DORINFO3.DEF (2 h 0 min older), " + node_dir + "/DOOR.SYS (10 min 0 s older)"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(node_dir + "/EXITINFO.BBS passed over"), std::string::npos) << logged;
    EXPECT_NE(logged.find("no drop file to write back"), std::string::npos) << logged;
}

// A door set up to write lower-case names leaves door.sys beside the
// DOOR.SYS written since (or the other way round): the newer spelling is
// the session's, whichever it is, and the other is passed over untouched.
TEST_F(nodes_e2e, the_newer_of_two_spellings_of_one_drop_file) {
    struct spelling_case {
        const char* newer;
        const char* older;
        int ago;
        const char* age;
    };
    for (const spelling_case& c : {spelling_case{"DOOR.SYS", "door.sys", 600, "10 min 0 s"},
                                   spelling_case{"door.sys", "DOOR.SYS", 86400, "1 day"},
                                   spelling_case{"door.sys", "DOOR.SYS", 3 * 86400, "3 days"}}) {
        SCOPED_TRACE(c.newer);
        scratch_dir node;
        node.write(c.older, door_sys("5", "BOB OLDER"));
        written_before(node.at(c.older), c.ago);
        node.write(c.newer, door_sys("5"));
        const std::string older_bytes = read_file(node.at(c.older));
        fs::remove(log());
        outcome out = run({node.path(), "-", "5"}, node.path(), "5");
        EXPECT_EQ(out.exit_code, 0);
        EXPECT_EQ(read_file(node.at(c.older)), older_bytes);
        std::string logged = log_text();
        EXPECT_NE(logged.find("session start: caller \"Alice Brown\""), std::string::npos) << logged;
        EXPECT_NE(logged.find("drop file " + node.at(c.newer) + " taken, the newest; passed over: " +
                              node.at(c.older) + " (" + c.age + " older)"),
                  std::string::npos)
            << logged;
    }
}

// Synchronet's "DORINFO1.DEF" type on node 12 with an EXITINFO.BBS of 903
// bytes beside it that gives a minute more: the minutes go back as
// DORINFO1.DEF gave them, never one more.
TEST_F(nodes_e2e, no_minute_is_gained_from_exitinfo_beside_dorinfo1) {
    const std::string node_dir = board_.at("node12");
    board_.write("node12/DORINFO1.DEF", dorinfo("ALICE", "BROWN", 239));
    std::string exitinfo(903, '\0');
    exitinfo[0] = static_cast<char>(38400 & 0xFF);  // speed
    exitinfo[1] = static_cast<char>(38400 >> 8);
    exitinfo.replace(241, 12, "\x0B" "Alice Brown");
    exitinfo.replace(277, 12, "\x0B" "Decatur, IL");
    exitinfo[360] = 0x08;  // ANSI
    exitinfo[373] = 100;   // security
    exitinfo[435] = static_cast<char>(240);
    board_.write("node12/EXITINFO.BBS", exitinfo);
    outcome out = run({node_dir, "-", "12"}, node_dir, "12");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(read_file(node_dir + "/DORINFO1.DEF"), dorinfo("ALICE", "BROWN", 239));
    std::string record = read_file(node_dir + "/EXITINFO.BBS");
    ASSERT_EQ(record.size(), 903u);
    EXPECT_EQ(static_cast<uint8_t>(record[435]), 239);
    EXPECT_EQ(snapshot(node_dir).size(), 2u) << "no file the board did not write";
}

// The dropfile setting names the file outright, whatever is newer; a name
// the node cannot read is refused at start-up.
TEST_F(nodes_e2e, the_dropfile_setting_names_the_file) {
    board_.write("DOOR.SYS", door_sys("4"));
    written_before(board_.at("DOOR.SYS"), 600);
    board_.write("DOOR32.SYS", door32_sys("4", "DORA DECOY"));
    outcome out = run({board_.path(), "-", "4"}, board_.path(), "4", {"DOOR_DROPFILE=door.sys"});
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_NE(log_text().find("session start: caller \"Alice Brown\", drop file " + board_.at("DOOR.SYS")),
              std::string::npos)
        << log_text();
    fs::remove(log());

    out = run({board_.path(), "-", "4"}, board_.path(), "4", {"DOOR_DROPFILE=DORINFO2.DEF"}, true);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_NE(log_text().find("Critical Error [RANKSCOPE]: DOOR_DROPFILE: \"DORINFO2.DEF\" is not a drop file node "
                              "4 reads (DORINFO4.DEF, DORINFO1.DEF, CHAIN.TXT"),
              std::string::npos)
        << log_text();
}

}  // namespace
