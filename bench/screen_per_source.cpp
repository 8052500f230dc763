// Time per ranking screen on each kind of user base at 32,767 users, as a
// ratio to the floor of that kind measured in the same run (warm cache both
// ways): the calls screen read, ranked and drawn for an ANSI caller on a
// socket line. The floor is one sequential read of the same files, and more
// where the files need more to give what a ranking needs: RA 1.1x's read
// with a sum of the calls of every record; Synchronet's user.tab parsed in
// plain C for the columns the ranking reads (names, flags, four figures);
// ENiGMA's best single query of what the ranking needs (of a pivot in SQL
// and a plain select of the figures' property rows, the faster); Talisman's
// users and calls read plainly. The
// SQLite bases are kept open between screens and read again only after a
// commit, so they are timed twice: nothing written since the last screen
// (against the read), and a commit (one row changed, untimed) before every
// screen and every query.
// Usage: bench_screen_per_source [USERS [KIND...]] (default 32767 users,
// every kind).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "app/rankscope.h"
#include "app/state.h"
#include "app/userbase.h"
#include "bench_bases.h"
#include "bench_session.h"
#include "boards/user_source.h"
#include "platform/linux/line.h"
#include "support/sqlite_file.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;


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

// A sum that the compiler must compute.
volatile uint64_t sink;

// USERS.BBS read and the calls of every 158-byte record summed.
void read_and_sum_ra(const std::vector<std::string>& files) {
    static std::vector<unsigned char> buffer(158 * 6636);  // whole records, about 1 MB
    uint64_t sum = 0;
    int fd = ::open(files.front().c_str(), O_RDONLY);
    if (fd < 0) return;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        for (ssize_t at = 0; at + 158 <= n; at += 158) sum += buffer[at + 134] | (buffer[at + 135] << 8);
    ::close(fd);
    sink = sum;
}

// Synchronet's user.tab: one line a user, fields between tabs; the names
// (1, 2) copied out, the flags (16, hex) and four figures (32 logons, 37
// posts, 42 and 44 bytes up and down) converted, as plainly as C does it.
void parse_synchronet_tab(const std::vector<std::string>& files) {
    std::string tab;
    for (const auto& f : files)
        if (f.size() >= 8 && f.compare(f.size() - 8, 8, "user.tab") == 0) tab = f;
    int fd = ::open(tab.c_str(), O_RDONLY);
    if (fd < 0) return;
    static std::vector<char> buffer(1 << 20);
    std::string carry;
    uint64_t sum = 0;
    char alias[64], name[64];
    auto parse_line = [&](const char* p, const char* end) {
        int field = 0;
        const char* start = p;
        for (; p <= end; ++p) {
            if (p != end && *p != '\t') continue;
            size_t length = static_cast<size_t>(p - start);
            switch (field) {
            case 1: std::memcpy(alias, start, std::min(length, sizeof alias - 1)); alias[std::min(length, sizeof alias - 1)] = 0; break;
            case 2: std::memcpy(name, start, std::min(length, sizeof name - 1)); name[std::min(length, sizeof name - 1)] = 0; break;
            case 16: sum += std::strtoul(start, nullptr, 16); break;
            case 32: case 37: case 42: case 44: sum += std::strtoull(start, nullptr, 10); break;
            }
            if (++field > 44) break;
            start = p + 1;
        }
        sum += static_cast<unsigned char>(alias[0]) + static_cast<unsigned char>(name[0]);
    };
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
        const char* p = buffer.data();
        const char* end = p + n;
        if (!carry.empty()) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (nl == nullptr) {
                carry.append(p, end);
                continue;
            }
            carry.append(p, nl);
            parse_line(carry.data(), carry.data() + carry.size());
            carry.clear();
            p = nl + 1;
        }
        for (;;) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (nl == nullptr) break;
            parse_line(p, nl);
            p = nl + 1;
        }
        carry.assign(p, end);
    }
    ::close(fd);
    sink = sum;
}

// ENiGMA: the best single query giving the ranking its columns, on a
// connection kept open as the door keeps its own.
void query_enigma(const std::vector<std::string>& files) {
    static sqlite3* db = nullptr;
    if (db == nullptr && sqlite3_open_v2(files.front().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    const char* queries[] = {
        "SELECT u.id, u.user_name,"
        " MAX(CASE WHEN p.prop_name = 'real_name' THEN p.prop_value END),"
        " MAX(CASE WHEN p.prop_name = 'login_count' THEN p.prop_value END),"
        " MAX(CASE WHEN p.prop_name = 'ul_total_bytes' THEN p.prop_value END),"
        " MAX(CASE WHEN p.prop_name = 'dl_total_bytes' THEN p.prop_value END),"
        " MAX(CASE WHEN p.prop_name = 'post_count' THEN p.prop_value END),"
        " MAX(CASE WHEN p.prop_name = 'account_status' THEN p.prop_value END)"
        " FROM user u LEFT JOIN user_property p ON p.user_id = u.id GROUP BY u.id",
        // The figures' and status rows in the table's order: what the reader
        // scans to find each figure's best, before it reads those few users.
        "SELECT user_id, prop_name, prop_value FROM user_property WHERE prop_name IN"
        " ('login_count', 'ul_total_bytes', 'dl_total_bytes', 'post_count', 'account_status')",
    };
    static int best = -1;  // chosen at the first call, by time
    auto run = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return;
        uint64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c) sum += static_cast<uint64_t>(sqlite3_column_bytes(st, c));
        sqlite3_finalize(st);
        sink = sum;
    };
    if (best < 0) {
        double fastest = 1e9;
        for (int q = 0; q < 2; ++q) {
            auto start = clock_type::now();
            run(queries[q]);
            double took = std::chrono::duration<double>(clock_type::now() - start).count();
            if (took < fastest) {
                fastest = took;
                best = q;
            }
        }
    }
    run(queries[best]);
}

// Talisman: its users and every call, read plainly, on connections kept
// open as the door keeps its own.
void query_talisman(const std::vector<std::string>& files) {
    static sqlite3* users = nullptr;
    static sqlite3* calls = nullptr;
    if (users == nullptr && sqlite3_open_v2(files[0].c_str(), &users, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    if (calls == nullptr && sqlite3_open_v2(files[1].c_str(), &calls, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    uint64_t sum = 0;
    for (auto [db, sql] : {std::pair{users, "SELECT id, username FROM users ORDER BY id"},
                           std::pair{calls, "SELECT username, upload, download, msgpost FROM calllog"}}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c) sum += static_cast<uint64_t>(sqlite3_column_bytes(st, c));
        sqlite3_finalize(st);
    }
    sink = sum;
}

// The floor beyond a plain read of the files, where a kind has one.
using floor_function = void (*)(const std::vector<std::string>& files);
floor_function floor_of(const std::string& kind) {
    if (kind == "ra") return read_and_sum_ra;
    if (kind == "synchronet") return parse_synchronet_tab;
    if (kind == "enigma") return query_enigma;
    if (kind == "talisman") return query_talisman;
    return nullptr;
}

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

    std::printf("%-11s %8s %10s %10s %12s %7s | %-16s %10s %12s %7s\n", "source", "users", "read (ms)", "floor (ms)",
                "screen (ms)", "ratio", "after a commit:", "floor (ms)", "screen (ms)", "ratio");
    auto wanted = [&](const char* kind) {
        if (argc <= 2) return true;
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == kind) return true;
        return false;
    };
    for (const auto& s : bench_bases::base_kinds()) {
        if (!wanted(s.kind)) continue;
        floor_function floor_fn = floor_of(s.kind);
        std::string dir = root + "/" + s.kind;
        std::string path = s.write(dir, count);
        std::vector<std::string> files;
        std::string committed;  // the file a commit goes to
        std::string error;
        if (std::string(s.kind) == "ra") {
            ::unsetenv("DOOR_USERBASE");
            app.msg_path = path;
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
        // A SQLite base unchanged since the last screen is not read again: its
        // floor is the read alone then, its query's the floor after a commit.
        bool query_floor = floor_fn != nullptr && s.commit == nullptr;
        double floor = query_floor ? seconds_of([&] { floor_fn(files); }, 5) : read;
        double screen = seconds_of(
            [&] {
                callers();
                drain();
            },
            5);
        std::printf("%-11s %8d %10.2f %10.2f %12.2f %7.2f", s.kind, count, read * 1000, floor * 1000, screen * 1000,
                    screen / floor);
        if (!committed.empty()) {
            auto commit = [&] { fixture::run_sql(committed, s.commit); };
            double after_floor = floor_fn != nullptr ? seconds_of([&] { floor_fn(files); }, 5, commit) : read;
            double after = seconds_of(
                [&] {
                    callers();
                    drain();
                },
                5, commit);
            std::printf(" | %-16s %10.2f %12.2f %7.2f", "", after_floor * 1000, after * 1000, after / after_floor);
        }
        std::printf("\n");
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    finish_bench_session(session);
    return 0;
}
