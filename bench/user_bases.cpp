// User bases at 32,767 users: for each board's reader, the time one ranking
// screen spends on the base (every user streamed into the ranking, which
// keeps what its places need, ranked by one figure) as a
// ratio to one plain sequential read of the same files, both with the files
// in the page cache. The aim is a ratio under 3. Usage: bench_user_bases
// [SOURCE...]; without one, every source.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ranking.h"
#include "boards/user_source.h"
#include "platform/dos_file.h"
#include "support/enigma_base.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/record_bytes.h"
#include "support/synchronet_base.h"
#include "support/talisman_base.h"
#include "support/wwiv_base.h"

namespace {

// The highest index is 32766, so the casts of i to uint16_t in the writers below lose nothing, and
// i * 7 stays far inside an int.
constexpr int users_count = 32767;
// Rounds per measurement. best_ms keeps the fastest of them, so a larger count steadies the result
// at the cost of run time.
constexpr int rounds = 7;
using clock_type = std::chrono::steady_clock;

// One row of the benchmark. The name is what the command line selects and also the subdirectory
// the base is written to; the kind is what boards::locate is given. They differ where one kind has
// two file formats, as with user.tab and user.dat.
struct source {
    const char* name;
    const char* kind;
    std::function<void(const std::string& dir)> write;  // writes the base into dir
};

// Names of the lengths boards hold (9 to 16 characters).
std::string user_name(int i) {
    static const char* first[] = {"Bob", "Carla", "Martin", "Ed", "Alexandra", "Li", "Jo", "Karl"};
    static const char* last[] = {"Tanaka", "Reyes", "Kowalski", "Fischer", "Brown", "Ng", "Smith", "Olsen"};
    // Index 4321 gives first[1], last[4] and 321, so "Carla Brown 321". The two tables repeat
    // every 64 users and the number every 1000, so whole names repeat every 8000: users 0 and 8000
    // are both "Bob Tanaka 0".
    return std::string(first[i % 8]) + " " + last[i / 8 % 8] + " " + std::to_string(i % 1000);
}

// For the bases that keep names unique (the SQLite ones).
std::string unique_name(int i) { return user_name(i) + "/" + std::to_string(i / 1000); }

// The writers run only when main calls them, so sources left out on the command line cost nothing.
// Each fills its fixture's user records by position, so the order of the values must follow that
// struct's fields.
const source sources[] = {
    {"ra2", "ra2",
     [](const std::string& dir) {
         std::vector<fixture::ra2::user> users;
         // i * 7 % 5000 scatters one figure over 0 to 4999 instead of letting it rise with the
         // index: user 1234 gets 8638 % 5000 = 3638. Each value falls to six or seven users, so
         // ties are part of the load. The other figures grow with the index.
         for (int i = 0; i < users_count; ++i)
             users.push_back({user_name(i), "", static_cast<uint32_t>(i * 7 % 5000), 10u * i, 3u * i, static_cast<uint16_t>(i)});
         fixture::ra2::write_board(dir, "", "msgbase", users);
     }},
    {"mystic", "mystic",
     [](const std::string& dir) {
         std::vector<fixture::mystic::user> users;
         // The unsigned factors, even 1u, make the products unsigned; a plain int would be a
         // narrowing conversion inside the braces.
         for (int i = 0; i < users_count; ++i)
             users.push_back({user_name(i), "Real Name", static_cast<uint32_t>(i * 7 % 5000), 10u * i, 3u * i, 1u * i});
         fixture::mystic::write_board(dir, "data", users);
     }},
    {"wwiv", "wwiv",
     [](const std::string& dir) {
         std::vector<fixture::wwiv::user> users;
         for (int i = 0; i < users_count; ++i)
             users.push_back({user_name(i), "Real Name", static_cast<uint16_t>(i * 7 % 5000), 10u * i, 3u * i,
                              static_cast<uint16_t>(i)});
         fixture::wwiv::write_board(dir, "data", users);
     }},
    {"maximus", "maximus",
     [](const std::string& dir) {
         std::vector<fixture::maximus::user> users;
         for (int i = 0; i < users_count; ++i)
             users.push_back({user_name(i), "", static_cast<uint16_t>(i * 7 % 5000), 10u * i, 3u * i, 1u * i});
         fixture::write_file(std::filesystem::path(dir) / "USER.BBS", fixture::maximus::user_bbs(users));
     }},
    {"user.tab", "synchronet",
     [](const std::string& dir) {
         std::vector<fixture::synchronet::user> users;
         for (int i = 0; i < users_count; ++i)
             users.push_back({user_name(i), "Real Name", 0, static_cast<uint32_t>(i * 7 % 5000), 1u * i,
                              10240ull * i, 3072ull * i});
         fixture::synchronet::write_data_dir(dir, users, fixture::synchronet::format::tab);
     }},
    {"user.dat", "synchronet",
     [](const std::string& dir) {
         std::vector<fixture::synchronet::user> users;
         for (int i = 0; i < users_count; ++i)
             users.push_back({user_name(i), "Real Name", 0, static_cast<uint32_t>(i * 7 % 5000), 1u * i,
                              10240ull * i, 3072ull * i});
         // Same users as the user.tab row; only the format differs, so the two rows compare the
         // readers of the two formats.
         fixture::synchronet::write_data_dir(dir, users, fixture::synchronet::format::dat);
     }},
    {"enigma", "enigma",
     [](const std::string& dir) {
         std::vector<fixture::enigma::user> users;
         for (int i = 0; i < users_count; ++i)
             users.push_back({unique_name(i), "Real Name", static_cast<uint64_t>(i * 7 % 5000), 10240ull * i,
                              3072ull * i, 1ull * i});
         fixture::enigma::write_install(dir, users);
     }},
    {"talisman", "talisman",  // ten calls a user
     [](const std::string& dir) {
         std::vector<fixture::talisman::user> users;
         std::vector<fixture::talisman::call> calls;
         for (int i = 0; i < users_count; ++i) users.push_back({unique_name(i), "Real Name"});
         // The calls go round all users ten times, 327,670 rows in total, so one user's calls lie
         // 32,767 rows apart and a reader cannot total a user from neighbouring rows. Each call
         // carries the same unique_name as its user.
         for (int c = 0; c < 10; ++c)
             for (int i = 0; i < users_count; ++i) calls.push_back({unique_name(i), 1024 * i, 300 * i, i % 3});
         fixture::talisman::write_data_dir(dir, users, calls);
     }},
};

// Every byte of the files, read front to back in megabyte blocks.
void read_plainly(const std::vector<std::string>& files) {
    // Allocated and zeroed on every call, so this small cost is part of the plain read's time.
    auto block = std::make_unique<char[]>(1 << 20);
    for (const std::string& path : files) {
        platform::dos::binary_file file;
        if (!file.open(path, platform::dos::access::read_only)) continue;
        for (uint64_t offset = 0;;) {
            size_t got = file.read_at(offset, block.get(), 1 << 20);
            if (got == 0) break;
            offset += got;
        }
    }
}

// Returns the fastest round in milliseconds. Other activity on the machine can only lengthen a
// round, so the minimum is the steadiest figure.
double best_ms(const std::function<void()>& body) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        auto start = clock_type::now();
        body();
        best = std::min(best, std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/rankscope-bench-bases-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    // Copied only after mkdtemp has replaced the X's in the array in place.
    const std::string root = pattern;
    std::printf("%-10s %8s %10s %12s %12s %7s\n", "source", "users", "MB", "read ms", "screen ms", "ratio");
    int status = 0;
    for (const source& s : sources) {
        // Arguments are compared with the name, not the kind: "user.tab" selects a row,
        // "synchronet" none.
        if (argc > 1 && std::find_if(argv + 1, argv + argc, [&](const char* a) { return s.name == std::string(a); }) ==
                            argv + argc)
            continue;
        std::string dir = root + "/" + s.name;
        std::filesystem::create_directories(dir);
        s.write(dir);
        boards::base_location where;
        std::string error;
        if (!boards::locate(s.kind, dir, where, error)) {
            std::printf("%-10s cannot locate: %s\n", s.name, error.c_str());
            // The remaining sources still run, but the exit status reports the failure.
            status = 1;
            continue;
        }
        uint64_t bytes = 0;
        for (const std::string& f : where.files) bytes += std::filesystem::file_size(f);
        size_t listed = 0;
        double read_users_ms = 0;
        read_plainly(where.files);  // into the page cache
        double read_ms = best_ms([&] { read_plainly(where.files); });
        // A source opened fresh each round, so that an SQLite base is read
        // again (as after a commit) rather than kept from the round before.
        double screen_ms = best_ms([&] {
            // Opening the base, building the ranking and destroying both count towards the screen
            // time.
            auto base = boards::open(where);
            ranking::board_ranking ranked{ranking::people{}};
            // The figure is set before the first user arrives, and rank below asks for the same
            // one.
            ranked.show(ranking::figure::calls);
            std::string why;
            auto start = clock_type::now();
            base->stream_for_screen(ranked, why);
            // Overwritten each round, so the last round's value is printed. It may exceed the
            // screen time, which is the best round's.
            read_users_ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
            // A ranking without places shows as 0 in the users column.
            listed = ranked.rank(ranking::figure::calls).places.empty() ? 0 : static_cast<size_t>(ranked.users());
        });
        std::printf("%-10s %8zu %10.1f %12.2f %12.2f %7.2f\n", s.name, listed, bytes / 1048576.0, read_ms, screen_ms,
                    screen_ms / read_ms);
        std::printf("   (last round: streaming the users into the ranking %.2f ms)\n", read_users_ms);
    }
    // With an error code remove_all reports failure without throwing, so a failed cleanup leaves
    // the exit status alone.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
