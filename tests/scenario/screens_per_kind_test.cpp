// The four TOP TEN screens as an ANSI caller receives them, for every kind
// of user base: one board's users written in each kind's own files, the
// door run through screens 4 (calls, shown first), 1, 2 and 3, and every
// byte sent compared with the kind's recorded screens in
// fixtures/screens/KIND.ans. The users are the same on every board, so the
// screens differ only where a kind reads them differently (which name is
// shown, which users are left out, 16-bit figures).
//
// RANKSCOPE_RECORD_SCREENS=1 writes the fixtures afresh instead of comparing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/rankscope.h"
#include "app/settings.h"
#include "support/board_users.h"
#include "support/door_fixture.h"
#include "support/enigma_base.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/record_bytes.h"
#include "support/synchronet_base.h"
#include "support/talisman_base.h"
#include "support/wwiv_base.h"

namespace {

// One user of the board: the name shown, the other name (RA 1.1x's handle,
// the others' real name), the four figures, and whether the board marks the
// user deleted.
struct person {
    std::string name;
    std::string other;
    uint16_t calls;
    uint16_t upload_k;
    uint16_t download_k;
    uint16_t posts;
    bool deleted = false;
};

// Thirteen users and a deleted one with the largest figures; the sysop, the
// caller and one excluded by the other name among them, and a tie.
const std::vector<person> people = {
    {"Rita Ra", "Rita", 50, 4000, 120, 30},
    {"Sam Sysop", "Boss", 900, 1, 2, 3},
    {"Carol Caller", "Carol", 20, 15000, 900, 7},
    {"Dan Downer", "", 75, 10, 60000, 1},
    {"Ed Writer", "Eddie", 33, 0, 0, 4400},
    {"Fay Guest", "Guest", 400, 400, 400, 400},
    {"Gus Tie", "", 75, 75, 75, 75},
    {"Hal Hundred", "Hal", 100, 100, 100, 100},
    {"Ivy Low", "", 1, 2, 3, 4},
    {"Jon Mid", "Jonny", 60, 6000, 600, 60},
    {"Kim Eleven", "", 11, 1100, 110, 11},
    {"Lee Zero", "", 0, 0, 0, 0},
    {"sam sysop", "", 300, 30, 3, 0},  // the sysop's name in another case: the sysop only where case is not compared
    {"Max Gone", "Maxed", 9999, 9999, 9999, 9999, true},
};

// The users as a kind's writer takes them; a kind with no deleted mark gets
// no deleted user.
std::vector<person> kept(bool has_deleted) {
    std::vector<person> out;
    for (const auto& p : people)
        if (has_deleted || !p.deleted) out.push_back(p);
    return out;
}

// Writes the board under `root` and gives DOOR_USERBASE for it.
using board_writer = std::function<std::string(const std::string& root)>;

std::string write_ra(const std::string& root) {
    std::vector<board::user> users;
    for (const auto& p : kept(false))
        users.push_back({p.name, p.calls, p.upload_k, p.download_k, p.posts, p.other});
    std::filesystem::create_directories(root + "/ra");
    board::write_with_handles(root + "/ra", users);
    return "ra:" + root + "/ra";
}

std::string write_ra2(const std::string& root) {
    std::vector<fixture::ra2::user> users;
    for (const auto& p : people)
        users.push_back({p.name, p.other, p.calls, p.upload_k,
                         p.download_k, p.posts, p.deleted ? fixture::ra2::deleted : uint8_t{0}});
    fixture::ra2::write_board(root + "/ra2", "sys", "msgbase", users);
    return "ra2:" + root + "/ra2/sys";
}

std::string write_synchronet(const std::string& root) {
    std::vector<fixture::synchronet::user> users;
    for (const auto& p : people)
        users.push_back({p.name, p.other, p.deleted ? fixture::synchronet::deleted : 0u, p.calls, p.posts,
                         uint64_t{p.upload_k} * 1024 + 1000, uint64_t{p.download_k} * 1024});
    fixture::synchronet::write_data_dir(root + "/sbbs/data", users);
    return "synchronet:" + root + "/sbbs/data";
}

std::string write_enigma(const std::string& root) {
    std::vector<fixture::enigma::user> users;
    for (const auto& p : people)
        users.push_back({p.name, p.other, p.calls, uint64_t{p.upload_k} * 1024, uint64_t{p.download_k} * 1024 + 1023,
                         p.posts, p.deleted ? fixture::enigma::disabled : fixture::enigma::active});
    fixture::enigma::write_install(root + "/enigma", users);
    return "enigma:" + root + "/enigma";
}

std::string write_mystic(const std::string& root) {
    std::vector<fixture::mystic::user> users;
    for (const auto& p : people)
        users.push_back({p.name, p.other, p.calls, p.upload_k, p.download_k, p.posts,
                         p.deleted ? fixture::mystic::deleted : 0u});
    fixture::mystic::write_board(root + "/mystic", "data", users);
    return "mystic:" + root + "/mystic";
}

std::string write_wwiv(const std::string& root) {
    std::vector<fixture::wwiv::user> users;
    for (const auto& p : people)
        users.push_back({p.name, p.other, p.calls, p.upload_k, p.download_k, p.posts,
                         p.deleted ? fixture::wwiv::deleted : uint8_t{0}});
    fixture::wwiv::write_board(root + "/wwiv", "data", users);
    return "wwiv:" + root + "/wwiv";
}

// Talisman's figures are its calls: one row a call, the first carrying the
// user's bytes and posts.
std::string write_talisman(const std::string& root) {
    std::vector<fixture::talisman::user> users;
    std::vector<fixture::talisman::call> calls;
    for (const auto& p : people) {
        if (p.deleted) continue;  // Talisman removes a deleted user's row
        users.push_back({p.name, p.other});
        for (uint16_t c = 0; c < p.calls; ++c)
            calls.push_back({p.name, c == 0 ? int64_t{p.upload_k} * 1024 : 0,
                             c == 0 ? int64_t{p.download_k} * 1024 : 0, c == 0 ? p.posts : 0});
    }
    fixture::talisman::write_install(root + "/talisman", users, calls);
    return "talisman:" + root + "/talisman";
}

std::string write_maximus(const std::string& root) {
    std::vector<fixture::maximus::user> users;
    for (const auto& p : people)
        users.push_back({p.name, p.other, p.calls, p.upload_k,
                         p.download_k, p.posts, p.deleted ? fixture::maximus::deleted : uint16_t{0}});
    fixture::write_file(root + "/max/USER.BBS", fixture::maximus::user_bbs(users));
    return "maximus:" + root + "/max";
}

struct kind_case {
    const char* kind;
    board_writer write;
};

const kind_case kinds[] = {
    {"ra", write_ra},         {"ra2", write_ra2},       {"synchronet", write_synchronet},
    {"enigma", write_enigma}, {"mystic", write_mystic}, {"wwiv", write_wwiv},
    {"talisman", write_talisman}, {"maximus", write_maximus},
};

class screens_per_kind : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        for (const char* name : {"DOOR_USERBASE", "SBBSDATA", "DOOR_SYSOP", "RANKSCOPE_INI"}) ::unsetenv(name);
        ::setenv("DOOR_EXCLUDE", "guest", 1);
        settings::reset();
    }
    void TearDown() override {
        ::unsetenv("DOOR_USERBASE");
        ::unsetenv("DOOR_EXCLUDE");
        settings::reset();
        door_fixture::TearDown();
    }

    // Every byte the caller receives from the door's start to its quitting.
    std::string screens_of(const std::string& userbase) {
        od_reset_runtime();
        ::setenv("DOOR_USERBASE", userbase.c_str(), 1);
        line.sent.clear();
        start_session(19200);
        od_control.caller_ansi = 1;
        std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "Sam Sysop");
        std::snprintf(od_control.user_name, sizeof od_control.user_name, "Carol Caller");
        line.feed("123q");
        std::string first = dir();
        std::vector<char*> argv = {const_cast<char*>("rankscope"), first.data(), const_cast<char*>("-"),
                                   const_cast<char*>("1"), nullptr};
        EXPECT_EQ(run([&] { rankscope_main(4, argv.data()); }), 0);
        return line.sent;
    }
};

TEST_F(screens_per_kind, every_kind_sends_its_recorded_screens) {
    const bool record = std::getenv("RANKSCOPE_RECORD_SCREENS") != nullptr;
    for (const kind_case& k : kinds) {
        SCOPED_TRACE(k.kind);
        std::string sent = screens_of(k.write(dir()));
        ASSERT_NE(sent.find("TOP TEN"), std::string::npos);
        const std::string fixture = std::string("fixtures/screens/") + k.kind + ".ans";
        if (record) {
            std::ofstream out(fixture, std::ios::binary);
            out << sent;
            ASSERT_TRUE(out.good()) << "cannot write " << fixture;
            continue;
        }
        std::ifstream in(fixture, std::ios::binary);
        ASSERT_TRUE(in) << "no " << fixture;
        std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(sent.size(), want.size());
        for (size_t i = 0; i < sent.size(); ++i)
            ASSERT_EQ(sent[i], want[i]) << "first difference at byte " << i << ": ..."
                                        << sent.substr(i < 40 ? 0 : i - 40, 80);
    }
}

}  // namespace
