// The RA 1.1x base read for a screen; see ra_users.h.
#include "ra_users.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/bytes.h"

namespace ra_users {

namespace {

constexpr size_t usersxi_size = 253;
constexpr size_t handle_size = 36;  // String[35] at the start of a USERSXI.BBS record
constexpr size_t name_capacity = 35;
// Record numbers are signed 16-bit: od_open_users counts no further.
constexpr size_t most_records = 32767;
constexpr size_t xi_record_at = 153;
// 414 records: a block this size stays in the processor's cache, where a
// larger one makes the read itself several times slower.
constexpr size_t block_records = 65536 / record_size;
// Rounds of ranking and reading the shown records again before the screen
// takes what it has (some 3 ms): a writer rewriting shown records on every
// round, far faster than users log off.
constexpr int most_rounds = 32;
// Two reads of a record this far apart that agree did not both meet one
// write in progress: a board writes a record in a few microseconds.
constexpr auto settle_time = std::chrono::microseconds(100);

using platform::bytes::get_u16;

// A length-prefixed String[35] as pasc2c makes it a terminated string.
std::string_view pascal_text(const uint8_t* field) {
    size_t length = field[0];
    if (length > name_capacity) return {};
    const char* text = reinterpret_cast<const char*>(field + 1);
    const void* zero = std::memchr(text, '\0', length);
    return {text, zero == nullptr ? length : static_cast<size_t>(static_cast<const char*>(zero) - text)};
}

size_t figure_at(ranking::figure what) {
    switch (what) {
        case ranking::figure::calls: return 134;
        case ranking::figure::uploads: return 140;
        case ranking::figure::downloads: return 142;
        case ranking::figure::messages: return 128;
    }
    return 134;
}

// `name` in `dir` as the runtime's user base forms the DOS path.
std::string dos_path(const std::string& dir, const char* name) {
    if (dir.empty() || dir.back() == '\\') return dir + name;
    return dir + "\\" + name;
}

}  // namespace

std::string_view name_of(const uint8_t* raw) { return pascal_text(raw); }

uint16_t figure_of(const uint8_t* raw, ranking::figure what) { return get_u16(raw, figure_at(what)); }

bool base::open(const char* dir) {
    dir_ = dir;
    count_ = 0;
    if (!users_.open(dos_path(dir_, "USERS.BBS"), platform::dos::access::read_only)) return false;
    int64_t length = users_.length();
    count_ = length > 0 ? std::min(static_cast<size_t>(length) / record_size, most_records) : 0;
    return true;
}

void base::scan(const std::function<void(size_t, const uint8_t*)>& each) {
    static std::array<uint8_t, block_records * record_size> block;
    for (size_t first = 0; first < count_; first += block_records) {
        size_t wanted = std::min(block_records, count_ - first);
        size_t got = users_.read_at(first * record_size, block.data(), wanted * record_size) / record_size;
        for (size_t i = 0; i < got; ++i) each(first + i, block.data() + i * record_size);
        if (got < wanted) return;
    }
}

record base::read(size_t number) {
    record raw{};
    users_.read_at(static_cast<uint64_t>(number) * record_size, raw.data(), raw.size());
    return raw;
}

bool base::open_usersxi() {
    if (!usersxi_tried_) {
        usersxi_tried_ = true;
        usersxi_.open(dos_path(dir_, "USERSXI.BBS"), platform::dos::access::read_only);
    }
    return usersxi_.is_open();
}

std::string_view base::handle_in_all(const uint8_t* raw) const {
    size_t at = static_cast<size_t>(get_u16(raw, xi_record_at)) * usersxi_size;
    if (at + handle_size > usersxi_bytes_.size()) return {};
    return pascal_text(usersxi_bytes_.data() + at);
}

std::string base::handle(const uint8_t* raw) {
    if (all_handles_) return std::string(handle_in_all(raw));
    size_t at = static_cast<size_t>(get_u16(raw, xi_record_at)) * usersxi_size;
    std::array<uint8_t, handle_size> field{};
    if (open_usersxi()) usersxi_.read_at(at, field.data(), field.size());
    return std::string(pascal_text(field.data()));
}

void base::read_all_handles() {
    if (all_handles_) return;
    all_handles_ = true;
    usersxi_bytes_.clear();
    if (!open_usersxi()) return;
    int64_t length = usersxi_.length();
    if (length <= 0) return;
    // No xi_record points past record 65535.
    usersxi_bytes_.resize(std::min<size_t>(static_cast<size_t>(length), 65536 * usersxi_size));
    usersxi_bytes_.resize(usersxi_.read_at(0, usersxi_bytes_.data(), usersxi_bytes_.size()));
}

std::vector<boards::board_user> base::users() {
    read_all_handles();
    std::vector<boards::board_user> all;
    all.reserve(count_);
    scan([&](size_t, const uint8_t* raw) {
        boards::board_user& u = all.emplace_back();
        u.name = name_of(raw);
        u.real_name = handle_in_all(raw);
        u.calls = figure_of(raw, ranking::figure::calls);
        u.uploads_kb = figure_of(raw, ranking::figure::uploads);
        u.downloads_kb = figure_of(raw, ranking::figure::downloads);
        u.messages = figure_of(raw, ranking::figure::messages);
    });
    return all;
}

// The records outside the ten are tallied as the pass over the file found
// them; each shown record is read again after the pass, ranked by what that
// read holds, and drawn from it, then confirmed by one more read.
//
// Handles only lower a tally (to 0 for an excluded user, to at most 1 for
// the sysop). So when no shown record's handle is the sysop's or excluded,
// no other handle can change the places: only the shown records' handles
// are read. Otherwise USERSXI.BBS is read whole and the pass made again.
bool rank(const char* dir, ranking::figure what, const ranking::people& who, ranking::result& out) {
    base b;
    if (!b.open(dir)) return false;
    struct held {
        size_t number;
        record raw;
        std::string handle;
    };
    std::vector<held> shown;
    auto held_for = [&](size_t number) -> held& {
        for (auto& h : shown)
            if (h.number == number) return h;
        held& h = shown.emplace_back(held{number, b.read(number), {}});
        h.handle = b.handle(h.raw.data());
        return h;
    };
    auto tally_of = [&](const uint8_t* raw, std::string_view handle) {
        return ranking::tally(name_of(raw), handle, figure_of(raw, what), who);
    };

    static std::vector<uint64_t> tallies;
    auto pass = [&] {
        tallies.assign(b.count(), 0);
        shown.clear();
        b.scan([&](size_t i, const uint8_t* raw) {
            tallies[i] = tally_of(raw, b.all_handles() ? b.handle_in_all(raw) : std::string_view());
        });
    };
    pass();
    for (int round = 0;; ++round) {
        for (const auto& h : shown) tallies[h.number] = tally_of(h.raw.data(), h.handle);
        bool settled = true;
        out = ranking::rank_tallies(tallies, what, [&](ranking::place& p) {
            const held& h = held_for(p.record);
            std::string_view name = name_of(h.raw.data());
            p.name = ranking::shown_name(name);
            p.caller = ranking::is_person(name, h.handle, who.caller, who.exact_case);
            // Changed since the pass: ranked again by what was read now.
            if (tally_of(h.raw.data(), h.handle) != p.figure) settled = false;
        });
        auto read_at = std::chrono::steady_clock::now();
        if (round + 1 == most_rounds) return true;

        bool handle_counts = false;
        for (const auto& p : out.places) {
            const held& h = held_for(p.record);
            std::string_view name = name_of(h.raw.data());
            if (ranking::is_excluded(name, h.handle, who) || ranking::is_person(name, h.handle, who.sysop, who.exact_case))
                handle_counts = true;
        }
        if (handle_counts && !b.all_handles()) {
            b.read_all_handles();
            pass();
            continue;
        }
        if (!settled) continue;
        // Every shown record read once more, the settle time after the read
        // it was drawn from (a small base is read and ranked sooner): one
        // that changed (perhaps read half-written) takes its new bytes and
        // the ranking is made again. The wait is slept, not spun: other
        // nodes may want the processor meanwhile.
        std::this_thread::sleep_until(read_at + settle_time);
        for (const auto& p : out.places) {
            held& h = held_for(p.record);
            record now = b.read(p.record);
            if (now == h.raw) continue;
            h.raw = now;
            h.handle = b.handle(h.raw.data());
            settled = false;
        }
        if (settled) return true;
    }
}

}  // namespace ra_users
