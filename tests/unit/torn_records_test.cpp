// The bases of fixed-size records (RA 2.50, Mystic, WWIV, Maximus) read for
// a screen while a board rewrites them in place: a shown record read half
// written (a name of one version, figures of another) is read again and
// shown whole, one changed since the read is shown as it is now, and with a
// writer thread rewriting records screen after screen no name is shown with
// another version's figure. Screens read one after another through one
// source wait only for the shown records that changed since the last.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ranking.h"
#include "boards/fixed_records.h"
#include "boards/user_source.h"
#include "support/board_users.h"
#include "support/maximus_base.h"
#include "support/mystic_base.h"
#include "support/ra2_base.h"
#include "support/scratch_dir.h"
#include "support/wwiv_base.h"

namespace {

struct user {
    std::string name;
    uint16_t calls = 0;
    bool deleted = false;
};

// One kind of base as the tests write it: its users file from users, the
// whole board under a root (the PATH to locate it by), and where a record's
// names end and its figures begin.
struct reader {
    const char* kind;
    size_t record_size;
    size_t start;  // the byte of the first user's record
    size_t split;  // past every name field, before every figure
    std::string (*users_file)(const std::vector<user>&);
    std::string (*write_board)(const scratch_dir& root, const std::vector<user>&);
};

std::vector<fixture::ra2::user> as_ra2(const std::vector<user>& users) {
    std::vector<fixture::ra2::user> out;
    for (const auto& u : users)
        out.push_back({u.name, "", u.calls, 0, 0, 0, u.deleted ? fixture::ra2::deleted : uint8_t{0}});
    return out;
}
std::vector<fixture::mystic::user> as_mystic(const std::vector<user>& users) {
    std::vector<fixture::mystic::user> out;
    for (const auto& u : users) out.push_back({u.name, "", u.calls, 0, 0, 0, u.deleted ? fixture::mystic::deleted : 0});
    return out;
}
std::vector<fixture::wwiv::user> as_wwiv(const std::vector<user>& users) {
    std::vector<fixture::wwiv::user> out;
    for (const auto& u : users)
        out.push_back({u.name, "", u.calls, 0, 0, 0, u.deleted ? fixture::wwiv::deleted : uint8_t{0}});
    return out;
}
std::vector<fixture::maximus::user> as_maximus(const std::vector<user>& users) {
    std::vector<fixture::maximus::user> out;
    for (const auto& u : users)
        out.push_back({u.name, "", u.calls, 0, 0, 0, u.deleted ? fixture::maximus::deleted : uint16_t{0}});
    return out;
}

const reader readers[] = {
    {"ra2", 1016, 0, 400,  // names to 301, figures from 448
     [](const std::vector<user>& u) { return fixture::ra2::users_bbs(as_ra2(u)); },
     [](const scratch_dir& root, const std::vector<user>& u) {
         fixture::ra2::write_board(root.path(), "", "msgbase", as_ra2(u));
         return root.path();
     }},
    {"mystic", 1536, 0, 500,  // names to 69, figures from 1052
     [](const std::vector<user>& u) { return fixture::mystic::users_dat(as_mystic(u)); },
     [](const scratch_dir& root, const std::vector<user>& u) {
         fixture::mystic::write_board(root.path(), "data", as_mystic(u));
         return root.path();
     }},
    {"wwiv", 1024, 1024, 300,  // names to 51, figures from 694
     [](const std::vector<user>& u) { return fixture::wwiv::user_lst(as_wwiv(u)); },
     [](const scratch_dir& root, const std::vector<user>& u) {
         fixture::wwiv::write_board(root.path(), "data", as_wwiv(u));
         return root.path();
     }},
    {"maximus", 460, 0, 110,  // names to 92, figures from 128
     [](const std::vector<user>& u) { return fixture::maximus::user_bbs(as_maximus(u)); },
     [](const scratch_dir& root, const std::vector<user>& u) {
         root.write("USER.BBS", fixture::maximus::user_bbs(as_maximus(u)));
         return root.path();
     }},
};

// RA 1.1x, whose every record is a user (none deleted), for the screens read
// through one source.
std::vector<board::user> as_ra(const std::vector<user>& users) {
    std::vector<board::user> out;
    for (const auto& u : users) out.push_back({u.name, u.calls});
    return out;
}
const reader ra_reader = {"ra", 158, 0, 100,  // the name to 36, calls from 134
                          [](const std::vector<user>& u) { return board::users_bbs(as_ra(u)); },
                          [](const scratch_dir& root, const std::vector<user>& u) {
                              root.write("USERS.BBS", board::users_bbs(as_ra(u)));
                              return root.path();
                          }};

std::vector<const reader*> every_reader() {
    std::vector<const reader*> all{&ra_reader};
    for (const reader& r : readers) all.push_back(&r);
    return all;
}

// The bytes of record `number` of a users file built from `users`.
std::string record_of(const reader& r, const std::vector<user>& users, size_t number) {
    return r.users_file(users).substr(r.start + number * r.record_size, r.record_size);
}

void write_in_place(const std::string& path, uint64_t at, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

ranking::people nobody_apart() {
    ranking::people who;
    who.exact_case = false;
    return who;
}

std::string places_of(const ranking::result& r) {
    std::ostringstream text;
    for (const auto& p : r.places) text << p.name << "=" << p.figure << " ";
    return text.str();
}

// Twelve steady users (calls 100 down to 45) and record 12, whose versions
// the cases write.
std::vector<user> board_with(const user& changing) {
    std::vector<user> users;
    for (int i = 0; i < 12; ++i) users.push_back({"User " + std::to_string(i), static_cast<uint16_t>(100 - 5 * i)});
    users.push_back(changing);
    return users;
}

// The file holds record 12 as the bulk read finds it: whole, or torn (its
// first `split` bytes from one version, the rest from the other). Between
// the bulk read and the shown records' second read the board finishes
// writing the new version. The screen must show what the file holds then.
TEST(torn_records, a_shown_record_read_mid_write_is_shown_as_written) {
    struct change {
        const char* what;
        user before, after;
        bool torn_name_new;   // the torn read has the new version's name (else the old one's)
        bool torn;            // false: the bulk read finds the old version whole
        const char* garbled;  // what the first ranking shows, "name=figure"
    };
    const change changes[] = {
        {"old name, new figures, into first place", {"Old Name", 5}, {"New Name", 900}, false, true, "Old Name=900"},
        // User 9 comes into the ten in its place, and is read again too.
        {"new name, old figures, out of the ten", {"Old Name", 900}, {"New Name", 5}, true, true, "New Name=900"},
        {"deleted since the read", {"Old Name", 900}, {"Old Name", 900, true}, false, false, "Old Name=900"},
    };
    for (const reader& r : readers) {
        for (const change& c : changes) {
            SCOPED_TRACE(std::string(r.kind) + ": " + c.what);
            scratch_dir root;
            std::vector<user> before = board_with(c.before), after = board_with(c.after);
            boards::base_location where;
            std::string error;
            ASSERT_TRUE(boards::locate(r.kind, r.write_board(root, before), where, error)) << error;
            const std::string& file = where.files.front();
            const uint64_t at = r.start + 12 * r.record_size;
            std::string old_record = record_of(r, before, 12), new_record = record_of(r, after, 12);
            if (c.torn) {
                const std::string& first = c.torn_name_new ? new_record : old_record;
                const std::string& rest = c.torn_name_new ? old_record : new_record;
                write_in_place(file, at, first.substr(0, r.split) + rest.substr(r.split));
            }

            std::vector<std::string> rankings;
            ranking::result shown_last;
            std::vector<boards::board_user> users;
            ASSERT_TRUE(boards::open(where)->read_for_screen(users,
                [&](std::span<const boards::board_user> now, std::vector<size_t>& shown) {
                    shown_last = ranking::rank(now, ranking::figure::calls, nobody_apart());
                    for (const auto& p : shown_last.places) shown.push_back(p.record);
                    rankings.push_back(places_of(shown_last));
                    if (rankings.size() == 1) write_in_place(file, at, new_record);
                },
                error))
                << error;
            ASSERT_GE(rankings.size(), 2u);
            EXPECT_NE(rankings.front().find(c.garbled), std::string::npos) << rankings.front();

            // Every shown name and figure as a clean read of the file now gives them.
            std::vector<boards::board_user> clean;
            ASSERT_TRUE(boards::open(where)->read(clean, error)) << error;
            ranking::result want = ranking::rank(clean, ranking::figure::calls, nobody_apart());
            EXPECT_EQ(places_of(shown_last), places_of(want));
            EXPECT_EQ(rankings.back().find(c.garbled), std::string::npos) << rankings.back();
            ASSERT_EQ(shown_last.places.size(), 10u);
            EXPECT_EQ(shown_last.total, want.total);
        }
    }
}

// A board rewriting records in place while screen after screen is read:
// each write gives a user a new version, its name "07 V000123" and calls of
// that version, the name written first and the figures a moment later, so a
// record read between the two has a name with the last version's calls. A
// write held up (the writer preempted on a loaded machine) leaves the record
// torn in the file long enough for any reader to find it so twice; such
// writes are logged, and only a record one of them was writing while the
// screen was read may be shown torn.
class record_writer {
public:
    static constexpr size_t users = 40;
    using clock_type = std::chrono::steady_clock;

    static std::string name_of(size_t number, unsigned version) {
        char text[16];
        std::snprintf(text, sizeof text, "%02zu V%06u", number, version);
        return text;
    }
    static uint16_t calls_of(size_t number, unsigned version) {
        return static_cast<uint16_t>(1 + (number * 131 + version * 37) % 60000);
    }
    static user version_of(size_t number, unsigned version) {
        return {name_of(number, version), calls_of(number, version)};
    }

    record_writer(const reader& r, const std::string& file) : reader_(r) {
        fd_ = ::open(file.c_str(), O_WRONLY);
        if (fd_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~record_writer() {
        stop();
        if (fd_ >= 0) ::close(fd_);
    }
    // Ends the writing once the write under way is done.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool started() const { return fd_ >= 0; }
    bool failed() const { return failed_; }

    // Waits until the writer has begun a write after the `seen`th (its
    // name written, its figures not yet), watching for it rather than
    // sleeping so that the screen is read while the record is torn; false
    // past a generous time-out.
    bool wait_past(uint64_t seen) {
        auto give_up = clock_type::now() + std::chrono::seconds(30);
        while (writes_.load() <= seen && !failed_.load()) {
            if (clock_type::now() > give_up) return false;
            std::this_thread::yield();
        }
        return !failed_.load();
    }
    uint64_t writes() const { return writes_.load(); }
    // Whether a held-up write of record `number` went on at some time in
    // [from, to]: asked once the writer has stopped, as a write is logged
    // only when it is done.
    bool held_up(size_t number, clock_type::time_point from, clock_type::time_point to) {
        std::lock_guard lock(mutex_);
        for (const auto& w : held_)
            if (w.number == number && w.from <= to && w.to >= from) return true;
        return false;
    }

private:
    // A write takes some twenty microseconds, the gap between its pieces
    // spun; one that took longer than this was held up. A screen takes a
    // record read the same twice 100 microseconds apart as whole.
    static constexpr auto held_time = std::chrono::microseconds(50);
    static constexpr auto gap = std::chrono::microseconds(20);

    struct held_write {
        size_t number;
        clock_type::time_point from, to;
    };

    void run() {
        std::mt19937 random(7);
        std::vector<unsigned> version(users, 0);
        while (!stop_) {
            size_t number = random() % users;
            unsigned v = ++version[number];
            std::string bytes = reader_.users_file({version_of(number, v)}).substr(reader_.start, reader_.record_size);
            off_t at = static_cast<off_t>(reader_.start + number * reader_.record_size);
            auto from = clock_type::now();
            bool ok = ::pwrite(fd_, bytes.data(), reader_.split, at) == static_cast<ssize_t>(reader_.split);
            if (!ok) {
                failed_ = true;
                return;
            }
            ++writes_;
            while (clock_type::now() < from + gap) {
            }
            ok = ok &&
                 ::pwrite(fd_, bytes.data() + reader_.split, bytes.size() - reader_.split,
                          at + static_cast<off_t>(reader_.split)) == static_cast<ssize_t>(bytes.size() - reader_.split);
            auto to = clock_type::now();
            if (!ok) {
                failed_ = true;
                return;
            }
            if (to - from > held_time) {
                std::lock_guard lock(mutex_);
                held_.push_back({number, from, to});
            }
            // Some four thousand writes a second: each record rewritten every
            // ten milliseconds or so, far more often than any board does.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    const reader& reader_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> writes_{0};  // begun
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::vector<held_write> held_;
};

// 120 screens of the base `r` read while a writer rewrites its records, each
// through a source of its own or all through one.
void screens_while_a_writer_writes(const reader& r, bool one_source) {
    {
        SCOPED_TRACE(r.kind);
        scratch_dir root;
        std::vector<user> first;
        for (size_t n = 0; n < record_writer::users; ++n) first.push_back(record_writer::version_of(n, 0));
        boards::base_location where;
        std::string error;
        ASSERT_TRUE(boards::locate(r.kind, r.write_board(root, first), where, error)) << error;
        record_writer writer(r, where.files.front());
        ASSERT_TRUE(writer.started());
        std::unique_ptr<boards::user_source> kept = boards::open(where);

        struct shown_torn {
            int screen;
            std::string place;
            size_t number;
            record_writer::clock_type::time_point from, to;
        };
        std::vector<shown_torn> suspects;
        uint64_t seen = 0;
        for (int screen = 0; screen < 120; ++screen) {
            // Each screen read as a write is under way (a record torn in the file).
            ASSERT_TRUE(writer.wait_past(seen)) << "screen " << screen;
            seen = writer.writes();
            auto from = record_writer::clock_type::now();
            ranking::result shown;
            std::vector<boards::board_user> users;
            std::unique_ptr<boards::user_source> fresh = one_source ? nullptr : boards::open(where);
            ASSERT_TRUE((one_source ? kept : fresh)->read_for_screen(users,
                [&](std::span<const boards::board_user> now, std::vector<size_t>& records) {
                    shown = ranking::rank(now, ranking::figure::calls, nobody_apart());
                    for (const auto& p : shown.places) records.push_back(p.record);
                },
                error))
                << error;
            auto to = record_writer::clock_type::now();
            ASSERT_EQ(shown.places.size(), 10u);
            for (size_t i = 0; i < shown.places.size(); ++i) {
                const ranking::place& p = shown.places[i];
                SCOPED_TRACE("screen " + std::to_string(screen) + " place " + std::to_string(i + 1) + ": " + p.name);
                if (i > 0) {
                    EXPECT_LE(p.figure, shown.places[i - 1].figure) << "out of order";
                }
                size_t number = 0;
                unsigned version = 0;
                ASSERT_EQ(std::sscanf(p.name.c_str(), "%zu V%u", &number, &version), 2);
                ASSERT_EQ(p.name, record_writer::name_of(number, version));
                if (p.figure != record_writer::calls_of(number, version))
                    suspects.push_back({screen, p.name + " with calls " + std::to_string(p.figure), number, from, to});
            }
        }
        writer.stop();
        EXPECT_FALSE(writer.failed());
        for (const auto& s : suspects) {
            EXPECT_TRUE(writer.held_up(s.number, s.from, s.to))
                << "screen " << s.screen << " showed " << s.place << ", torn, while no write of it was held up";
        }
    }
}

TEST(torn_records, a_writer_rewriting_records_never_gets_a_torn_record_shown) {
    for (const reader& r : readers) screens_while_a_writer_writes(r, false);
}

// The records one screen verified, kept for the next, must never let a
// record the writer has torn since be shown as it was read.
TEST(torn_records, screens_through_one_source_never_show_a_torn_record) {
    for (const reader* r : every_reader()) screens_while_a_writer_writes(*r, true);
}

// Counts the screens' waits for the settle time, and waits them.
std::atomic<int> settle_waits{0};
void counted_wait(std::chrono::steady_clock::time_point until) {
    ++settle_waits;
    std::this_thread::sleep_until(until);
}
struct counting_waits {
    counting_waits() { boards::fixed::set_settle_wait(counted_wait); }
    ~counting_waits() { boards::fixed::set_settle_wait(nullptr); }
};

// Screen after screen through one source: the first waits to read its shown
// records again, and the next waits only when a shown record changed since
// (read torn, it is shown as written), or the base is another file.
TEST(torn_records, screens_through_one_source_wait_only_for_shown_records_changed_since) {
    counting_waits counting;
    for (const reader* r : every_reader()) {
        SCOPED_TRACE(r->kind);
        scratch_dir root;
        std::vector<user> users = board_with({"Old Name", 900});  // record 12 in first place
        boards::base_location where;
        std::string error;
        ASSERT_TRUE(boards::locate(r->kind, r->write_board(root, users), where, error)) << error;
        const std::string file = where.files.front();
        auto at = [&](size_t number) { return r->start + number * r->record_size; };
        std::unique_ptr<boards::user_source> source = boards::open(where);

        // One screen: its waits, and whether it shows what a clean read gives.
        // `during` runs as the screen first chooses its records.
        auto screen = [&](const std::function<void()>& during = {}) {
            settle_waits = 0;
            ranking::result shown;
            int rounds = 0;
            std::vector<boards::board_user> read;
            EXPECT_TRUE(source->read_for_screen(read,
                [&](std::span<const boards::board_user> now, std::vector<size_t>& records) {
                    shown = ranking::rank(now, ranking::figure::calls, nobody_apart());
                    for (const auto& p : shown.places) records.push_back(p.record);
                    if (++rounds == 1 && during) during();
                },
                error))
                << error;
            std::vector<boards::board_user> clean;
            EXPECT_TRUE(boards::open(where)->read(clean, error)) << error;
            EXPECT_EQ(places_of(shown), places_of(ranking::rank(clean, ranking::figure::calls, nobody_apart())));
            return settle_waits.load();
        };

        EXPECT_EQ(screen(), 1) << "the first screen";
        EXPECT_EQ(screen(), 0) << "the base unchanged";

        // Record 12 torn in the file (the new name, the old figures), the
        // write finished before its second read.
        std::vector<user> renamed = board_with({"New Name", 950});
        std::string old_record = record_of(*r, users, 12), new_record = record_of(*r, renamed, 12);
        write_in_place(file, at(12), new_record.substr(0, r->split) + old_record.substr(r->split));
        // Read again it differs: read a third time to agree.
        EXPECT_EQ(screen([&] { write_in_place(file, at(12), new_record); }), 2) << "a shown record torn";
        EXPECT_EQ(screen(), 0) << "unchanged since";

        // User 11 (calls 45) is not shown.
        std::vector<user> hidden = renamed;
        hidden[11] = {"Still Hidden", 46};
        write_in_place(file, at(11), record_of(*r, hidden, 11));
        EXPECT_EQ(screen(), 0) << "a record not shown changed";

        // Another base put in place of the file: its users are shown.
        std::vector<user> next = hidden;
        next[3].calls = 1000;
        std::string bytes = r->users_file(next);
        {
            std::ofstream out(file + ".new", std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
        EXPECT_EQ(screen(), 1) << "another file";
        EXPECT_EQ(screen(), 0) << "the other file unchanged";

        // A user appended to the same file: the next screen reads it to its
        // new end, and shows the newcomer first.
        std::vector<user> grown = next;
        grown.push_back({"New Caller", 2000});
        std::string longer = r->users_file(grown);
        ASSERT_EQ(longer.compare(0, bytes.size(), bytes), 0);
        write_in_place(file, bytes.size(), longer.substr(bytes.size()));
        EXPECT_EQ(screen(), 1) << "a user appended";
    }
}

}  // namespace
