/*
 * Times ranking a generated base of 32,767 users, read through its source, against a bare read of
 * the same file that only sums one 16-bit value per record. The base must be written before it is
 * located and opened. Both loops run alternately, so they share the same file cache, and each
 * round prints its own middle times and their ratio.
 */
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>
#include "app/ranking.h"
#include "boards/user_source.h"
#include "support/board_users.h"
using clock_type = std::chrono::steady_clock;
// Being volatile, it forces each sum to be stored, so the timed read cannot be optimised away.
volatile uint64_t sinkv;
int main() {
    std::string dir = "/tmp/rec-tmp-rank"; std::filesystem::create_directories(dir);
    std::vector<board::user> users;
    // Figures stay below 5000 and repeat every 5000 users, so ranking meets many ties; user 0 gets
    // f(1) = 104729 % 5000 = 4729.
    for (int i = 0; i < 32767; ++i) { auto f = [&](int s) { return static_cast<uint16_t>((i * 7919 + s * 104729) % 5000); };
        users.push_back({"User Number " + std::to_string(i), f(1), f(2), f(3), f(4)}); }
    std::string bytes = board::users_bbs(users);
    FILE* fp = fopen((dir + "/USERS.BBS").c_str(), "wb"); fwrite(bytes.data(), 1, bytes.size(), fp); fclose(fp);
    boards::base_location where; std::string error;
    boards::locate("ra", dir, where, error);
    auto src = boards::open(where);
    ranking::people who; who.sysop = "User Number 1"; who.caller = "User Number 2";
    ranking::board_ranking ranked(who); ranked.show(ranking::figure::calls);
    for (int k = 0; k < 5; ++k) {
    std::vector<double> a, b;
    for (int r = 0; r < 300; ++r) {
        auto t = clock_type::now(); src->stream_for_screen(ranked, error); a.push_back(std::chrono::duration<double>(clock_type::now() - t).count());
        t = clock_type::now();
        // The buffer holds exactly 414 records of 158 bytes, so full reads never split a record.
        static unsigned char buffer[158 * 414]; int fd = ::open((dir + "/USERS.BBS").c_str(), O_RDONLY); uint64_t sum = 0; ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) for (ssize_t at = 0; at + 158 <= n; at += 158) sum += buffer[at + 134] | (buffer[at + 135] << 8);
        ::close(fd); sinkv = sum; b.push_back(std::chrono::duration<double>(clock_type::now() - t).count());
    }
    std::sort(a.begin(), a.end()); std::sort(b.begin(), b.end());
    std::printf("stream %.3f ms  read+sum %.3f ms  %.2fx\n", a[150] * 1e3, b[150] * 1e3, a[150] / b[150]);
    }
    std::filesystem::remove_all(dir);
}
