// The memory a ranking screen's read of each kind of user base holds does
// not grow with the base: the peak of the heap (every operator new, counted
// here) and of SQLite's own allocations while a base opened fresh is read
// for a screen, on a base and on one ten times as large (Talisman's: one
// part of its users and three). Plain builds only:
// the sanitizers replace operator new themselves.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "app/ranking.h"
#include "bench/bench_bases.h"
#include "boards/talisman.h"
#include "boards/user_source.h"
#include "support/scratch_dir.h"

namespace {

std::atomic<int64_t> live{0}, peak{0};

void* counted(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    int64_t now = live += static_cast<int64_t>(malloc_usable_size(p));
    for (int64_t high = peak.load(); now > high && !peak.compare_exchange_weak(high, now);) {
    }
    return p;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // what counted's new took from malloc
void uncounted(void* p) {
    if (p == nullptr) return;
    live -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
#pragma GCC diagnostic pop

}  // namespace

void* operator new(size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

// The most a screen's read of a base held at once, in bytes, above what
// was held before it: a source opened fresh, streamed for a screen into
// the ranking.
int64_t screen_peak(const char* kind, const std::string& path) {
    boards::base_location where;
    std::string error;
    EXPECT_TRUE(boards::locate(kind, path, where, error)) << error;
    int64_t before = live.load(), sqlite_before = sqlite3_memory_used();
    peak = before;
    sqlite3_memory_highwater(1);
    {
        auto source = boards::open(where);
        ranking::board_ranking ranked(ranking::people{"User Number 1", "User Number 2", {}, true});
        ranked.show_all();
        EXPECT_TRUE(source->stream_for_screen(ranked, error)) << error;
        EXPECT_GT(ranked.rank(ranking::figure::calls).places.size(), 0u);
    }
    return (peak.load() - before) + (sqlite3_memory_highwater(0) - sqlite_before);
}

TEST(flat_memory, a_screen_s_read_holds_no_more_of_a_base_many_times_as_large) {
    for (const auto& kind : bench_bases::base_kinds()) {
        SCOPED_TRACE(kind.kind);
        // Talisman sums its users a part at a time: one whole part, and three.
        bool parts = std::string(kind.kind) == "talisman";
        int small = parts ? static_cast<int>(boards::talisman::users_a_part) : 2000;
        int large = parts ? small * 3 : small * 10;
        scratch_dir small_dir, large_dir;
        int64_t small_peak = screen_peak(kind.kind, kind.write(small_dir.path(), small));
        int64_t large_peak = screen_peak(kind.kind, kind.write(large_dir.path(), large));
        RecordProperty(std::string(kind.kind) + "_bytes", std::to_string(small_peak) + " " + std::to_string(large_peak));
        std::printf("%-11s %7d users: %8lld bytes  %7d users: %8lld bytes\n", kind.kind, small,
                    static_cast<long long>(small_peak), large, static_cast<long long>(large_peak));
        EXPECT_LE(large_peak, small_peak + 64 * 1024);
    }
}

}  // namespace
