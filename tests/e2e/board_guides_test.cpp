// Each board guide in docs/boards/ as a test: the built door started exactly
// as the guide says that board starts it (its command line after the board
// has filled in its codes, run the way the board runs it; its drop file as
// the board writes it: name, case, line ends, fixed values; the environment,
// descriptors and working directory the board gives), then the first screen
// and the errorlevel. Where a guide's steps are taken from the guide itself
// (its code blocks: the commands, the program's settings, the sample drop
// file), they are run in the guide's order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/enigma_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/scratch_dir.h"
#include "support/synchronet_base.h"
#include "support/talisman_base.h"
#include "support/text_lines.h"
#include "support/wwiv_base.h"

namespace {

namespace fs = std::filesystem;
using support::door_launch;
using support::door_process;

constexpr const char* door = RANKSCOPE_BINARY;
constexpr const char* first_screen = "The NUMBER ONE top caller is ";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A guide's fenced code blocks, in the order the guide gives them.
std::vector<std::string> guide_blocks(const std::string& guide) {
    std::istringstream in(read_file(std::string(RANKSCOPE_GUIDES) + "/" + guide));
    std::vector<std::string> blocks;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) {
            inside = !inside;
            if (inside) blocks.emplace_back();
        } else if (inside) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

// The steps of a guide: its code blocks taken one after another, each found
// by what it holds and never one before the last taken, so the test runs
// them in the guide's order.
class guide_steps {
public:
    explicit guide_steps(const std::string& guide) : blocks_(guide_blocks(guide)) {}

    // The next block holding `marker`, with `from` replaced by `to` throughout.
    std::string next(const std::string& marker, const std::string& from = "", const std::string& to = "") {
        for (; at_ < blocks_.size(); ++at_)
            if (blocks_[at_].find(marker) != std::string::npos) {
                std::string block = blocks_[at_++];
                for (size_t p = from.empty() ? std::string::npos : block.find(from); p != std::string::npos;
                     p = block.find(from, p + to.size()))
                    block.replace(p, from.size(), to);
                return block;
            }
        ADD_FAILURE() << "no block holding \"" << marker << "\" after block " << at_;
        return {};
    }

    // A block the guide shows rather than asks for (a sample drop file),
    // wherever it stands; the order of the steps is not touched.
    std::string sample(const std::string& marker) const {
        for (const std::string& block : blocks_)
            if (block.find(marker) != std::string::npos) return block;
        ADD_FAILURE() << "no block holding \"" << marker << "\"";
        return {};
    }

private:
    std::vector<std::string> blocks_;
    size_t at_ = 0;
};

// The value of `key` in a block of `key=value` or `key: value` lines; empty when none.
std::string value_of(const std::string& block, const std::string& key) {
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        size_t sep = start + key.size();
        if (sep < line.size() && (line[sep] == '=' || line[sep] == ':')) {
            size_t value = line.find_first_not_of(' ', sep + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return {};
}

// A block's lines as a board writes them into a file, each ended with `end`.
std::string as_file(const std::string& block, const std::string& end) {
    std::istringstream in(block);
    std::string out;
    for (std::string line; std::getline(in, line);) out += line + end;
    return out;
}

// Runs a guide's shell command (mkdir and the like) as the sysop would.
void run_shell_step(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A connected loopback TCP pair, as Synchronet makes one for a socket door
// and as a telnet caller's connection reaches WWIV: {the door's end, the other}.
std::pair<int, int> loopback_pair() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return {-1, -1};
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {-1, -1};
    int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    return {server, client};
}

// The door shows its first screen (the calls ranking, `leader` first) on
// `fd`, quits on Q and gives errorlevel 0.
void expect_first_screen_and_quit(door_process& run, int fd, const std::string& leader) {
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(fd, first_screen + leader)) << run.received(fd);
    EXPECT_NE(run.received(fd).find("TOP TEN"), std::string::npos);
    ASSERT_TRUE(run.send(fd, "q"));
    EXPECT_EQ(run.wait_exit(), 0) << run.received(fd);
    EXPECT_NE(run.received(fd).find("Returning to BBS!"), std::string::npos);
}

// ---- Synchronet ------------------------------------------------------------

// The environment Synchronet sets for every external program.
std::vector<std::string> synchronet_environment(const scratch_dir& sbbs) {
    std::vector<std::string> env = support::plain_environment();
    for (const std::string& entry :
         {"SBBSNODE=" + sbbs.at("node1/"), "SBBSCTRL=" + sbbs.at("ctrl/"), "SBBSDATA=" + sbbs.at("data/"),
          "SBBSEXEC=" + sbbs.at("exec/"), std::string("SBBSNNUM=1"), "DSZLOG=" + sbbs.at("node1/PROTOCOL.LOG"),
          std::string("DAY= 22"), std::string("WEEKDAY=Tue"), std::string("MONTHNAME=Dec"), std::string("MONTH=12"),
          std::string("YEAR=2026"), std::string("TERM=pc3")})
        env.push_back(entry);
    return env;
}

// A Synchronet install with three users; the sysop, Martin Kowalski, has
// 40 calls and nothing else.
void synchronet_board(const scratch_dir& sbbs) {
    fixture::synchronet::write_install(sbbs.path(), {{"Sysop", "Martin Kowalski", 0, 40},
                                                     {"Ivy Leader", "Ivy L", 0, 900},
                                                     {"Alice", "Alice Brown", 0, 50}});
}

// The guide's first step (the start-up directory) and its program in
// ctrl/xtrn.ini (the block of drop file `type`): the command as Synchronet
// runs it for node 1 and the start-up directory it runs it in. The codes
// %N, %H and %# filled in, the command split at every space as Synchronet
// splits a line with no quote in it.
struct synchronet_program {
    std::vector<std::string> argv;
    std::string startup_dir;
};

synchronet_program synchronet_setup(guide_steps& guide, const scratch_dir& sbbs, const std::string& type,
                                    int handle) {
    run_shell_step(guide.next("mkdir", "/sbbs", sbbs.path()));
    std::string program = guide.next("type=" + type);
    std::string cmd = value_of(program, "cmd");
    synchronet_program p;
    std::istringstream words(cmd);
    for (std::string word; words >> word;) {
        if (word == "/usr/bin/rankscope") word = door;
        if (word == "%N") word = sbbs.at("node1/");
        if (word == "%#") word = "1";
        if (size_t h = word.find("%H"); h != std::string::npos) word.replace(h, 2, std::to_string(handle));
        p.argv.push_back(word);
    }
    EXPECT_FALSE(p.argv.empty()) << program;
    p.startup_dir = sbbs.at("ctrl/") + value_of(program, "startup_dir");
    EXPECT_TRUE(fs::is_directory(p.startup_dir)) << "the guide's mkdir made the start-up directory";
    return p;
}

// A native socket door, as the guide sets it up: DOOR32.SYS (type 12) in the
// node directory, upper case, LF, as the guide's sample (the socket's number
// on line 2); the command split at spaces and execvp'd in the start-up
// directory; stdin and stdout /dev/null. DOOR32.SYS names no sysop: the
// guide's rankscope.ini in the start-up directory does.
TEST(board_guides, synchronet_socket_door_with_door32_sys) {
    scratch_dir sbbs;
    synchronet_board(sbbs);
    guide_steps guide("synchronet.md");
    auto [door_end, bbs_end] = loopback_pair();
    ASSERT_GE(door_end, 0);
    const int handle = 7;  // as in the guide's sample
    synchronet_program program = synchronet_setup(guide, sbbs, "12", handle);
    std::string door32 = guide.sample("Synchronet BBS for Linux");
    sbbs.write("xtrn/rankscope/rankscope.ini", guide.next("sysop ="));
    sbbs.write("node1/DOOR32.SYS", as_file(door32, "\n"));
    door_launch launch;
    launch.program = program.argv.front() == "env" ? "/usr/bin/env" : program.argv.front();
    launch.argv = program.argv;
    launch.env = synchronet_environment(sbbs);
    launch.cwd = program.startup_dir;
    launch.inherit = {{handle, door_end}};
    {
        door_process run(launch);
        run.watch(bbs_end);
        expect_first_screen_and_quit(run, bbs_end, "Ivy Leader");
        EXPECT_NE(run.received(bbs_end).find("SysOp: Martin Kowalski"), std::string::npos) << "the guide's sysop =";
        EXPECT_NE(run.received(bbs_end).find("3 - Sysop"), std::string::npos) << "the sysop counts 1";
        EXPECT_EQ(run.received(bbs_end).find('\xFF'), std::string::npos) << "no telnet on Synchronet's socket pair";
    }
    close(door_end);

    // The caller hangs up: Synchronet closes its end of the pair, no signal.
    auto [door_end2, bbs_end2] = loopback_pair();
    launch.inherit = {{handle, door_end2}};
    door_process run(launch);
    close(door_end2);
    run.watch(bbs_end2);
    ASSERT_TRUE(run.wait_for(bbs_end2, first_screen + std::string("Ivy Leader")));
    run.close_fd(bbs_end2);
    EXPECT_EQ(run.wait_exit(), 1) << "carrier lost";
}

// A 52-line DOOR.SYS with LF lines, as Synchronet writes it for a native
// program and EleBBS on Linux: the sysop on line 35.
std::string door_sys_52() {
    return lines({"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Alice Brown", "Decatur, IL",
                  "217-555-0100", "217-555-0100", "", "50", "12", "12/20/26", "3600", "60", "GR", "24", "N",
                  "1", "1", "01/01/00", "3", "Y", "0", "0", "0", "99999", "01/01/80", "/sbbs/data/",
                  "/sbbs/data/", "Martin Kowalski", "Alice", "00:00", "Y", "Y", "Y", "7", "0", "12/20/26",
                  "21:00", "20:00", "999", "0", "0", "0", "", "0", "0"},
                 "\n");
}

// A native Standard I/O door as the guide sets it up: DOOR.SYS (type 3) in
// the node directory, the door on a pty in glibc's default mode (cooked,
// echo, ISTRIP, CS7 PARENB). Nothing names the sysop but DOOR.SYS's line
// 35. Synchronet's hang-up is SIGHUP.
TEST(board_guides, synchronet_standard_io_door_with_door_sys) {
    scratch_dir sbbs;
    synchronet_board(sbbs);
    guide_steps guide("synchronet.md");
    synchronet_program program = synchronet_setup(guide, sbbs, "3", -1);
    sbbs.write("node1/DOOR.SYS", door_sys_52());
    door_launch launch;
    launch.program = program.argv.front();
    launch.argv = program.argv;
    launch.env = synchronet_environment(sbbs);
    launch.cwd = program.startup_dir;
    launch.pty = true;
    launch.rows = 24;
    launch.pty_mode = support::ttydefaults_mode();
    {
        door_process run(launch);
        expect_first_screen_and_quit(run, run.pty(), "Ivy Leader");
        EXPECT_NE(run.received(run.pty()).find("SysOp: Martin Kowalski"), std::string::npos) << "DOOR.SYS line 35";
        EXPECT_NE(run.received(run.pty()).find("3 - Sysop"), std::string::npos) << "the sysop counts 1";
    }
    door_process run(launch);
    ASSERT_TRUE(run.wait_for(run.pty(), first_screen + std::string("Ivy Leader")));
    ASSERT_EQ(kill(run.pid(), SIGHUP), 0);
    EXPECT_EQ(run.wait_exit(), 1) << "carrier lost";
}

// ---- Mystic ----------------------------------------------------------------

// A pty in the kernel's default mode (cooked, echo, 8 bits), as Mystic
// 1.10's node process leaves it for a door.
termios cooked_mode() {
    termios t = support::ttydefaults_mode();
    t.c_iflag &= ~ISTRIP;
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8;
    return t;
}

void mystic_board(const scratch_dir& mystic) {
    fixture::mystic::write_board(mystic.path(), "data", {{"Sysop", "Martin Kowalski", 40}, {"Ivy Leader", "Ivy L", 900},
                                                         {"Alice", "Alice Brown", 50}});
    mystic.write("rankscope.ini", "userbase = mystic:" + mystic.path() + "\n");
}

// Menu command D3, data `/usr/bin/rankscope %P - %3`: door32.sys (lower
// case, LF, comm type 2 and the fixed handle 0) in temp1/ under the Mystic
// root, run through /bin/sh in Mystic's own directory, where rankscope.ini
// names the user base; no environment of Mystic's.
TEST(board_guides, mystic_menu_command_d3) {
    scratch_dir mystic;
    mystic_board(mystic);
    mystic.write("temp1/door32.sys", lines({"2", "0", "38400", "Mystic 1.10 A38", "3", "Alice Brown", "Alice", "50",
                                            "60", "1", "1"},
                                           "\n"));
    door_launch launch;
    launch.program = "/bin/sh";
    launch.argv = {"sh", "-c", std::string(door) + " " + mystic.at("temp1/") + " - 1"};
    launch.env = support::plain_environment();
    launch.cwd = mystic.path();
    launch.pty = true;
    launch.pty_mode = cooked_mode();
    door_process run(launch);
    expect_first_screen_and_quit(run, run.pty(), "Ivy Leader");
}

// A Mystic that names a socket on door32.sys line 2: `line = stdio` in
// rankscope.ini keeps the door on the node's terminal, as DOOR_LINE would.
TEST(board_guides, mystic_door32_socket_kept_off_by_the_settings_file) {
    scratch_dir mystic;
    fixture::mystic::write_board(mystic.path(), "data", {{"Ivy Leader", "Ivy L", 900}, {"Alice", "Alice Brown", 50}});
    mystic.write("rankscope.ini", "userbase = mystic:" + mystic.path() + "\nline = stdio\n");
    auto [door_end, relay] = loopback_pair();
    ASSERT_GE(door_end, 0);
    const int handle = 6;
    mystic.write("temp1/door32.sys", lines({"2", std::to_string(handle), "38400", "Mystic 1.12 A47", "3",
                                            "Alice Brown", "Alice", "50", "60", "1", "1"},
                                           "\n"));
    door_launch launch;
    launch.program = "/bin/sh";
    launch.argv = {"sh", "-c", std::string(door) + " " + mystic.at("temp1/") + " - 1"};
    launch.env = support::plain_environment();
    launch.cwd = mystic.path();
    launch.pty = true;
    launch.pty_mode = cooked_mode();
    launch.inherit = {{handle, door_end}};
    door_process run(launch);
    close(door_end);
    run.watch(relay);
    expect_first_screen_and_quit(run, run.pty(), "Ivy Leader");
    EXPECT_EQ(run.received(relay), "") << "nothing for the caller on the socket";
}

// ---- ENiGMA½ ---------------------------------------------------------------

// An install with its logs/ and three users; the sysop has 40 calls.
void enigma_board(const scratch_dir& enigma) {
    fixture::enigma::write_install(enigma.path(), {{"sysop", "Martin Kowalski", 40}, {"ivy", "Ivy Leader", 900},
                                                   {"alice", "Alice Brown", 50}});
    fs::create_directories(enigma.at("logs"));
}

// The quoted strings of an HJSON list on one line: [ "a", "b" ] -> {a, b}.
std::vector<std::string> hjson_list(const std::string& text) {
    std::vector<std::string> items;
    for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open)) {
        size_t close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        items.push_back(text.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return items;
}

// The `env: { ... }` map of a menu entry, one KEY: value a line, as NAME=VALUE.
std::vector<std::string> hjson_env(const std::string& block) {
    std::vector<std::string> env;
    std::istringstream in(block);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        std::string text = line.substr(start);
        if (text.starts_with("env:")) {
            inside = true;
        } else if (inside && text.starts_with("}")) {
            break;
        } else if (inside) {
            size_t colon = text.find(": ");
            if (colon != std::string::npos) env.push_back(text.substr(0, colon) + "=" + text.substr(colon + 2));
        }
    }
    return env;
}

// The guide's steps in its order: the mkdir of the door's cwd (and of the
// monitor's parent), the abracadabra menu entry (dropFileType DOOR32, io
// stdio, args [ "{dropFileDir}", "-", "{node}" ], cwd, and an env map that
// node-pty then passes alone, with TERM=xterm), then a call: door32.sys as
// the guide's sample (lower case, CRLF, comm type 2 with handle -1, 115200,
// the board's name, the fixed 546 minutes). The sysop is DOOR_SYSOP of the
// env map, and the door publishes its node in the map's DOOR_MONITOR.
TEST(board_guides, enigma_abracadabra_door32_stdio) {
    scratch_dir enigma;
    enigma_board(enigma);
    guide_steps guide("enigma.md");
    run_shell_step(guide.next("mkdir", "/enigma-bbs", enigma.path()));
    std::string entry = guide.next("doorRankscope", "/enigma-bbs", enigma.path());
    ASSERT_EQ(value_of(entry, "dropFileType"), "DOOR32");
    ASSERT_EQ(value_of(entry, "io"), "stdio");
    std::string door32 = guide.sample("115200");
    fs::create_directories(enigma.at("drop/node1"));
    enigma.write("drop/node1/door32.sys", as_file(door32, "\r\n"));

    door_launch launch;
    launch.program = door;
    ASSERT_EQ(value_of(entry, "cmd"), "/usr/bin/rankscope");
    launch.argv = {door};
    for (std::string arg : hjson_list(value_of(entry, "args"))) {
        if (arg == "{dropFileDir}") arg = enigma.at("drop/node1");
        if (arg == "{node}") arg = "1";
        launch.argv.push_back(arg);
    }
    launch.env = hjson_env(entry);
    launch.env.push_back("TERM=xterm");
    launch.cwd = value_of(entry, "cwd");
    launch.pty = true;
    launch.pty_mode = cooked_mode();
    std::string monitor;
    for (const std::string& e : launch.env)
        if (e.starts_with("DOOR_MONITOR=")) monitor = e.substr(13);
    ASSERT_FALSE(monitor.empty()) << entry;
    {
        door_process run(launch);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait_for(run.pty(), first_screen + std::string("ivy"))) << run.received(run.pty());
        EXPECT_NE(run.received(run.pty()).find("SysOp: Martin Kowalski"), std::string::npos) << "DOOR_SYSOP";
        EXPECT_NE(run.received(run.pty()).find("3 - sysop"), std::string::npos) << "the sysop counts 1";
        EXPECT_TRUE(fs::exists(monitor + "/node1.sock")) << "published in DOOR_MONITOR";
        expect_first_screen_and_quit(run, run.pty(), "ivy");
    }
    std::string log = read_file(enigma.at("logs/rankscope.log"));
    EXPECT_NE(log.find("session start: caller \"Alice Brown\""), std::string::npos) << log;
    EXPECT_NE(log.find("session end: errorlevel 0"), std::string::npos) << log;
}

// ---- WWIV 5 ----------------------------------------------------------------

// The six drop files WWIV writes for every chain, lower case, in the
// instance's temp directory, with WWIV's line ends: dorinfo1.def CRLF,
// chain.txt LF but its line 20 CRLF, door32.sys (comm type 0, seconds on
// line 9) and door.sys LF.
void write_wwiv_drop_files(const scratch_dir& wwiv, const std::string& temp, int handle) {
    wwiv.write(temp + "dorinfo1.def", lines({"WWIV BBS", "MARTIN", "KOWALSKI", "COM1", "38400 BAUD,N,8,1", "0",
                                             "ALICE", "", "DECATUR, IL", "1", "50", "60", "-1"},
                                            "\r\n"));
    std::string chain = lines({"3", "ALICE", "Alice Brown", "", "21", "F", "0", "12/20/26", "80", "25", "50", "0",
                               "0", "1", "1", "    3600.00", wwiv.at("gfiles/"), wwiv.at("data/"), "010101.log"},
                              "\n");
    chain += "38400\r\n";
    chain += lines({"1", "WWIV BBS", "Martin Kowalski", "72000", "600", "0", "0", "0", "0", "8N1", "38400", "2"},
                   "\n");
    wwiv.write(temp + "chain.txt", chain);
    wwiv.write(temp + "door32.sys", lines({"0", std::to_string(handle), "38400", "WWIV 5.9.0", "3", "Alice Brown",
                                           "ALICE", "50", "3600", "1", "1"},
                                          "\n"));
    wwiv.write(temp + "door.sys", lines({"COM1:", "38400", "8", "1", "N", "Y", "Y", "Y", "Y", "Alice Brown",
                                         "Decatur, IL", "", "", "", "50", "12", "12/20/26", "3600", "60", "GR", "25",
                                         "N", "", "", "", "3", "", "0", "0", "0", "0", "", "", "", "Martin Kowalski",
                                         "ALICE"},
                                        "\n"));
    wwiv.write(temp + "callinfo.bbs", lines({"Alice Brown", "3", "DECATUR, IL", "2", "3600", "21:00"}, "\r\n"));
    wwiv.write(temp + "pcboard.sys", std::string(128, '\0'));
}

void wwiv_board(const scratch_dir& wwiv) {
    fixture::wwiv::write_board(wwiv.path(), "data", {{"SYSOP", "Martin Kowalski", 40}, {"IVY LEADER", "Ivy L", 900},
                                                     {"ALICE", "Alice Brown", 50}});
}

std::vector<std::string> wwiv_environment(const scratch_dir& wwiv, int instance) {
    std::vector<std::string> env = support::plain_environment();
    env.push_back("WWIV_INSTANCE=" + std::to_string(instance));
    env.push_back("DSZLOG=" + wwiv.at("e/" + std::to_string(instance) + "/temp/dsz.log"));
    env.push_back("BBS=WWIV 5.9.0");
    return env;
}

// exec_mode STDIO: the chain's command through /bin/bash -c on a pty of
// 80x25 in glibc's default mode, working directory the BBS root. Every
// instance, 12 as well, reads the dorinfo1.def WWIV writes in its own temp
// directory with the other files.
TEST(board_guides, wwiv_stdio_chain) {
    for (int instance : {1, 2, 12}) {
        SCOPED_TRACE("instance " + std::to_string(instance));
        scratch_dir wwiv;
        wwiv_board(wwiv);
        const std::string temp = "e/" + std::to_string(instance) + "/temp/";
        write_wwiv_drop_files(wwiv, temp, 5);
        door_launch launch;
        launch.program = "/bin/bash";
        launch.argv = {"bash", "-c",
                       "DOOR_USERBASE=wwiv:" + wwiv.path() + " " + door + " " + wwiv.at(temp) + " - " +
                           std::to_string(instance)};
        launch.env = wwiv_environment(wwiv, instance);
        launch.cwd = wwiv.path();
        launch.pty = true;
        launch.pty_mode = support::ttydefaults_mode();
        door_process run(launch);
        expect_first_screen_and_quit(run, run.pty(), "IVY LEADER");
    }
}

// exec_mode none: the door inherits the caller's own telnet socket (%H),
// negotiated at logon, and speaks telnet on it: DOOR_LINE=telnet:%H.
TEST(board_guides, wwiv_none_chain_on_the_callers_telnet_socket) {
    scratch_dir wwiv;
    wwiv_board(wwiv);
    auto [door_end, caller] = loopback_pair();
    ASSERT_GE(door_end, 0);
    const int handle = 9;
    write_wwiv_drop_files(wwiv, "e/1/temp/", handle);
    door_launch launch;
    launch.program = "/bin/bash";
    launch.argv = {"bash", "-c",
                   "DOOR_LINE=telnet:" + std::to_string(handle) + " DOOR_USERBASE=wwiv:" + wwiv.path() + " " + door +
                       " " + wwiv.at("e/1/temp/") + " - 1"};
    launch.env = wwiv_environment(wwiv, 1);
    launch.cwd = wwiv.path();
    launch.inherit = {{handle, door_end}};
    door_process run(launch);
    close(door_end);
    run.watch(caller);
    ASSERT_TRUE(run.wait_for(caller, first_screen + std::string("IVY LEADER"))) << run.received(caller);
    // The client's telnet commands are not keys: IAC NOP, IAC DO ECHO, then Q.
    ASSERT_TRUE(run.send(caller, "\xFF\xF1\xFF\xFD\x01q"));
    EXPECT_EQ(run.wait_exit(), 0);
}

// ---- Talisman --------------------------------------------------------------

void talisman_board(const scratch_dir& bbs) {
    fixture::talisman::write_install(bbs.path(), {{"sysop", "Martin Kowalski"}, {"ivy", "Ivy Leader"}, {"alice", "Alice Brown"}},
                                     {{"ivy"}, {"ivy"}, {"ivy"}, {"alice"}, {"sysop"}});
}

// RUNDOOR with data = a wrapper script, execvp'd with the node number as its
// only argument, on a raw pty; chain.txt, door32.sys and door.sys in
// temp/<node>/, lower case, CRLF; the door reads chain.txt and stays on its pty.
TEST(board_guides, talisman_rundoor_wrapper) {
    scratch_dir bbs;
    talisman_board(bbs);
    auto [relay_socket, caller_socket] = loopback_pair();
    ASSERT_GE(relay_socket, 0);
    const std::string crlf = "\r\n";
    bbs.write("temp/1/chain.txt", lines({"3", "alice", "Alice Brown", "", "21", "M", "0", "12/20/26", "80", "25",
                                         "50", "0", "0", "1", "1", "3600", bbs.at("gfiles/"), bbs.at("data/"),
                                         "talisman.log", "38400", "1", "Talisman BBS", "Martin Kowalski", "0", "0",
                                         "0", "0", "0", "0", "8N1"},
                                        crlf));
    bbs.write("temp/1/door32.sys", lines({"2", std::to_string(relay_socket), "38400", "Talisman v0.52", "3",
                                          "Alice Brown", "alice", "50", "60", "1", "1"},
                                         crlf));
    bbs.write("temp/1/door.sys", lines({"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Alice Brown",
                                        "", "", "", "", "50", "1", "12/20/26", "3600", "60", "GR", "25", "N"},
                                       crlf));
    bbs.write("doors/rankscope.sh", "#!/bin/sh\nDOOR_LINE=stdio DOOR_USERBASE=talisman:" + bbs.path() + " exec " +
                                        door + " " + bbs.at("temp") + "/$1 - $1\n");
    chmod(bbs.at("doors/rankscope.sh").c_str(), 0755);
    door_launch launch;
    launch.program = bbs.at("doors/rankscope.sh");
    launch.argv = {launch.program, "1"};
    launch.env = support::plain_environment();
    launch.cwd = bbs.path();
    launch.pty = true;
    launch.rows = 24;
    launch.pty_mode = support::raw_mode();
    launch.inherit = {{relay_socket, relay_socket}};  // the relay's socket, open in the door too
    door_process run(launch);
    expect_first_screen_and_quit(run, run.pty(), "ivy");
    close(relay_socket);
    close(caller_socket);
}

// ---- EleBBS ----------------------------------------------------------------

void elebbs_board(const scratch_dir& ele) {
    fixture::ra2::write_board(ele.path(), "", "msgbase", {{"Martin Kowalski", "Sysop", 40}, {"Ivy Leader", "", 900},
                                                        {"Alice Brown", "Alice", 50}},
                              true);
}

// Menu type 7, data `/usr/bin/rankscope . - *N`: dorinfo1.def (whatever the
// node), door.sys and door32.sys (LF) and exitinfo.bbs in the current
// directory, the node's own, the door on EleBBS's own terminal; the guide's
// rankscope.ini in that directory names the RA 2.50 base and the log. Every
// node reads dorinfo1.def (all written in the same second), and leaves no
// file EleBBS did not write. EleBBS hangs up when exitinfo.bbs is gone
// afterwards: it stays.
TEST(board_guides, elebbs_menu_type_7_ranks_the_ra2_base_and_writes_exitinfo_bbs_back_whole) {
    for (const auto& [node, read] : {std::pair{"1", "dorinfo1.def"}, std::pair{"2", "dorinfo1.def"}}) {
        SCOPED_TRACE(std::string("node ") + node);
        scratch_dir ele;
        elebbs_board(ele);
        const std::string dir = std::string("node") + node + "/";
        ele.write(dir + "rankscope.ini",
                  "userbase = ra2:" + ele.path() + "\nlog = " + ele.at("logs/rankscope.log") + "\n");
        fs::create_directories(ele.at("logs"));
        ele.write(dir + "dorinfo1.def", lines({"ELEBBS", "MARTIN", "KOWALSKI", "COM1", "38400 BAUD,N,8,1", "0",
                                               "ALICE", "BROWN", "DECATUR, IL", "1", "50", "60", "-1"},
                                              "\n"));
        ele.write(dir + "door.sys", door_sys_52());
        ele.write(dir + "door32.sys", lines({"1", "-1", "38400", "EleBBS", "3", "Alice Brown", "Alice", "50", "60",
                                             "1", node},
                                            "\n"));
        // exitinfo.bbs at the offsets the door reads (speed, name, ANSI, security, minutes).
        std::string exitinfo(476 + 1017, '\0');
        exitinfo[0] = static_cast<char>(38400 & 0xFF);
        exitinfo[1] = static_cast<char>(38400 >> 8);
        exitinfo.replace(241, 12, "\x0B" "Alice Brown");
        exitinfo[360] = 0x08;
        exitinfo[373] = 50;
        exitinfo[435] = 60;
        ele.write(dir + "exitinfo.bbs", exitinfo);
        const auto written = fs::last_write_time(ele.at(dir + "dorinfo1.def"));
        for (const char* name : {"door.sys", "door32.sys", "exitinfo.bbs"}) fs::last_write_time(ele.at(dir + name), written);
        std::set<std::string> board_files;
        for (const auto& entry : fs::directory_iterator(ele.at(dir))) board_files.insert(entry.path().filename());
        door_launch launch;
        launch.program = door;
        launch.argv = {door, ".", "-", node};
        launch.env = support::plain_environment();
        launch.cwd = ele.at(dir);
        launch.pty = true;
        launch.pty_mode = cooked_mode();
        {
            door_process run(launch);
            expect_first_screen_and_quit(run, run.pty(), "Ivy Leader");
        }
        EXPECT_EQ(fs::file_size(ele.at(dir + "exitinfo.bbs")), exitinfo.size()) << "exitinfo.bbs written back whole";
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(ele.at(dir))) after.insert(entry.path().filename());
        EXPECT_EQ(after, board_files);
        EXPECT_EQ(read_file(ele.at(dir + "door.sys")), door_sys_52());
        std::string log = read_file(ele.at("logs/rankscope.log"));
        EXPECT_NE(log.find(std::string("drop file ./") + read), std::string::npos) << log;
        EXPECT_NE(log.find("session end"), std::string::npos) << log;
    }
}

// ---- A DOS board under dosemu2 ---------------------------------------------

// What the dosemu guide claims: the DOS board's files, lower-cased on the
// lredir'd drive and full of DOS paths, are read by the Linux door with
// DOOR_DRIVE_C naming that drive: here a local session at the Linux console
// on the board's node 1 drop file (the DOS board cannot start the door for a
// remote caller).
TEST(board_guides, dos_board_files_under_dosemu) {
    scratch_dir drive_c;
    std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + drive_c.at("ra/msgbase") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // As a DOS board keeps them: CONFIG.RA and the drop file in the system
    // directory, CONFIG.RA naming C:\RA\MSGBASE\ for the user base, every
    // name lower case on the Linux side.
    fs::path base = drive_c.at("ra/msgbase");
    fs::rename(base / "CONFIG.RA", drive_c.at("ra/config.ra"));
    fs::rename(base / "USERS.BBS", base / "users.bbs");
    fs::rename(base / "USERSXI.BBS", base / "usersxi.bbs");
    fs::rename(base / "DORINFO1.DEF", drive_c.at("ra/dorinfo1.def"));
    // ... CONFIG.RA's message base path is set to the DOS path.
    std::string config;
    {
        std::ifstream in(drive_c.at("ra/config.ra"), std::ios::binary);
        config.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string dos_path = "C:\\RA\\MSGBASE\\";
    config[995] = static_cast<char>(dos_path.size());
    config.replace(996, dos_path.size(), dos_path);
    drive_c.write("ra/config.ra", config);

    door_launch launch;
    launch.program = door;
    launch.argv = {door, drive_c.at("ra"), "-", "1"};
    launch.env = support::plain_environment();
    launch.env.push_back("DOOR_DRIVE_C=" + drive_c.path());
    launch.env.push_back("DOOR_LOCAL=tty");
    launch.cwd = drive_c.at("ra");
    launch.pty = true;
    launch.pty_mode = cooked_mode();
    {
        door_process run(launch);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.wait_for(run.pty(), "NUMBER ONE top caller is Ed Fischer")) << run.received(run.pty());
        ASSERT_TRUE(run.send(run.pty(), "q"));
        EXPECT_EQ(run.wait_exit(), 0);
    }

    // The guide's nightly job: the bulletins from the board's system directory.
    fs::create_directories(drive_c.at("ra/txtfiles"));
    door_launch nightly;
    nightly.program = door;
    nightly.argv = {door, "--bulletins", drive_c.at("ra/txtfiles"), "--base-dir", drive_c.at("ra")};
    nightly.env = support::plain_environment();
    nightly.env.push_back("DOOR_DRIVE_C=" + drive_c.path());
    door_process job(nightly);
    EXPECT_EQ(job.wait_exit(), 0);
    std::ifstream in(drive_c.at("ra/txtfiles/TOPCALL.ASC"), std::ios::binary);
    std::string calls(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(calls.find("The NUMBER ONE top caller is Ed Fischer"), std::string::npos) << calls;
}

// ---- The bulletins in each board's nightly event ---------------------------

// Replaces every `from` in `text` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The environment cron gives a job: its owner's home, a short PATH, sh.
std::vector<std::string> cron_environment(const scratch_dir& root) {
    return {"HOME=" + root.at("home"), "LOGNAME=bbs", "PATH=/usr/bin:/bin", "SHELL=/bin/sh"};
}

struct nightly_event {
    const char* board;
    void (*install)(const scratch_dir&);
    // The guide's command, the board's directory written as {root}; run
    // with /bin/sh -c, as cron, Synchronet (a quote in the line) and
    // Mystic's shell event run it; ENiGMA's args split the same way.
    const char* command;
    const char* cwd;  // under {root}; cron's is the home directory
    std::vector<std::string> (*environment)(const scratch_dir&);
    const char* outdir;
    const char* leader;
};

// Each guide's nightly command, as the guide gives it, run where and with
// the environment that board's event (or cron) gives it, after the setup
// the guide asks for: the bulletins rank the board's users and carry the
// board's name.
TEST(board_guides, nightly_bulletins_as_each_guide_gives_them) {
    const nightly_event events[] = {
        {"synchronet",
         [](const scratch_dir& root) {
             synchronet_board(root);
             guide_steps guide("synchronet.md");
             run_shell_step(guide.next("mkdir", "/sbbs", root.path()));
         },
         "/usr/bin/rankscope --bulletins {root}/text/menu/topten --name \"Midnight Modem\"", "xtrn/rankscope",
         synchronet_environment, "text/menu/topten", "Ivy Leader"},
        {"mystic",
         [](const scratch_dir& root) {
             mystic_board(root);
             root.write("rankscope.ini", "userbase = mystic:" + root.path() + "\nlog = " +
                                             root.at("logs/rankscope.log") + "\n");
         },
         "/usr/bin/rankscope --bulletins {root}/text/topten --name \"Midnight Modem\" --base-dir {root}", "",
         [](const scratch_dir&) { return support::plain_environment(); }, "text/topten", "Ivy Leader"},
        {"enigma",
         [](const scratch_dir& root) {
             enigma_board(root);
             root.write("rankscope.ini", "userbase = enigma:" + root.at("db/user.sqlite3") + "\n");
         },
         "/usr/bin/rankscope --bulletins {root}/art/general/topten --name \"Midnight Modem\"", "",
         [](const scratch_dir&) { return support::plain_environment(); }, "art/general/topten", "ivy"},
        {"wwiv", wwiv_board,
         "DOOR_USERBASE=wwiv:{root} /usr/bin/rankscope --bulletins {root}/gfiles/topten --name \"Midnight Modem\"",
         nullptr, cron_environment, "gfiles/topten", "IVY LEADER"},
        {"talisman", talisman_board,
         "DOOR_USERBASE=talisman:{root} /usr/bin/rankscope --bulletins {root}/gfiles/topten --name \"Midnight "
         "Modem\"",
         nullptr, cron_environment, "gfiles/topten", "ivy"},
        {"elebbs", elebbs_board,
         "/usr/bin/rankscope --bulletins {root}/text/topten --name \"Midnight Modem\" --base-dir {root}", nullptr,
         cron_environment, "text/topten", "Ivy Leader"},
    };
    for (const nightly_event& event : events) {
        SCOPED_TRACE(event.board);
        scratch_dir root;
        event.install(root);
        fs::create_directories(root.at(event.outdir));
        fs::create_directories(root.at("home"));
        fs::create_directories(root.at("logs"));
        door_launch launch;
        launch.program = "/bin/sh";
        launch.argv = {"sh", "-c",
                       replaced(replaced(event.command, "/usr/bin/rankscope", door), "{root}", root.path())};
        launch.env = event.environment(root);
        launch.cwd = event.cwd ? root.at(event.cwd) : root.at("home");
        {
            door_process job(launch);
            ASSERT_TRUE(job.started());
            EXPECT_EQ(job.wait_exit(), 0) << launch.argv[2];
        }
        std::string calls = read_file(root.at(std::string(event.outdir) + "/TOPCALL.ASC"));
        EXPECT_NE(calls.find(first_screen + std::string(event.leader)), std::string::npos) << calls;
        EXPECT_NE(calls.find("Midnight Modem"), std::string::npos) << calls;
        EXPECT_TRUE(fs::exists(root.at(std::string(event.outdir) + "/TOPTEN.JSON")));
    }
}

}  // namespace
