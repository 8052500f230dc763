// A fixture for the drop-file tests: the board directory is the drop-file
// directory, files are written the way a board writes them (lines with CR LF
// or LF), and the sysop's start-up messages and the board's files can be read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "door_fixture.h"
#include "text_lines.h"

class drop_fixture : public door_fixture {
protected:
    void SetUp() override {
        door_fixture::SetUp();
        runtime::copy_field(od_control.info_path, dir().c_str());
        od_control.od_rbbs_node = 1;
    }

    // Reading may end the process: the exit code then.
    std::optional<int> read() { return run(runtime::read_drop_files); }

    // The start-up messages put on the sysop's side, one after the other.
    std::string messages() const {
        std::string out;
        for (const auto& line : host.lines) out += line;
        return out;
    }

    // The names in the board directory.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir())) out.insert(entry.path().filename());
        return out;
    }

    // No drop file in the board directory (node 1): the names looked for, in their order.
    std::string missing() const {
        return "Critical Error [RANKSCOPE]: Door caller information file missing: no DORINFO1.DEF, CHAIN.TXT, "
               "SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS or DOOR32.SYS in " + dir() + "\n";
    }
    // `name` in the board directory ends after line `after` of the `needed` its format (`format`) has.
    std::string invalid(const std::string& name, size_t after, const std::string& format, size_t needed) const {
        return "Critical Error [RANKSCOPE]: Invalid door caller information file: " + dir() + "/" + name +
               (after == 0 ? std::string(" is empty") : " ends after line " + std::to_string(after)) + "; a " +
               format + " needs " + std::to_string(needed) + " lines\n";
    }
    // Says the file in the board directory was last written at `when`
    // (seconds since 1970): which of several files a board wrote last.
    void set_written(const std::string& name, int64_t when) const {
        struct timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0) << name;
    }
    // A time for set_written; later files at later seconds.
    static constexpr int64_t some_day = 1'800'000'000;
};
