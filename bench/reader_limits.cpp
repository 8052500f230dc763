// The user bases at the machine's limit: for each kind of base at 32,767
// users and, where the kind holds them, 1,000,000, what a screen spends on
// the base (streamed into the ranking, every figure ranked) as a ratio to a
// floor measured in the same run, and the peak memory of a fresh process
// that reads the base for a screen, and of `rankscope --bulletins` on it
// (each a child's ru_maxrss). Floors: read and sum of the calls field for
// the bases of fixed-size records (RA 1.1x, RA 2.50, Mystic, WWIV, Maximus);
// a plain C parse of the columns the ranking needs (names, flags, four
// figures) for Synchronet; the fastest of the single queries that return
// what the ranking needs for ENiGMA, after a commit (so nothing read before
// is kept); a plain read of both tables for Talisman (which reads its calls
// once for each 32,768 users: 31 times at a million). Medians of the rounds,
// warm page cache. Goals: RA 1.1x, Synchronet and ENiGMA within 1.5x,
// Maximus within 2x, every peak under 16 MB.
// Usage: bench_reader_limits [--small] [BASE...] (--small: 32,767 users only).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ranking.h"
#include "boards/user_source.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"
#include "support/board_users.h"
#include "support/enigma_base.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/record_bytes.h"
#include "support/synchronet_base.h"
#include "support/talisman_base.h"
#include "support/wwiv_base.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int small_base = 32767;
constexpr int large_base = 1000000;

// Names of the lengths boards hold (9 to 16 characters), unique with the suffix.
std::string user_name(int i) {
    static const char* first[] = {"Bob", "Carla", "Martin", "Ed", "Alexandra", "Li", "Jo", "Karl"};
    static const char* last[] = {"Tanaka", "Reyes", "Kowalski", "Fischer", "Brown", "Ng", "Smith", "Olsen"};
    return std::string(first[i % 8]) + " " + last[i / 8 % 8] + " " + std::to_string(i);
}
// Figures spread as a board's are: most users few, some many, in no order.
uint32_t spread(int i, uint32_t most) { return static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(i)} * 2654435761u >> 7) % most); }

// Reads every byte of `file` in 256 KB blocks, handing each to `each`.
void read_blocks(const std::string& file, const std::function<void(const uint8_t*, size_t)>& each) {
    static std::vector<uint8_t> block(256 * 1024);
    platform::dos::binary_file f;
    if (!f.open(file, platform::dos::access::read_only)) return;
    for (uint64_t offset = 0;;) {
        size_t got = f.read_at(offset, block.data(), block.size());
        if (got == 0) break;
        each(block.data(), got);
        offset += got;
    }
}

volatile uint64_t sink_value;  // what the floors compute, kept so no compiler drops it

// Read and sum of a 16- or 32-bit field of fixed-size records, in blocks
// of whole records of some 256 KB.
std::function<void()> read_and_sum(std::string file, size_t start, size_t size, size_t at, bool wide) {
    return [=] {
        static std::vector<uint8_t> block;
        block.resize(256 * 1024 / size * size);
        platform::dos::binary_file f;
        if (!f.open(file, platform::dos::access::read_only)) return;
        uint64_t sum = 0;
        for (uint64_t offset = start;;) {
            size_t got = f.read_at(offset, block.data(), block.size());
            for (size_t i = 0; i + size <= got; i += size)
                sum += wide ? platform::bytes::get_u32(block.data(), i + at) : platform::bytes::get_u16(block.data(), i + at);
            if (got < block.size()) break;
            offset += got;
        }
        sink_value = sum;
    };
}

// Plain C number parsing: digits until the first other byte.
inline uint64_t decimal(const char* p) {
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    return v;
}
inline uint32_t hex(const char* p) {
    uint32_t v = 0;
    for (;; ++p) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return v;
        v = v << 4 | static_cast<uint32_t>(d);
    }
}

// user.tab parsed plainly: the tabs of each line found with memchr up to
// the last column the ranking needs, the names copied, the flags and four
// figures converted.
std::function<void()> parse_user_tab(std::string file) {
    return [=] {
        uint64_t best = 0;
        char alias[64], name[64];
        read_blocks(file, [&](const uint8_t* data, size_t got) {
            for (size_t at = 0; at + 1000 <= got; at += 1000) {
                const char* text = reinterpret_cast<const char*>(data + at);
                const char* field[46];
                const char* p = text;
                int column = 0;
                for (; column < 46; ++column) {
                    field[column] = p;
                    const char* tab = static_cast<const char*>(std::memchr(p, '\t', 999 - static_cast<size_t>(p - text)));
                    if (tab == nullptr) break;
                    p = tab + 1;
                }
                if (column < 45) continue;
                if (hex(field[16]) & 0x41) continue;
                uint64_t logons = decimal(field[32]), posts = decimal(field[37]);
                uint64_t ul = decimal(field[42]) / 1024, dl = decimal(field[44]) / 1024;
                size_t a = std::min<size_t>(63, static_cast<size_t>(field[2] - field[1] - 1));
                size_t n = std::min<size_t>(63, static_cast<size_t>(field[3] - field[2] - 1));
                std::memcpy(alias, field[1], a);
                std::memcpy(name, field[2], n);
                alias[a] = name[n] = '\0';
                best = std::max({best, logons, posts, ul, dl}) + static_cast<uint8_t>(alias[0] ^ name[0]);
            }
        });
        sink_value = best;
    };
}

// Every row of `sql` stepped, its columns read as the ranking would take them.
double query_ms(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return 1e30;
    auto start = clock_type::now();
    uint64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            sum += sqlite3_column_type(stmt, c) == SQLITE_TEXT ? static_cast<uint64_t>(sqlite3_column_bytes(stmt, c))
                                                                : static_cast<uint64_t>(sqlite3_column_int64(stmt, c));
    double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    sqlite3_finalize(stmt);
    sink_value = sum;
    return ms;
}

// A commit that changes nothing, as a board's write after a call would
// leave the base: every kept read is stale.
void commit(const std::string& db, const char* sql) {
    sqlite3* board = nullptr;
    if (sqlite3_open(db.c_str(), &board) == SQLITE_OK) sqlite3_exec(board, sql, nullptr, nullptr, nullptr);
    sqlite3_close(board);
}

struct base {
    const char* name;
    const char* kind;
    int users;
    std::function<void(const std::string& dir)> write;
    // The floor, given the located files; timed by the caller unless it times itself (returns ms >= 0).
    std::function<double(const boards::base_location& where)> floor;
    std::function<void(const boards::base_location& where)> before_screen;  // untimed
};

double timed(const std::function<void()>& body) {
    auto start = clock_type::now();
    body();
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

std::function<double(const boards::base_location&)> fixed_floor(size_t start, size_t size, size_t at, bool wide) {
    return [=](const boards::base_location& where) {
        return timed(read_and_sum(where.files.front(), start, size, at, wide));
    };
}

// The single queries that give what the ranking needs (a user's name, real
// name, four figures and status, a user a row or the rows of a user
// together; or the figures and status alone, from which each figure's best
// are found): the floor is the fastest.
constexpr const char* enigma_queries[] = {
    // Each property looked up through the (user_id, prop_name) index (what the
    // reader runs for a sink that needs every user).
    "SELECT u.user_name,"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'real_name'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'login_count'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'ul_total_bytes'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'dl_total_bytes'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'post_count'),"
    " (SELECT prop_value FROM user_property WHERE user_id = u.id AND prop_name = 'account_status')"
    " FROM user u ORDER BY u.id",
    // The join folded into one row a user.
    "SELECT u.user_name, max(CASE p.prop_name WHEN 'real_name' THEN p.prop_value END),"
    " max(CASE p.prop_name WHEN 'login_count' THEN p.prop_value END),"
    " max(CASE p.prop_name WHEN 'ul_total_bytes' THEN p.prop_value END),"
    " max(CASE p.prop_name WHEN 'dl_total_bytes' THEN p.prop_value END),"
    " max(CASE p.prop_name WHEN 'post_count' THEN p.prop_value END),"
    " max(CASE p.prop_name WHEN 'account_status' THEN p.prop_value END)"
    " FROM user u JOIN user_property p ON p.user_id = u.id WHERE p.prop_name IN ('real_name', 'login_count',"
    " 'ul_total_bytes', 'dl_total_bytes', 'post_count', 'account_status') GROUP BY u.id ORDER BY u.id",
    // One row a property, a user's rows together.
    "SELECT u.id, u.user_name, p.prop_name, p.prop_value FROM user u JOIN user_property p ON p.user_id = u.id"
    " AND p.prop_name IN ('real_name', 'login_count', 'ul_total_bytes', 'dl_total_bytes', 'post_count',"
    " 'account_status') ORDER BY u.id",
    // The rows of the four figures and the status in the table's own order,
    // a user's rows apart: what the reader scans to find each figure's best
    // (it then reads those few users a row each).
    "SELECT user_id, prop_name, prop_value FROM user_property WHERE prop_name IN ('login_count',"
    " 'ul_total_bytes', 'dl_total_bytes', 'post_count', 'account_status')",
};
// For comparison: one figure summed.
constexpr const char* enigma_apart[] = {
    "SELECT sum(prop_value) FROM user_property WHERE prop_name = 'login_count'",
};

double enigma_floor(const boards::base_location& where) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(where.files.front().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    double best = 1e30;
    for (size_t q = 0; q < std::size(enigma_queries); ++q) {
        double ms = query_ms(db, enigma_queries[q]);
        if (std::getenv("BENCH_QUERIES") != nullptr) std::fprintf(stderr, "  query %zu: %.2f ms\n", q + 1, ms);
        best = std::min(best, ms);
    }
    if (std::getenv("BENCH_QUERIES") != nullptr)
        for (const char* sql : enigma_apart) std::fprintf(stderr, "  apart: %.2f ms: %.60s\n", query_ms(db, sql), sql);
    sqlite3_close(db);
    return best;
}

double talisman_floor(const boards::base_location& where) {
    double ms = 0;
    for (auto [file, sql] : {std::pair{where.files[0], "SELECT id, username FROM users ORDER BY id"},
                             std::pair{where.files[1], "SELECT username, upload, download, msgpost FROM calllog"}}) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        ms += query_ms(db, sql);
        sqlite3_close(db);
    }
    return ms;
}

void write_ra(const std::string& dir, int users) {
    std::vector<board::user> list;
    for (int i = 0; i < users; ++i)
        list.push_back({user_name(i), static_cast<uint16_t>(spread(i, 5000)), static_cast<uint16_t>(spread(i + 7, 60000)),
                        static_cast<uint16_t>(spread(i + 11, 60000)), static_cast<uint16_t>(spread(i + 13, 9000))});
    fixture::write_file(fs::path(dir) / "USERS.BBS", board::users_bbs(list));
}

void write_tab(const std::string& dir, int users, fixture::synchronet::format format) {
    std::vector<fixture::synchronet::user> list;
    list.reserve(static_cast<size_t>(users));
    for (int i = 0; i < users; ++i)
        list.push_back({user_name(i), "Real Name", 0, spread(i, 5000), spread(i + 13, 9000),
                        uint64_t{spread(i + 7, 1u << 30)} * 10, uint64_t{spread(i + 11, 1u << 30)} * 3});
    fixture::synchronet::write_data_dir(dir, list, format);
}

void write_enigma(const std::string& dir, int users) {
    std::vector<fixture::enigma::user> list;
    list.reserve(static_cast<size_t>(users));
    for (int i = 0; i < users; ++i)
        list.push_back({user_name(i), "Real Name", spread(i, 5000), uint64_t{spread(i + 7, 1u << 30)} * 10,
                        uint64_t{spread(i + 11, 1u << 30)} * 3, spread(i + 13, 9000)});
    fixture::enigma::write_install(dir, list);
}

void write_ra2(const std::string& dir, int users) {
    std::vector<fixture::ra2::user> list;
    list.reserve(static_cast<size_t>(users));
    for (int i = 0; i < users; ++i)
        list.push_back({user_name(i), "", spread(i, 5000), spread(i + 7, 1u << 20), spread(i + 11, 1u << 20),
                        static_cast<uint16_t>(spread(i + 13, 9000))});
    fixture::ra2::write_board(dir, "", "msgbase", list);
}

void write_mystic(const std::string& dir, int users) {
    std::vector<fixture::mystic::user> list;
    list.reserve(static_cast<size_t>(users));
    for (int i = 0; i < users; ++i)
        list.push_back({user_name(i), "Real Name", spread(i, 5000), spread(i + 7, 1u << 20), spread(i + 11, 1u << 20),
                        spread(i + 13, 9000)});
    fixture::mystic::write_board(dir, "data", list);
}

void write_wwiv(const std::string& dir, int users) {
    std::vector<fixture::wwiv::user> list;
    list.reserve(static_cast<size_t>(users));
    for (int i = 0; i < users; ++i)
        list.push_back({user_name(i), "Real Name", static_cast<uint16_t>(spread(i, 5000)), spread(i + 7, 1u << 20),
                        spread(i + 11, 1u << 20), static_cast<uint16_t>(spread(i + 13, 9000))});
    fixture::wwiv::write_board(dir, "data", list);
}

void write_maximus(const std::string& dir, int users) {
    std::vector<fixture::maximus::user> list;
    list.reserve(static_cast<size_t>(users));
    for (int i = 0; i < users; ++i)
        list.push_back({user_name(i), "", static_cast<uint16_t>(spread(i, 5000)), spread(i + 7, 1u << 20),
                        spread(i + 11, 1u << 20), spread(i + 13, 9000)});
    fixture::write_file(fs::path(dir) / "USER.BBS", fixture::maximus::user_bbs(list));
}

// Ten calls a user at 32,767 users, three at a million (some 3,000,000 rows).
void write_talisman(const std::string& dir, int users) {
    std::vector<fixture::talisman::user> list;
    std::vector<fixture::talisman::call> calls;
    list.reserve(static_cast<size_t>(users));
    int each = users > small_base ? 3 : 10;
    for (int i = 0; i < users; ++i) list.push_back({user_name(i), "Real Name"});
    for (int c = 0; c < each; ++c)
        for (int i = 0; i < users; ++i)
            calls.push_back({user_name(i), 1024 * int64_t{spread(i + c, 1000)}, 300 * int64_t{i % 77}, i % 3});
    fixture::talisman::write_data_dir(dir, list, calls);
}

std::vector<base> bases() {
    using fmt = fixture::synchronet::format;
    // RA 1.1x's record numbers end at 32,767; every other kind holds a million.
    std::vector<base> list = {
        {"ra", "ra", small_base, [](const std::string& d) { write_ra(d, small_base); }, fixed_floor(0, 158, 134, false), {}},
    };
    for (int users : {small_base, large_base}) {
        auto with = [users](void (*write)(const std::string&, int)) {
            return [users, write](const std::string& d) { write(d, users); };
        };
        list.push_back({"ra2", "ra2", users, with(write_ra2), fixed_floor(0, 1016, 456, true), {}});
        list.push_back({"mystic", "mystic", users, with(write_mystic), fixed_floor(0, 1536, 1052, true), {}});
        list.push_back({"wwiv", "wwiv", users, with(write_wwiv), fixed_floor(1024, 1024, 720, false), {}});
        list.push_back({"maximus", "maximus", users, with(write_maximus), fixed_floor(0, 460, 128, false), {}});
        list.push_back({"user.dat", "synchronet", users, [users](const std::string& d) { write_tab(d, users, fmt::dat); },
                        fixed_floor(0, 834, 388, false), {}});
        list.push_back({"user.tab", "synchronet", users, [users](const std::string& d) { write_tab(d, users, fmt::tab); },
                        [](const boards::base_location& w) { return timed(parse_user_tab(w.files.front())); }, {}});
        list.push_back({"enigma", "enigma", users, [users](const std::string& d) { write_enigma(d, users); },
                        enigma_floor, [](const boards::base_location& w) {
                            commit(w.files.front(), "UPDATE user_property SET prop_value = prop_value + 1 WHERE user_id = 1 AND prop_name = 'login_count'");
                        }});
        list.push_back({"talisman", "talisman", users, with(write_talisman), talisman_floor,
                        [](const boards::base_location& w) {
                            commit(w.files[1], "UPDATE calllog SET node = node + 1 WHERE id = 1");
                        }});
    }
    // Each kind's two sizes one after the other.
    std::stable_sort(list.begin(), list.end(), [](const base& a, const base& b) {
        auto rank = [](const base& x) {
            static const std::vector<std::string> order = {"ra", "ra2", "mystic", "wwiv", "maximus", "user.dat",
                                                           "user.tab", "enigma", "talisman"};
            return std::find(order.begin(), order.end(), x.name) - order.begin();
        };
        return rank(a) < rank(b);
    });
    return list;
}

// The screen's work on an opened base: streamed for a screen into the
// ranking, every figure ranked.
// With `settle` false, one pass only (no shown record read again).
void screen(boards::user_source& source, bool settle = true) {
    ranking::board_ranking ranked(ranking::people{});
    ranked.show(ranking::figure::calls);
    std::string error;
    if (settle)
        source.stream_for_screen(ranked, error);
    else
        source.stream(ranked, error);
    uint64_t sum = 0;
    for (auto what : {ranking::figure::calls, ranking::figure::uploads, ranking::figure::downloads,
                      ranking::figure::messages})
        sum += ranked.rank(what).total;
    sink_value = sum;
}

// The child's part: one screen's read of the base, in a fresh process.
int child(const char* kind, const char* path) {
    boards::base_location where;
    std::string error;
    if (!boards::locate(kind, path, where, error)) return 2;
    auto source = boards::open(where);
    screen(*source);
    screen(*source);
    return 0;
}

// Children are started by a small process forked before the bases are
// written: a child's peak counts what it had before its exec, and this
// process grows with the bases it writes.
struct spawner {
    int to = -1, from = -1;
};

// Runs each command line it is sent (NUL-separated words, "ENV=" words
// first) and answers with the child's peak resident memory in KB, -1 when
// it failed.
[[noreturn]] void serve(int in, int out) {
    std::string line;
    char c;
    for (;;) {
        line.clear();
        while (read(in, &c, 1) == 1 && c != '\n') line += c;
        if (line.empty()) _exit(0);
        std::vector<std::string> words;
        for (size_t at = 0; at <= line.size();) {
            size_t end = line.find('\x1f', at);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        long kb = -1;
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> args;
            for (auto& w : words)
                if (w.find('=') != std::string::npos && args.empty())
                    putenv(w.data());
                else
                    args.push_back(w.data());
            args.push_back(nullptr);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            kb = usage.ru_maxrss;
        std::string answer = std::to_string(kb) + "\n";
        if (write(out, answer.data(), answer.size()) < 0) _exit(1);
    }
}

spawner start_spawner() {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return {};
    if (fork() == 0) {
        close(down[1]);
        close(up[0]);
        serve(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    return {down[1], up[0]};
}

// The peak resident memory of a child running `words` (environment
// settings first), in MB; -1 when it failed.
double peak_mb(const spawner& s, const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : "\x1f") + w;
    line += "\n";
    if (write(s.to, line.data(), line.size()) < 0) return -1;
    std::string answer;
    char c;
    while (read(s.from, &c, 1) == 1 && c != '\n') answer += c;
    long kb = std::atol(answer.c_str());
    return kb < 0 ? -1 : kb / 1024.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--rss") == 0) return child(argv[2], argv[3]);
    const spawner children = start_spawner();
    bool small_only = false;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0)
            small_only = true;
        else
            wanted.push_back(argv[i]);
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string door = (fs::path(self).parent_path().parent_path() / "rankscope").string();
    char pattern[] = "/tmp/rankscope-bench-limits-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string root = pattern;

    std::printf("%-9s %8s %8s %9s %9s %6s %9s %6s %8s %9s\n", "base", "users", "MB", "floor ms", "screen ms", "ratio",
                "1 pass ms", "ratio", "read MB", "bulletins");
    int status = 0;
    for (const base& b : bases()) {
        if (small_only && b.users > small_base) continue;
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), b.name) == wanted.end()) continue;
        std::string dir = root + "/" + b.name + "-" + std::to_string(b.users);
        fs::create_directories(dir);
        b.write(dir);
        boards::base_location where;
        std::string error;
        if (!boards::locate(b.kind, dir, where, error)) {
            std::printf("%-9s cannot locate: %s\n", b.name, error.c_str());
            status = 1;
            continue;
        }
        uint64_t bytes = 0;
        for (const std::string& f : where.files) bytes += fs::file_size(f);
        auto source = boards::open(where);
        const char* repeat = std::getenv("BENCH_ROUNDS");  // more rounds, for a profiler
        const int rounds = repeat != nullptr ? std::atoi(repeat) : b.users > small_base ? 3 : 9;
        b.floor(where);  // the files into the page cache
        std::vector<double> floors, screens, streams;
        for (int r = 0; r < rounds; ++r) {
            floors.push_back(b.floor(where));
            if (b.before_screen) b.before_screen(where);
            screens.push_back(timed([&] { screen(*source); }));
            if (b.before_screen) b.before_screen(where);
            streams.push_back(timed([&] { screen(*source, false); }));
        }
        double floor_ms = median(floors), screen_ms = median(screens), stream_ms = median(streams);
        double read_mb = peak_mb(children, {self, "--rss", b.kind, dir});
        fs::path out = fs::path(dir) / "bulletins";
        fs::create_directories(out);
        double bulletins_mb =
            fs::exists(door) ? peak_mb(children, {std::string("DOOR_USERBASE=") + b.kind + ":" + dir, door, "--bulletins",
                                                  out.string(), "--base-dir", dir})
                             : -1;
        std::printf("%-9s %8d %8.1f %9.2f %9.2f %6.2f %9.2f %6.2f %8.1f %9.1f\n", b.name, b.users, bytes / 1048576.0,
                    floor_ms, screen_ms, screen_ms / floor_ms, stream_ms, stream_ms / floor_ms, read_mb, bulletins_mb);
        std::fflush(stdout);
        fs::remove_all(dir);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
