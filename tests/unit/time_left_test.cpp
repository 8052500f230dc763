// The minutes left that go back to the board: for every drop file, with and
// without EXITINFO.BBS, after sessions of a few seconds, 15 s, just under
// and over a minute and several minutes on the fake clock. Never more than
// the session started with less the whole minutes it used; a partial minute
// is not charged. The start is the fewer minutes of the board's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/drop_fixture.h"

namespace {

// A board's file with its minutes left at `minutes`, and where to read them back.
struct board_file {
    const char* what;
    const char* name;
    std::string (*bytes)(int minutes);
    int line;         // 0-based line of the minutes (or seconds) in the file
    int per_minute;   // 60 where the line holds seconds
    bool with_exitinfo = false;  // the minutes come back in EXITINFO.BBS
};

std::vector<std::string> filled(size_t count) { return std::vector<std::string>(count, "0"); }

// As Synchronet writes it for a native program: LF lines, a thirteenth line.
std::string dorinfo(int minutes) {
    return lines({"SYNCHRONET BBS", "MARTIN", "KOWALSKI", "COM1", "38400 BAUD,N,8,1", "0", "ALICE", "BROWN",
                  "DECATUR, IL", "1", "50", std::to_string(minutes), "ALICE"},
                 "\n");
}
std::string chain_txt(int minutes) {
    auto l = filled(30);
    l[1] = l[2] = "ALICE BROWN";
    l[15] = std::to_string(minutes * 60 + 50) + ".000000";  // seconds: 50 s of a minute more
    l[19] = "38400";
    l[20] = "1";
    return lines(l, "\n");
}
std::string sfdoors_dat(int minutes) {
    auto l = filled(32);
    l[1] = "ALICE BROWN";
    l[4] = "38400";
    l[5] = "1";
    l[6] = std::to_string(minutes);
    return lines(l);
}
std::string door_sys_long(int minutes) {
    auto l = filled(52);
    l[0] = "COM1:";
    l[1] = l[4] = "38400";
    l[3] = "1";
    l[9] = "ALICE BROWN";
    l[17] = std::to_string(minutes * 60 + 50);  // seconds
    l[18] = std::to_string(minutes);
    l[19] = "GR";
    return lines(l, "\n");
}
std::string door_sys_short(int minutes) { return lines({"ALICE BROWN", "1", "38400", std::to_string(minutes), "G"}); }
std::string door32_sys(int minutes) {
    return lines({"0", "-1", "0", "BBS", "1", "ALICE BROWN", "ALICE", "50", std::to_string(minutes), "1", "1"}, "\n");
}
std::string callinfo_bbs(int minutes) {
    auto l = filled(31);
    l[0] = "ALICE BROWN";
    l[4] = std::to_string(minutes);
    l[28] = "COM1";
    l[30] = "38400";
    return lines(l);
}

const board_file formats[] = {
    {"DORINFO1.DEF", "DORINFO1.DEF", dorinfo, 11, 1},
    {"DORINFO1.DEF and EXITINFO.BBS", "DORINFO1.DEF", dorinfo, 11, 1, true},
    {"CHAIN.TXT", "CHAIN.TXT", chain_txt, 15, 60},
    {"SFDOORS.DAT", "SFDOORS.DAT", sfdoors_dat, 6, 1},
    {"DOOR.SYS, long form", "DOOR.SYS", door_sys_long, 18, 1},
    {"DOOR.SYS, long form, its seconds", "DOOR.SYS", door_sys_long, 17, 60},
    {"DOOR.SYS, short form", "DOOR.SYS", door_sys_short, 3, 1},
    {"DOOR32.SYS and EXITINFO.BBS", "DOOR32.SYS", door32_sys, -1, 1, true},
    {"CALLINFO.BBS and EXITINFO.BBS", "CALLINFO.BBS", callinfo_bbs, -1, 1, true},
};

class time_left : public drop_fixture {
protected:
    // EXITINFO.BBS of a size no board's record has (as found beside
    // Synchronet's DORINFO1.DEF), giving one minute more than the text file.
    void write_exitinfo(int minutes) {
        std::string record(903, '\0');
        record.replace(241, 12, "\x0B" "Alice Brown");
        record[435] = static_cast<char>(minutes & 0xFF);
        record[436] = static_cast<char>(minutes >> 8);
        write_file("EXITINFO.BBS", record);
    }

    int exitinfo_minutes() {
        std::string record = *read_file("EXITINFO.BBS");
        return static_cast<int16_t>(static_cast<uint8_t>(record[435]) | static_cast<uint8_t>(record[436]) << 8);
    }

    // The session: started, kept busy for `seconds` on the clock with a
    // kernel turn every half second, and ended by the caller.
    void session_of(double seconds) {
        ASSERT_EQ(run(od_init), std::nullopt) << messages();
        od_control.od_inactivity = 1800;  // the caller is not asleep
        auto ticks = static_cast<uint32_t>(seconds * 1193182.0 / 65536.0);
        for (uint32_t passed = 0; passed < ticks;) {
            uint32_t step = std::min<uint32_t>(9, ticks - passed);
            clock.advance(step);
            passed += step;
            ASSERT_EQ(run(od_kernal), std::nullopt);
        }
        ASSERT_EQ(run([] { od_exit(0, FALSE); }), 0);
    }

    int minutes_written(const board_file& f) {
        if (f.line < 0) return exitinfo_minutes();
        std::string text = *read_file(f.name);
        std::vector<std::string> split;
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            split.push_back(text.substr(at, end - at));
        return std::atoi(split.at(static_cast<size_t>(f.line)).c_str()) / f.per_minute;
    }
};

TEST_F(time_left, never_more_than_the_start_less_the_minutes_used) {
    struct length {
        double seconds;
        int charged;  // whole minutes the kernel charges
    };
    const length lengths[] = {{3, 0}, {15, 0}, {59.5, 0}, {61, 1}, {5 * 60 + 30, 5}};
    constexpr int start = 239;
    for (const board_file& f : formats) {
        for (const length& l : lengths) {
            SCOPED_TRACE(std::string(f.what) + " after " + std::to_string(l.seconds) + " s");
            od_reset_runtime();
            std::filesystem::remove_all(dir());
            std::filesystem::create_directory(dir());
            runtime::copy_field(od_control.info_path, dir().c_str());
            od_control.od_rbbs_node = 1;
            write_file(f.name, f.bytes(start));
            if (f.with_exitinfo) write_exitinfo(start + 1);
            session_of(l.seconds);
            EXPECT_EQ(minutes_written(f), start - l.charged);
            if (f.with_exitinfo) {
                EXPECT_EQ(exitinfo_minutes(), start - l.charged);
            } else if (l.charged == 0) {
                EXPECT_EQ(read_file(f.name), f.bytes(start)) << "as it came";
            }
        }
    }
}

// An EXITINFO.BBS written well before the text file is an earlier session's:
// its caller and minutes are not taken, and it is not written back.
TEST_F(time_left, exitinfo_left_by_an_earlier_session_is_passed_over) {
    write_file("DORINFO1.DEF", dorinfo(239));
    write_exitinfo(500);
    const std::string old_record = *read_file("EXITINFO.BBS");
    set_written("EXITINFO.BBS", some_day - 3600);
    set_written("DORINFO1.DEF", some_day);
    session_of(15);
    EXPECT_EQ(od_control.od_info_type, INFO_DORINFO);
    EXPECT_EQ(read_file("EXITINFO.BBS"), old_record);
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo(239));

    // Written with the text file (within a few seconds): taken.
    od_reset_runtime();
    runtime::copy_field(od_control.info_path, dir().c_str());
    od_control.od_rbbs_node = 1;
    set_written("EXITINFO.BBS", some_day - 5);
    set_written("DORINFO1.DEF", some_day);
    session_of(15);
    EXPECT_EQ(od_control.od_info_type, INFO_EXITINFO);
    EXPECT_EQ(exitinfo_minutes(), 239);
}

}  // namespace
