// The built door on a node directory as Synchronet leaves it for a native
// Standard I/O program: a 52-line DOOR.SYS with LF lines and the sysop on
// line 35, mode 0600 under umask 077, SBBSDATA naming the data directory;
// the sysop taken from it, the charts he has no figure on, and a new board
// whose users file Synchronet has not written yet (door and bulletins).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/scratch_dir.h"
#include "support/screen_picture.h"
#include "support/synchronet_base.h"
#include "support/text_lines.h"
#include "support/vterm_replay.h"

namespace {

namespace fs = std::filesystem;
using support::door_launch;
using support::door_process;

constexpr const char* door = RANKSCOPE_BINARY;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// DOOR.SYS as Synchronet 3.22 writes it for a telnet caller on node 1.
std::vector<std::string> door_sys_lines() {
    return {"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Alice Brown", "Decatur, IL", "217-555-0100",
            "217-555-0100", "", "50", "12", "12/20/26", "3600", "60", "GR", "24", "N", "1", "1", "01/01/00", "3",
            "Y", "0", "0", "0", "99999", "01/01/80", "/sbbs/data/", "/sbbs/data/", "Martin Kowalski", "Alice",
            "00:00", "Y", "Y", "Y", "7", "0", "12/20/26", "21:00", "20:00", "999", "0", "0", "0", "", "0", "0"};
}

class synchronet_node : public ::testing::Test {
protected:
    // The install's ctrl/main.ini and data directory with `users`, and
    // node1/DOOR.SYS written by a board under umask 077.
    void board(const std::vector<fixture::synchronet::user>& users) {
        fixture::synchronet::write_install(sbbs.path(), users);
        fs::create_directories(sbbs.at("xtrn/rankscope"));
        fs::create_directories(sbbs.at("data/logs"));
        sbbs.write("node1/DOOR.SYS", door_sys);
        ASSERT_EQ(chmod(sbbs.at("node1/DOOR.SYS").c_str(), 0600), 0);
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> env = support::plain_environment();
        for (const std::string& entry :
             {"SBBSNODE=" + sbbs.at("node1/"), "SBBSCTRL=" + sbbs.at("ctrl/"), "SBBSDATA=" + sbbs.at("data/"),
              "SBBSEXEC=" + sbbs.at("exec/"), std::string("SBBSNNUM=1"), std::string("TERM=pc3"),
              "DOOR_LOG=" + sbbs.at("data/logs/rankscope.log")})
            env.push_back(entry);
        return env;
    }

    // `/usr/bin/rankscope %N - %#` on a pty in glibc's default mode.
    door_launch launch() const {
        door_launch l;
        l.program = door;
        l.argv = {door, sbbs.at("node1/"), "-", "1"};
        l.env = environment();
        l.cwd = sbbs.at("xtrn/rankscope");
        l.pty = true;
        l.pty_mode = support::ttydefaults_mode();
        return l;
    }

    // Presses `key` and waits for `until`; the caller's screen then.
    picture::cells screen_after(door_process& run, const std::string& key, const std::string& until) {
        if (!key.empty()) {
            EXPECT_TRUE(run.send(run.pty(), key));
        }
        EXPECT_TRUE(run.wait_for(run.pty(), until)) << run.received(run.pty());
        return replay::ansi(run.received(run.pty()));
    }

    scratch_dir sbbs;
    const std::string door_sys = lines(door_sys_lines(), "\n");
};

std::string name_line(const picture::cells& screen, int place) {
    std::string row = picture::chars_row(screen, 8 + place);
    return row.size() > 48 ? row.substr(place == 10 ? 47 : 48) : "";
}

// No DOOR_SYSOP: the sysop is DOOR.SYS's line 35, matched to his record by
// its real name. He counts 1 where he has a figure and 0 where he has none,
// so on the uploads of a new board the user who uploaded is the number one,
// and where nobody has a figure there is none. The file goes back as it came.
TEST_F(synchronet_node, the_sysop_from_door_sys_counts_only_where_he_has_a_figure) {
    board({{"Sysop", "Martin Kowalski", 0, 40},
           {"Ivy Leader", "Ivy L", 0, 900, 3, 2048},
           {"Alice", "Alice Brown", 0, 50}});
    door_process run(launch());
    ASSERT_TRUE(run.started());

    auto calls = screen_after(run, "", "The NUMBER ONE top caller is ");
    EXPECT_EQ(picture::chars_row(calls, 2), " SysOp: Martin Kowalski     Node: 1");
    EXPECT_EQ(name_line(calls, 1), "1 - Ivy Leader             900");
    EXPECT_EQ(name_line(calls, 3), "3 - Sysop                    1");
    EXPECT_EQ(picture::chars_row(calls, 6), "     TOTAL FOR TOP TEN CALLERS = 951 CALLS");

    auto uploads = screen_after(run, "1", "The NUMBER ONE top uploader is ");
    EXPECT_EQ(name_line(uploads, 1), "1 - Ivy Leader                2");
    EXPECT_EQ(name_line(uploads, 2), "") << "the sysop has uploaded nothing";
    EXPECT_EQ(picture::chars_row(uploads, 6), "     TOTAL FOR TOP TEN UPLOADERS = 2 kb");
    EXPECT_EQ(picture::chars_row(uploads, 21), "    The NUMBER ONE top uploader is Ivy Leader");

    auto downloads = screen_after(run, "2", "TOTAL FOR TOP TEN DOWNLOADERS = 0 kb");
    EXPECT_EQ(name_line(downloads, 1), "") << "nobody has downloaded: no place, not the sysop's 1";
    EXPECT_EQ(picture::chars_row(downloads, 21), "");

    ASSERT_TRUE(run.send(run.pty(), "q"));
    EXPECT_EQ(run.wait_exit(), 0) << run.received(run.pty());
    // Every line but the time left (18, 19) comes back as Synchronet wrote it.
    std::string written = read_file(sbbs.at("node1/DOOR.SYS"));
    std::vector<std::string> expected = door_sys_lines();
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        size_t end = written.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "line " << i + 1 << " of\n" << written;
        if (i != 17 && i != 18) {
            EXPECT_EQ(written.substr(at, end - at), expected[i]) << "line " << i + 1;
        }
        at = end + 1;
    }
    EXPECT_EQ(at, written.size());
}

// A new board: data/ and data/user/ are there, user.tab is not (Synchronet
// writes it at the first sign-up). The door starts and shows empty charts,
// its log says why; the bulletins write their files and say why on
// standard error, with exit status 0.
TEST_F(synchronet_node, a_board_with_no_users_yet_gets_empty_charts) {
    board({});
    fs::remove(sbbs.at("data/user/user.tab"));
    fs::remove(sbbs.at("data/user/name.dat"));
    ASSERT_TRUE(fs::is_empty(sbbs.at("data/user")));
    {
        door_process run(launch());
        ASSERT_TRUE(run.started());
        auto calls = screen_after(run, "", "TOTAL FOR TOP TEN CALLERS = 0 CALLS");
        EXPECT_EQ(picture::chars_row(calls, 2), " SysOp: Martin Kowalski     Node: 1");
        EXPECT_EQ(name_line(calls, 1), "");
        ASSERT_TRUE(run.send(run.pty(), "q"));
        EXPECT_EQ(run.wait_exit(), 0) << run.received(run.pty());
    }
    std::string log = read_file(sbbs.at("data/logs/rankscope.log"));
    EXPECT_NE(log.find("no users file yet"), std::string::npos) << log;
    EXPECT_EQ(log.find("Critical Error"), std::string::npos) << log;

    // The nightly event, as the guide gives it, before anybody signed up.
    fs::create_directories(sbbs.at("text/menu/topten"));
    door_launch nightly;
    nightly.program = "/bin/sh";
    nightly.argv = {"sh", "-c",
                    std::string(door) + " --bulletins " + sbbs.at("text/menu/topten") +
                        " --name \"Midnight Modem\" 2>" + sbbs.at("bulletins.err")};
    nightly.env = environment();
    nightly.cwd = sbbs.at("xtrn/rankscope");
    {
        door_process job(nightly);
        ASSERT_TRUE(job.started());
        EXPECT_EQ(job.wait_exit(), 0) << read_file(sbbs.at("bulletins.err"));
    }
    std::string err = read_file(sbbs.at("bulletins.err"));
    EXPECT_NE(err.find("no users file yet"), std::string::npos) << err;
    EXPECT_NE(err.find("first sign-up"), std::string::npos) << err;
    EXPECT_EQ(err.find("no Synchronet data directory"), std::string::npos) << err;
    std::string calls = read_file(sbbs.at("text/menu/topten/TOPCALL.ASC"));
    EXPECT_NE(calls.find("TOTAL FOR TOP TEN CALLERS = 0 CALLS"), std::string::npos) << calls;
    EXPECT_TRUE(fs::exists(sbbs.at("text/menu/topten/TOPTEN.JSON")));
}

}  // namespace
