// Benchmark: what a TOP TEN screen costs on each board's user base of
// 32,767 users (finding the base, reading every user, ranking one figure),
// against one plain sequential read of the same files, page cache warm. The
// aim is a ratio under 3. Bases are written by the tests' fixture writers;
// an argument picks the bases whose name holds it (bench_user_bases enigma).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/ranking.h"
#include "boards/user_source.h"
#include "support/enigma_base.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/synchronet_base.h"
#include "support/talisman_base.h"
#include "support/wwiv_base.h"

namespace {

constexpr int user_count = 32767;
constexpr int rounds = 7;

using clock_type = std::chrono::steady_clock;

struct source {
    const char* name;
    boards::base_kind kind;
    // Writes the base under `root` and gives the PATH a sysop would name.
    std::function<std::string(const std::string& root)> write;
};

std::string alias(int i) { return "User " + std::to_string(i); }

std::vector<source> sources() {
    return {
        {"synchronet user.tab", boards::base_kind::synchronet,
         [](const std::string& root) {
             std::vector<fixture::synchronet::user> users;
             for (int i = 0; i < user_count; ++i)
                 users.push_back({alias(i), "Real Name", 0, uint32_t(i % 5000), uint32_t(i % 700),
                                  uint64_t(i) * 40000, uint64_t(i) * 9000});
             fixture::synchronet::write_data_dir(root + "/data", users, fixture::synchronet::format::tab);
             return root + "/data/";
         }},
        {"synchronet user.dat", boards::base_kind::synchronet,
         [](const std::string& root) {
             std::vector<fixture::synchronet::user> users;
             for (int i = 0; i < user_count; ++i)
                 users.push_back({alias(i), "Real Name", 0, uint32_t(i % 5000), uint32_t(i % 700),
                                  uint64_t(i) * 40000, uint64_t(i) * 9000});
             fixture::synchronet::write_data_dir(root + "/data", users, fixture::synchronet::format::dat);
             return root + "/data/";
         }},
        {"enigma user.sqlite3", boards::base_kind::enigma,
         [](const std::string& root) {
             std::vector<fixture::enigma::user> users;
             for (int i = 0; i < user_count; ++i)
                 users.push_back({alias(i), "Real Name", uint64_t(i % 5000), uint64_t(i) * 40000, uint64_t(i) * 9000,
                                  uint64_t(i % 700)});
             fixture::enigma::write_install(root, users);
             return root;
         }},
        {"talisman (10 calls a user)", boards::base_kind::talisman,
         [](const std::string& root) {
             std::vector<fixture::talisman::user> users;
             std::vector<fixture::talisman::call> calls;
             for (int i = 0; i < user_count; ++i) users.push_back({alias(i), "Real Name"});
             for (int c = 0; c < 10; ++c)
                 for (int i = 0; i < user_count; ++i) calls.push_back({alias(i), i * 4000, i * 900, i % 3});
             fixture::talisman::write_install(root, users, calls);
             return root;
         }},
        {"ra2 USERS.BBS", boards::base_kind::ra2,
         [](const std::string& root) {
             std::vector<fixture::ra2::user> users;
             for (int i = 0; i < user_count; ++i)
                 users.push_back({"Real Name", alias(i), uint32_t(i % 5000), uint32_t(i) * 40, uint32_t(i) * 9,
                                  uint16_t(i % 700)});
             fixture::ra2::write_board(root, "sys", "msgbase", users);
             return root + "/sys";
         }},
        {"mystic users.dat", boards::base_kind::mystic,
         [](const std::string& root) {
             std::vector<fixture::mystic::user> users;
             for (int i = 0; i < user_count; ++i)
                 users.push_back({alias(i), "Real Name", uint32_t(i % 5000), uint32_t(i) * 40, uint32_t(i) * 9,
                                  uint32_t(i % 700)});
             fixture::mystic::write_board(root, "data", users);
             return root;
         }},
        {"wwiv user.lst", boards::base_kind::wwiv,
         [](const std::string& root) {
             std::vector<fixture::wwiv::user> users;
             for (int i = 0; i < user_count; ++i)
                 users.push_back({alias(i), "Real Name", uint16_t(i % 5000), uint32_t(i) * 40, uint32_t(i) * 9,
                                  uint16_t(i % 700)});
             fixture::wwiv::write_board(root, "data", users);
             return root;
         }},
        {"maximus USER.BBS", boards::base_kind::maximus,
         [](const std::string& root) {
             std::vector<fixture::maximus::user> users;
             for (int i = 0; i < user_count; ++i)
                 users.push_back({"Real Name", alias(i), uint16_t(i % 5000), uint32_t(i) * 40, uint32_t(i) * 9,
                                  uint32_t(i % 700)});
             std::filesystem::create_directories(root + "/max");
             std::ofstream(root + "/max/USER.BBS", std::ios::binary) << fixture::maximus::user_bbs(users);
             return root + "/max";
         }},
    };
}

// One plain read of every file, 256 KB at a time.
void read_files(const std::vector<std::string>& files) {
    static std::vector<char> buffer(256 * 1024);
    for (const auto& file : files) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// The best of `rounds` runs, in seconds.
double best(const std::function<void()>& run) {
    double fastest = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto start = clock_type::now();
        run();
        fastest = std::min(fastest, std::chrono::duration<double>(clock_type::now() - start).count());
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument picks the bases whose name holds it.
    const std::string only = argc > 1 ? argv[1] : "";
    char templ[] = "/tmp/rankscope-bench-XXXXXX";
    if (::mkdtemp(templ) == nullptr) return 1;
    const std::string root = templ;
    std::printf("%-28s %8s %12s %12s %7s\n", "base (32,767 users)", "listed", "read ms", "screen ms", "ratio");
    int status = 0, number = 0;
    for (const auto& s : sources()) {
        if (std::string(s.name).find(only) == std::string::npos) continue;
        std::string dir = root + "/" + std::to_string(++number);
        std::filesystem::create_directories(dir);
        std::string path = s.write(dir);
        boards::base_location where;
        std::string error;
        std::vector<boards::board_user> users;
        if (!boards::locate(s.kind, path, where, error) || !boards::read_users(where, users, error)) {
            std::printf("%-28s failed: %s\n", s.name, error.c_str());
            status = 1;
            continue;
        }
        // Every file the reader opens, WAL and all.
        std::vector<std::string> files = where.files;
        for (const auto& f : where.files)
            if (std::filesystem::exists(f + "-wal")) files.push_back(f + "-wal");
        double plain = best([&] { read_files(files); });
        uint64_t leader = 0;
        double screen = best([&] {
            boards::base_location w;
            std::string e;
            std::vector<boards::board_user> u;
            boards::locate(s.kind, path, w, e);
            boards::read_users(w, u, e);
            auto r = ranking::rank(u, ranking::figure::uploads, {});
            leader = r.places.empty() ? 0 : r.places.front().figure;
        });
        std::printf("%-28s %8zu %12.3f %12.3f %7.2f  (leader %llu KB)\n", s.name, users.size(), plain * 1e3,
                    screen * 1e3, screen / plain, static_cast<unsigned long long>(leader));
        std::filesystem::remove_all(dir);
    }
    std::filesystem::remove_all(root);
    return status;
}
