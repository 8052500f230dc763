// DOS files on Linux: path resolution (case, drives, missing parts), binary
// files by offset without creating or truncating, DOS text reading, and
// atomic replacement that keeps the old file when writing fails.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/fakes.h"
#include "platform/dos_file.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
namespace dos = platform::dos;
using platform::dos::binary_file;

namespace {

class dos_file : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/rankscope-dos-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        platform::install({});
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    // The same place as a DOS path: backslashes after the temp directory.
    std::string dos(const std::string& name) const {
        std::string p = dir_ + "\\" + name;
        for (size_t i = dir_.size(); i < p.size(); ++i)
            if (p[i] == '/') p[i] = '\\';
        return p;
    }
    void put(const std::string& name, const std::string& bytes) const {
        fs::create_directories(fs::path(at(name)).parent_path());
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }

    std::string dir_;
};

TEST_F(dos_file, resolve_matches_each_component_ignoring_case) {
    put("users.bbs", "u");
    put("ra/msg/usersxi.bbs", "x");
    put("CONFIG.RA", "upper");
    put("config.ra", "lower");
    struct {
        std::string given, expected;
    } cases[] = {
        {dos("USERS.BBS"), at("users.bbs")},
        {dos("users.bbs"), at("users.bbs")},
        {dos("Users.Bbs"), at("users.bbs")},
        {dos("RA\\MSG\\USERSXI.BBS"), at("ra/msg/usersxi.bbs")},
        {dos("RA\\MSG\\"), at("ra/msg/")},
        // An exact match wins over another spelling; several others: the smallest.
        {dos("config.ra"), at("config.ra")},
        {dos("CONFIG.RA"), at("CONFIG.RA")},
        {dos("Config.Ra"), at("CONFIG.RA")},
        // What matches nothing keeps the spelling given, from there on.
        {dos("DORINFO1.DEF"), at("DORINFO1.DEF")},
        {dos("RA\\NOSUCH\\USERS.BBS"), at("ra/NOSUCH/USERS.BBS")},
        {dos("NOSUCH\\RA\\MSG"), at("NOSUCH/RA/MSG")},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::dos::resolve(c.given), c.expected) << c.given;
}

TEST_F(dos_file, resolve_maps_drive_letters_through_the_environment) {
    put("ra/msg/users.bbs", "u");
    fake::host host;
    host.env["DOOR_DRIVE_C"] = dir_ + "/";
    platform::services s;
    s.sys = &host;
    platform::install(s);
    EXPECT_EQ(platform::dos::resolve("C:\\RA\\MSG\\"), at("ra/msg/"));
    EXPECT_EQ(platform::dos::resolve("c:\\ra\\MSG\\USERS.BBS"), at("ra/msg/users.bbs"));
    EXPECT_EQ(platform::dos::resolve("C:RA\\MSG"), at("ra/msg"));
    EXPECT_EQ(platform::dos::resolve("C:"), dir_);
    // No mapping: the drive is dropped.
    EXPECT_EQ(platform::dos::resolve("D:" + dos("RA\\MSG\\USERS.BBS")), at("ra/msg/users.bbs"));
}

TEST_F(dos_file, resolve_relative_paths_from_the_current_directory) {
    put("Board/USERS.BBS", "u");
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    std::string board = platform::dos::resolve("board\\users.bbs");
    std::string bare = platform::dos::resolve("CONFIG.RA");
    std::string dotted = platform::dos::resolve(".\\BOARD\\USERS.BBS");
    fs::current_path(before);
    EXPECT_EQ(board, "Board/USERS.BBS");
    EXPECT_EQ(bare, "CONFIG.RA");
    EXPECT_EQ(dotted, "./Board/USERS.BBS");
}

TEST_F(dos_file, binary_file_opens_existing_files_only) {
    binary_file f;
    for (dos::access mode : {dos::access::read_only, dos::access::read_write, dos::access::write_existing})
        EXPECT_FALSE(f.open(dos("USERS.BBS"), mode));
    EXPECT_TRUE(entries().empty()) << "an open must never create the file";
    fs::create_directory(at("DIR"));
    EXPECT_FALSE(f.open(dos("DIR"), dos::access::read_only));
    EXPECT_FALSE(f.is_open());
}

TEST_F(dos_file, binary_file_reads_and_writes_in_place) {
    put("users.bbs", "0123456789");
    binary_file f;
    ASSERT_TRUE(f.open(dos("USERS.BBS"), dos::access::write_existing));
    EXPECT_EQ(f.write_at(2, "ab", 2), 2u);
    EXPECT_EQ(f.length(), 10);
    f.close();
    EXPECT_EQ(get("users.bbs"), "01ab456789") << "neither truncated nor moved";

    ASSERT_TRUE(f.open(dos("USERS.BBS"), dos::access::read_write));
    char buf[8] = {};
    EXPECT_EQ(f.read_at(7, buf, sizeof buf), 3u) << "short at end of file";
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(f.write_at(10, "XY", 2), 2u);
    EXPECT_EQ(f.length(), 12);

    binary_file reader;
    ASSERT_TRUE(reader.open(dos("users.bbs"), dos::access::read_only));
    EXPECT_EQ(reader.write_at(0, "Z", 1), 0u);
    EXPECT_EQ(reader.read_at(10, buf, 2), 2u) << "a second open sees the first one's writes";
    EXPECT_EQ(std::string(buf, 2), "XY");

    binary_file moved(std::move(reader));
    EXPECT_FALSE(reader.is_open());
    EXPECT_TRUE(moved.is_open());
    EXPECT_EQ(moved.read_at(0, buf, 1), 1u);
}

TEST_F(dos_file, read_text_drops_cr_and_stops_at_ctrl_z) {
    put("dorinfo1.def", "BBS\r\nSYSOP\r\n\r\nlast\x1AJUNK\r\n");
    EXPECT_EQ(platform::dos::read_text(dos("DORINFO1.DEF")), "BBS\nSYSOP\n\nlast");
    put("door.sys", "no line end");
    EXPECT_EQ(platform::dos::read_text(dos("DOOR.SYS")), "no line end");
    EXPECT_EQ(platform::dos::read_text(dos("CHAIN.TXT")), std::nullopt);
}

TEST_F(dos_file, write_text_replaces_under_the_name_found) {
    put("door.sys", "old\r\n");
    chmod(at("door.sys").c_str(), 0640);
    ASSERT_TRUE(platform::dos::write_text(dos("DOOR.SYS"), "COM1:\n38400\n"));
    EXPECT_EQ(get("door.sys"), "COM1:\r\n38400\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"door.sys"}) << "no second spelling, no temp file";
    struct stat st;
    ASSERT_EQ(stat(at("door.sys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_TRUE(platform::dos::write_text(dos("DORINFO1.DEF"), "A\nB"));
    EXPECT_EQ(get("DORINFO1.DEF"), "A\r\nB") << "a new file gets the name as spelled";
}

TEST_F(dos_file, write_text_keeps_the_old_file_when_the_disk_fills) {
    put("dorinfo1.def", "THE OLD FILE\r\n");
    // A file size limit fails writes for root too, as a full disk would.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = platform::dos::write_text(dos("DORINFO1.DEF"), std::string(200, 'x') + "\n");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(get("dorinfo1.def"), "THE OLD FILE\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"dorinfo1.def"}) << "the temp file is removed";
}

TEST_F(dos_file, write_text_fails_cleanly_where_it_cannot_write) {
    EXPECT_FALSE(platform::dos::write_text(dos("NOSUCH\\DORINFO1.DEF"), "x\n"));
    fs::create_directory(at("DOOR.SYS"));
    EXPECT_FALSE(platform::dos::write_text(dos("door.sys"), "x\n")) << "a directory is never replaced";
    EXPECT_EQ(entries(), std::set<std::string>{"DOOR.SYS"});
}

TEST_F(dos_file, write_text_keeps_the_old_file_in_a_read_only_directory) {
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    put("dorinfo1.def", "OLD\r\n");
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(platform::dos::write_text(dos("DORINFO1.DEF"), "new\n"));
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(get("dorinfo1.def"), "OLD\r\n");
}

}  // namespace
