// Doors written with the installed kit, built out of tree (the wall in C
// with pkg-config, the time bank in C++ with find_package), run on a sample
// board with the caller on a telnet port: the screens and keys, the wall,
// the user base and CONFIG.RA they write, the drop file written back, the
// errorlevels, the sysop's page and chat, and the kit's own settings.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/free_port.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, the same as an empty file, so a missing
// file shows up as a failed comparison in the test and not as an error here.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and rewrites in place, so an existing file keeps its inode. The temporary stream
// closes at the end of the statement, so the bytes are in the file before a door is started.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Gives 0 when the path cannot be stat'ed.
ino_t inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The length-prefixed string at `offset` of a binary record.
std::string pascal_at(const std::string& bytes, size_t offset) {
    // Keeps a short or missing file from being indexed past its end; the caller then compares
    // against an empty string.
    if (offset >= bytes.size()) return {};
    // The cast keeps a length byte above 127 from turning negative. A length byte of 10 followed
    // by "Zed Newman" gives those ten characters; substr stops at the end of the data if the
    // length runs past it.
    return bytes.substr(offset + 1, static_cast<unsigned char>(bytes[offset]));
}

// Low byte first: the bytes 0x28 0x00 give 40. Neither index is checked, so offset + 1 must lie
// inside `bytes`.
unsigned u16_at(const std::string& bytes, size_t offset) {
    return static_cast<unsigned char>(bytes[offset]) | static_cast<unsigned char>(bytes[offset + 1]) << 8;
}

// Bytes in one record of USERS.BBS and of USERSXI.BBS. Record n, counted from 0, starts at n times
// the size, so the 40 sample users fill 40 * 158 = 6320 bytes.
constexpr size_t user_size = 158, userxi_size = 253;
constexpr size_t msgs_posted_at = 128;  // in a USERS.BBS record
constexpr size_t origin_line_at = 1297;  // in CONFIG.RA

// The sample board, its DORINFO1.DEF saying a remote caller on COM1 at 38400
// (the sample's Alice Brown unless another name is given).
class board {
public:
    // A constructor cannot use ASSERT_TRUE, so a failed generator run is only remembered in made_;
    // each test asserts made() before it relies on the files.
    explicit board(const std::string& first = "ALICE", const std::string& last = "BROWN") {
        std::string command = std::string(SAMPLE_BOARD_BINARY) + " " + dir_.path() + " >/dev/null 2>&1";
        made_ = std::system(command.c_str()) == 0;
        std::string drop = read("DORINFO1.DEF");
        replace(drop, "COM0\r\n0 BAUD", "COM1\r\n38400 BAUD");
        replace(drop, "ALICE\r\nBROWN\r\n", first + "\r\n" + last + "\r\n");
        write("DORINFO1.DEF", drop);
        // Taken after the edits above, as the mark to compare with later. The check works because
        // the write-back puts a new file in the old one's place; a rewrite in place would keep the
        // inode and go unnoticed.
        drop_inode_ = inode(at("DORINFO1.DEF"));
    }
    bool made() const { return made_; }
    std::string at(const std::string& name) const { return dir_.at(name); }
    std::string read(const std::string& name) const { return read_file(at(name)); }
    void write(const std::string& name, const std::string& bytes) const { write_file(at(name), bytes); }
    // The drop file was replaced by the session's write-back.
    bool drop_file_written_back() const { return inode(at("DORINFO1.DEF")) != drop_inode_; }
    const std::string& path() const { return dir_.path(); }

private:
    // Changes the first match only, and leaves the text as it is when `from` does not occur.
    static void replace(std::string& text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    scratch_dir dir_;
    bool made_ = false;
    ino_t drop_inode_ = 0;
};

// A kit door started in the board's directory as a board starts it, with
// the caller on a telnet port; `sysop`: the sysop's terminal on a pty.
class session {
public:
    // Starts the door listening on a free port and then connects as the caller. A connection that
    // fails leaves caller_ negative, which tests must check through connected() before they type
    // or wait.
    session(const board& b, const std::string& program, bool sysop = false, std::vector<std::string> env = {}) {
        port_ = free_port();
        support::door_launch launch;
        launch.program = program;
        launch.argv = {program, b.path(), "1"};
        launch.env = support::plain_environment();
        launch.env.push_back("DOOR_LINE=listen:127.0.0.1:" + std::to_string(port_));
        // The sysop's side needs both halves: this setting makes the door use a terminal, and
        // launch.pty below gives it one.
        launch.env.push_back(sysop ? "DOOR_LOCAL=tty" : "DOOR_LOCAL=none");
        launch.env.push_back("DOOR_MONITOR=none");
        launch.env.push_back("DOOR_LOG=" + b.at("door.log"));
        launch.env.push_back("TERM=xterm");
        for (auto& e : env) launch.env.push_back(e);
        launch.cwd = b.path();
        launch.pty = sysop;
        door_ = std::make_unique<support::door_process>(launch);
        caller_ = connect_when_listening(port_);
        if (caller_ >= 0) door_->watch(caller_);
        if (sysop) door_->watch(door_->pty());
    }
    // Runs before door_ is destroyed, so the process object is still there to close the
    // descriptor. A caller who already hung up has caller_ at -1 and is not closed twice.
    ~session() {
        if (caller_ >= 0) door_->close_fd(caller_);
    }
    bool connected() const { return caller_ >= 0; }
    // Waits for `text` on the caller's screen after what was seen before.
    bool caller_sees(const std::string& text) {
        if (!door_->wait_for(caller_, text)) return false;
        seen_ = door_->received(caller_).find(text, seen_) + text.size();
        return true;
    }
    // Needs a session started with `sysop` true, since otherwise the pty is neither made nor
    // watched.
    bool sysop_sees(const std::string& text) { return door_->wait_for(door_->pty(), text); }
    void caller_types(const std::string& keys) { door_->send(caller_, keys); }
    void sysop_types(const std::string& keys) { door_->send(door_->pty(), keys); }
    void caller_hangs_up() {
        door_->close_fd(caller_);
        caller_ = -1;
    }
    // All that came from the door, not cut at seen_, so a test can also look for text it has
    // already waited past.
    const std::string& caller_got() { return door_->received(caller_); }
    int errorlevel() { return door_->wait_exit(); }

private:
    int port_ = 0;
    int caller_ = -1;
    size_t seen_ = 0;
    std::unique_ptr<support::door_process> door_;
};

// The end of the menu line for callers and sysop alike: the sysop's "[O]rigin line  [Q]uit: " ends
// the same way. Seeing it means the whole menu has arrived.
const std::string wall_menu = "[Q]uit: ";

// The same door on the shared library and with the archive linked in.
TEST(kit_wall, a_caller_adds_a_line_counted_as_a_message_and_quits) {
    for (const char* program : {WALL_BINARY, WALL_STATIC_BINARY}) {
        SCOPED_TRACE(program);
        board b;
        ASSERT_TRUE(b.made());
        // Alice Brown is record 3, so her counter is at 3 * 158 + 128 = 602. It is read before the
        // door starts, to compare with the count afterwards.
        unsigned posted = u16_at(b.read("USERS.BBS"), 3 * user_size + msgs_posted_at);
        session s(b, program);
        ASSERT_TRUE(s.connected());
        ASSERT_TRUE(s.caller_sees("THE WALL of Midnight Modem Bbs"));
        ASSERT_TRUE(s.caller_sees("(nothing on the wall yet)"));
        ASSERT_TRUE(s.caller_sees(wall_menu));
        // Absence can be tested here only because the wait above has passed "[Q]uit: ", and the
        // sysop's key would stand before it.
        EXPECT_EQ(s.caller_got().find("[O]rigin"), std::string::npos) << "the sysop's key only for the sysop";
        EXPECT_NE(s.caller_got().find(std::string(79, '\xC4')), std::string::npos) << "od_repeat's rule, CP437";

        s.caller_types("a");
        ASSERT_TRUE(s.caller_sees("Your line: "));
        // Backspace erases; a byte outside ' '..'~' is refused.
        s.caller_types("Hello\x01 wakk\b\bll\r");
        ASSERT_TRUE(s.caller_sees(" Alice Brown: Hello wall\n\r"));
        ASSERT_TRUE(s.caller_sees(wall_menu));
        s.caller_types("q");
        ASSERT_TRUE(s.caller_sees("The wall stays up. Bye!"));
        // Waiting for the exit comes before the files are read, so that the door has finished
        // writing them.
        EXPECT_EQ(s.errorlevel(), 0);

        EXPECT_EQ(b.read("WALL.TXT"), "Alice Brown: Hello wall\r\n");
        std::string users = b.read("USERS.BBS");
        // Still 40 records: a known caller is updated in place, not appended.
        EXPECT_EQ(users.size(), 40 * user_size);
        EXPECT_EQ(u16_at(users, 3 * user_size + msgs_posted_at), posted + 1);
        EXPECT_TRUE(b.drop_file_written_back());
    }
}

TEST(kit_wall, a_caller_the_user_base_does_not_know_is_added_to_it) {
    board b("ZED", "NEWMAN");
    ASSERT_TRUE(b.made());
    b.write("WALL.TXT", "Bob Tanaka: first!\r\n");
    session s(b, WALL_BINARY);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.caller_sees(" Bob Tanaka: first!\n\r"));
    s.caller_types("a");
    ASSERT_TRUE(s.caller_sees("Your line: "));
    s.caller_types("new here\r");
    // The drop file has the name in capitals, ZED and NEWMAN; the wall shows it in mixed case.
    ASSERT_TRUE(s.caller_sees(" Zed Newman: new here\n\r"));
    s.caller_types("Q");
    EXPECT_EQ(s.errorlevel(), 0);

    EXPECT_EQ(b.read("WALL.TXT"), "Bob Tanaka: first!\r\nZed Newman: new here\r\n");
    std::string users = b.read("USERS.BBS");
    // Must be an ASSERT: the lines below index into the 41st record, bytes 6320 to 6477, which a
    // shorter file would not have.
    ASSERT_EQ(users.size(), 41 * user_size);
    std::string added = users.substr(40 * user_size);
    EXPECT_EQ(pascal_at(added, 0), "Zed Newman");
    EXPECT_EQ(u16_at(added, msgs_posted_at), 1u);
    EXPECT_EQ(u16_at(added, 132), 10u) << "CONFIG.RA's security for new users";
    // Record numbers count from 0, so 40 is the 41st record, matching the size of USERSXI.BBS
    // checked next.
    EXPECT_EQ(u16_at(added, 153), 40u) << "its own USERSXI.BBS record";
    EXPECT_EQ(b.read("USERSXI.BBS").size(), 41 * userxi_size);
    EXPECT_EQ(pascal_at(b.read("USERS.BBS"), 0), "Martin Kowalski") << "the sysop's record untouched";
}

TEST(kit_wall, the_sysop_makes_the_newest_line_the_origin_line) {
    // The name in record 0 of USERS.BBS, the sysop's, so this caller is offered the [O]rigin key.
    board b("MARTIN", "KOWALSKI");
    ASSERT_TRUE(b.made());
    std::string config = b.read("CONFIG.RA");
    session s(b, WALL_BINARY);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.caller_sees("[O]rigin line  [Q]uit: "));
    s.caller_types("a");
    ASSERT_TRUE(s.caller_sees("Your line: "));
    s.caller_types("Midnight Modem: where the night owls post\r");
    ASSERT_TRUE(s.caller_sees(wall_menu));
    s.caller_types("o");
    ASSERT_TRUE(s.caller_sees("The origin line is set."));
    s.caller_types("q");
    EXPECT_EQ(s.errorlevel(), 0);

    std::string written = b.read("CONFIG.RA");
    // The loop below indexes both strings with one counter, so their sizes must agree first.
    ASSERT_EQ(written.size(), config.size());
    EXPECT_EQ(pascal_at(written, origin_line_at), "Midnight Modem: where the night owls post");
    // Nothing else in the record moved.
    for (size_t i = 0; i < config.size(); ++i) {
        // Skips the length byte and the 60 characters of the field, bytes 1297 to 1357. What lies
        // in the field after the 41 characters of the new text is not compared.
        if (i >= origin_line_at && i < origin_line_at + 61) continue;
        ASSERT_EQ(written[i], config[i]) << "CONFIG.RA byte " << i;
    }
}

TEST(kit_wall, a_page_answered_with_the_sysops_chat_key) {
    board b;
    ASSERT_TRUE(b.made());
    session s(b, WALL_BINARY, true);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.caller_sees(wall_menu));
    s.caller_types("p");
    ASSERT_TRUE(s.caller_sees("Why would you like to chat?"));
    s.caller_types("a question\r");
    ASSERT_TRUE(s.caller_sees("Paging Sysop for Chat."));
    ASSERT_TRUE(s.sysop_sees("a question"));
    // Two literals, because "c" is a hex digit and "\x1bc" would be read as a single escape.
    s.sysop_types("\x1b" "c");  // Alt-C
    ASSERT_TRUE(s.caller_sees("Sysop breaking in for chat..."));
    s.sysop_types("hi alice\r");
    ASSERT_TRUE(s.caller_sees("hi alice\n\r"));
    s.caller_types("hello sysop");
    ASSERT_TRUE(s.sysop_sees("hello sysop"));
    s.sysop_types("\x1b" "c");
    ASSERT_TRUE(s.caller_sees("Chat mode ended..."));
    ASSERT_TRUE(s.caller_sees(wall_menu));
    s.caller_types("q");
    EXPECT_EQ(s.errorlevel(), 0);
    // A fresh board has no wall file, and neither the page's reason nor the chat was posted as a
    // line.
    EXPECT_FALSE(std::filesystem::exists(b.at("WALL.TXT")));
}

TEST(kit_wall, a_caller_who_hangs_up_while_typing_leaves_the_wall_as_it_was) {
    board b;
    ASSERT_TRUE(b.made());
    b.write("WALL.TXT", "Bob Tanaka: first!\r\n");
    session s(b, WALL_BINARY);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.caller_sees(wall_menu));
    s.caller_types("a");
    ASSERT_TRUE(s.caller_sees("Your line: "));
    s.caller_types("half a li");
    // Waiting for the echo makes sure the door has taken the half line before the connection
    // drops.
    ASSERT_TRUE(s.caller_sees("half a li"));
    s.caller_hangs_up();
    EXPECT_EQ(s.errorlevel(), 1) << "carrier lost";
    EXPECT_EQ(b.read("WALL.TXT"), "Bob Tanaka: first!\r\n");
    EXPECT_TRUE(b.drop_file_written_back());
}

// DORINFO1.DEF's last line: the minutes the caller has left.
std::string minutes_left(const board& b) {
    std::string drop = b.read("DORINFO1.DEF");
    while (!drop.empty() && (drop.back() == '\n' || drop.back() == '\r')) drop.pop_back();
    // The line ends had to go first, or the last '\n' would be the final one and the result empty.
    // With no '\n' left, npos + 1 wraps to 0 and the whole text is returned.
    return drop.substr(drop.rfind('\n') + 1);
}

TEST(kit_timebank, minutes_deposited_on_one_call_are_withdrawn_on_the_next) {
    board b;
    ASSERT_TRUE(b.made());
    {
        session s(b, TIMEBANK_BINARY);
        ASSERT_TRUE(s.connected());
        ASSERT_TRUE(s.caller_sees("You have 60 minutes left today and 0 in the bank."));
        s.caller_types("d");
        ASSERT_TRUE(s.caller_sees("You have 50 minutes left today and 10 in the bank."));
        s.caller_types("D");
        ASSERT_TRUE(s.caller_sees("You have 40 minutes left today and 20 in the bank."));
        s.caller_types("q");
        EXPECT_EQ(s.errorlevel(), 0);
    }
    EXPECT_EQ(minutes_left(b), "40") << "the drop file goes back with the time left";
    EXPECT_EQ(b.read("TIMEBANK.TXT"), "20 Alice Brown\n");

    // Plays the board giving the caller 60 minutes for the next call. The search runs from the end
    // because the 38400 of the baud line also contains "40".
    b.write("DORINFO1.DEF", [&] {
        std::string drop = b.read("DORINFO1.DEF");
        drop.replace(drop.rfind("40"), 2, "60");
        return drop;
    }());
    session s(b, TIMEBANK_BINARY);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.caller_sees("You have 60 minutes left today and 20 in the bank."));
    s.caller_types("w");
    ASSERT_TRUE(s.caller_sees("You have 70 minutes left today and 10 in the bank."));
    // Hanging up after the new balance is shown proves that a withdrawal outlives a lost carrier:
    // 60 + 10 = 70 minutes and 20 - 10 = 10 banked.
    s.caller_hangs_up();
    EXPECT_EQ(s.errorlevel(), 1);
    EXPECT_EQ(minutes_left(b), "70");
    EXPECT_EQ(b.read("TIMEBANK.TXT"), "10 Alice Brown\n");
}

// The settings od_init sets the platform up from: the environment, and the
// application's settings file (wall.ini in the working directory).
TEST(kit_settings, a_bad_setting_is_a_startup_failure_that_names_it) {
    // Each case sets either `env` or `ini` and leaves the other null.
    struct bad_case {
        const char* env;
        const char* ini;
        const char* message;
        bool logged;  // a settings file that does not read names no log: syslog has it
    } cases[] = {
        {"DOOR_LINE=bogus", nullptr, "Critical Error [RANKSCOPE]: DOOR_LINE \"bogus\"", true},
        {"DOOR_CHARSET=ebcdic", nullptr, "DOOR_CHARSET \"ebcdic\" is not cp437, utf8 or auto", true},
        {nullptr, "# the wall\nlocal = maybe\n", "/wall.ini line 2 (local) \"maybe\" is not tty or none", true},
        {nullptr, "lines = stdio\n", "/wall.ini line 1: unknown key \"lines\"", false},
        {nullptr, "monitor = run/here\n", "the monitor directory must be an absolute path or none", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : c.ini);
        board b;
        ASSERT_TRUE(b.made());
        if (c.ini) b.write("wall.ini", c.ini);
        support::door_launch launch;
        launch.program = WALL_BINARY;
        launch.argv = {WALL_BINARY, b.path(), "1"};
        launch.env = support::plain_environment();
        launch.env.push_back("DOOR_LOG=" + b.at("door.log"));
        if (c.env) launch.env.push_back(c.env);
        // Left out for the monitor case, so that the value under test comes from wall.ini and not
        // from the environment.
        if (!c.ini || !std::strstr(c.ini, "monitor")) launch.env.push_back("DOOR_MONITOR=none");
        launch.cwd = b.path();
        launch.pty = true;
        support::door_process door(launch);
        door.watch(door.pty());
        EXPECT_TRUE(door.wait_for(door.pty(), c.message, 10s)) << door.received(door.pty());
        // A startup failure exits with 0, unlike the 1 of a lost carrier, so the message is what
        // tells it apart from a normal quit.
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_FALSE(b.drop_file_written_back());
        if (c.logged) {
            EXPECT_NE(b.read("door.log").find(c.message), std::string::npos) << "and in the log";
        }
    }
}

TEST(kit_settings, the_line_named_in_the_settings_file_is_used) {
    board b;
    ASSERT_TRUE(b.made());
    int port = free_port();
    // Written before the launch, since the door reads it while starting. No DOOR_LINE, DOOR_LOCAL
    // or DOOR_MONITOR is added to the environment below, which leaves these three to the file.
    b.write("wall.ini", "line = listen:127.0.0.1:" + std::to_string(port) + "\nlocal = none\nmonitor = none\n");
    support::door_launch launch;
    launch.program = WALL_BINARY;
    launch.argv = {WALL_BINARY, b.path(), "1"};
    launch.env = support::plain_environment();
    launch.cwd = b.path();
    support::door_process door(launch);
    int caller = connect_when_listening(port);
    // Reaching the door on this port is itself the proof that the file's line was used.
    ASSERT_GE(caller, 0);
    door.watch(caller);
    ASSERT_TRUE(door.wait_for(caller, wall_menu));
    door.send(caller, "q");
    EXPECT_EQ(door.wait_exit(), 0);
    door.close_fd(caller);
}

}  // namespace
