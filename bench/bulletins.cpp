// Bulletins of a full board: `rankscope --bulletins` on a 32,767-user RA
// base (the most a record number reaches), run in this process. Prints the
// time of the whole command, and apart from it the one reading of the base
// and the seventeen files from the users read. Usage: bench_bulletins [RUNS].
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/bulletins.h"
#include "app/rankscope.h"
#include "runtime/door.h"
#include "support/board_users.h"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr int users = 32767;

double ms_since(steady::time_point start) {
    return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

// A board of `users` records with names and figures drawn at random (seeded, so every run ranks the same board).
void write_board(const fs::path& dir) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> figure(0, 65535);
    std::vector<board::user> list;
    list.reserve(users);
    for (int i = 0; i < users; ++i)
        list.push_back({"User Number " + std::to_string(i), static_cast<uint16_t>(figure(random)),
                        static_cast<uint16_t>(figure(random)), static_cast<uint16_t>(figure(random)),
                        static_cast<uint16_t>(figure(random))});
    std::ofstream(dir / "USERS.BBS", std::ios::binary) << board::users_bbs(list);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    char pattern[] = "/tmp/rankscope-bench-XXXXXX";
    fs::path root = mkdtemp(pattern);
    fs::path board = root / "board";
    fs::path out = root / "out";
    fs::create_directories(board);
    fs::create_directories(out);
    write_board(board);

    std::string out_arg = out.string();
    std::string board_arg = board.string();
    char* args[] = {const_cast<char*>("rankscope"), const_cast<char*>("--bulletins"), out_arg.data(),
                    const_cast<char*>("--base-dir"), board_arg.data(), nullptr};
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto start = steady::now();
        if (bulletins::run(5, args) != 0) return 1;
        best = std::min(best, ms_since(start));
    }
    std::printf("rankscope --bulletins, %d users, 17 files: best of %d runs %.1f ms\n", users, runs, best);

    // The parts: one reading of the base, then the files from the users read.
    auto start = steady::now();
    std::vector<boards::board_user> read = ranking::read_board();
    double reading = ms_since(start);
    ranking::people who;
    std::string error;
    start = steady::now();
    if (!bulletins::write_all(out, read, who, "Bench Board", std::chrono::system_clock::now(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    double writing = ms_since(start);
    std::printf("  reading the base once: %.1f ms (%zu users)\n", reading, read.size());
    std::printf("  ranking, drawing and writing the 17 files: %.1f ms\n", writing);
    fs::remove_all(root);
    return 0;
}
