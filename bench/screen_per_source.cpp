// Time per ranking screen on each kind of user base at 32,767 users, as a
// ratio to one sequential read of the same files (warm cache both ways): the
// calls screen read, ranked and drawn for an ANSI caller on a socket line.
// The SQLite bases are kept open between screens and read again only after
// a commit, so they are timed twice: nothing written since the last screen,
// and a commit (one row changed, untimed) before every screen.
// Usage: bench_screen_per_source [USERS [KIND...]] (default 32767 users,
// every kind).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/rankscope.h"
#include "app/userbase.h"
#include "bench_session.h"
#include "boards/user_source.h"
#include "platform/linux/line.h"
#include "support/board_users.h"
#include "support/enigma_base.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/sqlite_file.h"
#include "support/ra2_base.h"
#include "support/record_bytes.h"
#include "support/synchronet_base.h"
#include "support/talisman_base.h"
#include "support/wwiv_base.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

std::string name_of(int i) { return "User Number " + std::to_string(i); }
uint32_t figure_of(int i, int salt) { return static_cast<uint32_t>((i * 7919 + salt * 104729) % 5000); }

double seconds_of(const std::function<void()>& body, int rounds, const std::function<void()>& before = {}) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        if (before) before();
        auto start = clock_type::now();
        body();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
    }
    return best;
}

// One sequential read of every file, in 1 MB blocks.
void read_files(const std::vector<std::string>& files) {
    static std::vector<char> buffer(1 << 20);
    for (const auto& f : files) {
        int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

struct source {
    const char* kind;
    std::function<std::string(const std::string& root, int users)> write;  // the PATH to give
    // SQL that changes one row as the board would, on the located file it names (0 first); none: no second timing.
    size_t commit_file = 0;
    const char* commit = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 32767;
    char pattern[] = "/tmp/rankscope-bench-XXXXXX";
    std::string root = mkdtemp(pattern);

    static bench_session session;
    int caller = start_socket_session(session);
    if (caller < 0) return 1;
    od_control.caller_ansi = 1;
    std::snprintf(od_control.sysop_name, sizeof od_control.sysop_name, "User Number 1");
    std::snprintf(od_control.user_name, sizeof od_control.user_name, "User Number 2");
    auto drain = [&] {
        char buffer[65536];
        while (recv(caller, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    };

    const source sources[] = {
        {"ra",
         [](const std::string& dir, int n) {
             std::vector<board::user> users;
             for (int i = 0; i < n; ++i)
                 users.push_back({name_of(i), static_cast<uint16_t>(figure_of(i, 1)), static_cast<uint16_t>(figure_of(i, 2)),
                                  static_cast<uint16_t>(figure_of(i, 3)), static_cast<uint16_t>(figure_of(i, 4))});
             fixture::write_file(fs::path(dir) / "USERS.BBS", board::users_bbs(users));
             return dir;
         }},
        {"ra2",
         [](const std::string& dir, int n) {
             std::vector<fixture::ra2::user> users;
             for (int i = 0; i < n; ++i)
                 users.push_back({name_of(i), "", figure_of(i, 1), figure_of(i, 2), figure_of(i, 3),
                                  static_cast<uint16_t>(figure_of(i, 4))});
             fixture::ra2::write_board(dir, "sys", "msgbase", users);
             return dir + "/sys";
         }},
        {"synchronet",
         [](const std::string& dir, int n) {
             std::vector<fixture::synchronet::user> users;
             for (int i = 0; i < n; ++i)
                 users.push_back({name_of(i), "", 0, figure_of(i, 1), figure_of(i, 4), uint64_t{figure_of(i, 2)} << 10,
                                  uint64_t{figure_of(i, 3)} << 10});
             fixture::synchronet::write_data_dir(dir, users);
             return dir;
         }},
        {"enigma",
         [](const std::string& dir, int n) {
             std::vector<fixture::enigma::user> users;
             for (int i = 0; i < n; ++i)
                 users.push_back({name_of(i), "", figure_of(i, 1), uint64_t{figure_of(i, 2)} << 10,
                                  uint64_t{figure_of(i, 3)} << 10, figure_of(i, 4)});
             fixture::enigma::write_install(dir, users);
             return dir;
         },
         0, "UPDATE user_property SET prop_value = prop_value + 1 WHERE user_id = 1 AND prop_name = 'login_count'"},
        {"mystic",
         [](const std::string& dir, int n) {
             std::vector<fixture::mystic::user> users;
             for (int i = 0; i < n; ++i)
                 users.push_back({name_of(i), "", figure_of(i, 1), figure_of(i, 2), figure_of(i, 3), figure_of(i, 4)});
             fixture::mystic::write_board(dir, "data", users);
             return dir;
         }},
        {"wwiv",
         [](const std::string& dir, int n) {
             std::vector<fixture::wwiv::user> users;
             for (int i = 0; i < n; ++i)
                 users.push_back({name_of(i), "", static_cast<uint16_t>(figure_of(i, 1)), figure_of(i, 2),
                                  figure_of(i, 3), static_cast<uint16_t>(figure_of(i, 4))});
             fixture::wwiv::write_board(dir, "data", users);
             return dir;
         }},
        {"talisman",
         [](const std::string& dir, int n) {
             std::vector<fixture::talisman::user> users;
             std::vector<fixture::talisman::call> calls;
             for (int i = 0; i < n; ++i) {
                 users.push_back({name_of(i)});
                 for (uint32_t c = 0; c < 1 + figure_of(i, 1) % 3; ++c)
                     calls.push_back({name_of(i), figure_of(i, 2) * 1024, figure_of(i, 3) * 1024, figure_of(i, 4) % 9});
             }
             fixture::talisman::write_install(dir, users, calls);
             return dir;
         },
         1, "UPDATE calllog SET msgpost = msgpost + 1 WHERE id = 1"},
        {"maximus",
         [](const std::string& dir, int n) {
             std::vector<fixture::maximus::user> users;
             for (int i = 0; i < n; ++i)
                 users.push_back({name_of(i), "", static_cast<uint16_t>(figure_of(i, 1)), figure_of(i, 2),
                                  figure_of(i, 3), figure_of(i, 4)});
             fixture::write_file(fs::path(dir) / "USER.BBS", fixture::maximus::user_bbs(users));
             return dir;
         }},
    };

    std::printf("%-11s %8s %12s %12s %7s %14s %7s\n", "source", "users", "read (ms)", "screen (ms)", "ratio",
                "after a commit", "ratio");
    auto wanted = [&](const char* kind) {
        if (argc <= 2) return true;
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == kind) return true;
        return false;
    };
    for (const auto& s : sources) {
        if (!wanted(s.kind)) continue;
        std::string dir = root + "/" + s.kind;
        std::string path = s.write(dir, count);
        std::vector<std::string> files;
        std::string committed;  // the file a commit goes to
        std::string error;
        if (std::string(s.kind) == "ra") {
            ::unsetenv("DOOR_USERBASE");
            std::snprintf(msg_path, sizeof msg_path, "%s", path.c_str());
            msg_path_fits = path.size() < sizeof msg_path;
            files.push_back(path + "/USERS.BBS");
        } else {
            boards::base_location where;
            if (!boards::locate(s.kind, path, where, error)) {
                std::printf("%-11s not located: %s\n", s.kind, error.c_str());
                continue;
            }
            files = where.files;
            if (s.commit != nullptr && s.commit_file < files.size()) committed = files[s.commit_file];
            for (const auto& f : where.files)
                if (fs::exists(f + "-wal")) files.push_back(f + "-wal");
            ::setenv("DOOR_USERBASE", (std::string(s.kind) + ":" + path).c_str(), 1);
        }
        if (!userbase::choose(error)) {
            std::printf("%-11s %s\n", s.kind, error.c_str());
            continue;
        }
        double read = seconds_of([&] { read_files(files); }, 5);
        double screen = seconds_of(
            [&] {
                callers();
                drain();
            },
            5);
        std::printf("%-11s %8d %12.2f %12.2f %7.1f", s.kind, count, read * 1000, screen * 1000, screen / read);
        if (!committed.empty()) {
            double after = seconds_of(
                [&] {
                    callers();
                    drain();
                },
                5, [&] { fixture::run_sql(committed, s.commit); });
            std::printf(" %14.2f %7.1f", after * 1000, after / read);
        }
        std::printf("\n");
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    finish_bench_session(session);
    return 0;
}
