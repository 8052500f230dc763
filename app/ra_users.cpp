// The RA 1.1x base read for a screen; see ra_users.h.
#include "ra_users.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/bytes.h"

namespace ra_users {

namespace {

constexpr size_t usersxi_size = 253;
constexpr size_t name_capacity = 35;
// Record numbers are signed 16-bit: od_open_users counts no further.
constexpr size_t most_records = 32767;
constexpr size_t xi_record_at = 153;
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

// `name` in `dir` as the runtime's user base forms the DOS path.
std::string dos_path(const std::string& dir, const char* name) {
    if (dir.empty() || dir.back() == '\\') return dir + name;
    return dir + "\\" + name;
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

}  // namespace

// The records go into one buffer kept for the next screen, so a screen
// neither allocates nor faults in fresh pages for a large base; one
// snapshot is in use at a time.
bool snapshot::read(const char* dir) {
    static std::vector<uint8_t> kept;
    bytes_ = &kept;
    dir_ = dir;
    count_ = 0;
    if (!users_.open(dos_path(dir_, "USERS.BBS"), platform::dos::access::read_only)) return false;
    int64_t length = users_.length();
    size_t records = length > 0 ? std::min(static_cast<size_t>(length) / record_size, most_records) : 0;
    if (kept.size() < records * record_size) kept.resize(records * record_size);
    count_ = users_.read_at(0, kept.data(), records * record_size) / record_size;
    return true;
}

std::string_view snapshot::name(size_t record_number) const { return pascal_text(record(record_number)); }

uint16_t snapshot::figure(size_t record_number, ranking::figure what) const {
    return get_u16(record(record_number), figure_at(what));
}

bool snapshot::open_usersxi() {
    if (!usersxi_tried_) {
        usersxi_tried_ = true;
        usersxi_.open(dos_path(dir_, "USERSXI.BBS"), platform::dos::access::read_only);
    }
    return usersxi_.is_open();
}

bool snapshot::handle_known(size_t record_number) const {
    if (all_handles_) return true;
    for (const auto& f : fetched_)
        if (f.first == record_number) return true;
    return false;
}

std::vector<size_t> snapshot::fetched() const {
    std::vector<size_t> records;
    for (const auto& f : fetched_) records.push_back(f.first);
    return records;
}

std::string_view snapshot::handle(size_t record_number) const {
    if (all_handles_) {
        size_t at = static_cast<size_t>(get_u16(record(record_number), xi_record_at)) * usersxi_size;
        if (at + handle_size > usersxi_bytes_.size()) return {};
        return pascal_text(usersxi_bytes_.data() + at);
    }
    for (const auto& f : fetched_)
        if (f.first == record_number) return pascal_text(f.second.data());
    return {};
}

void snapshot::fetch_handle(size_t record_number) {
    if (handle_known(record_number)) return;
    std::array<uint8_t, handle_size> field{};
    if (open_usersxi())
        usersxi_.read_at(static_cast<uint64_t>(get_u16(record(record_number), xi_record_at)) * usersxi_size,
                         field.data(), field.size());
    fetched_.emplace_back(record_number, field);
}

void snapshot::fetch_all_handles() {
    if (all_handles_) return;
    all_handles_ = true;
    fetched_.clear();
    usersxi_bytes_.clear();
    if (!open_usersxi()) return;
    int64_t length = usersxi_.length();
    if (length <= 0) return;
    // No xi_record points past record 65535.
    usersxi_bytes_.resize(std::min<size_t>(static_cast<size_t>(length), 65536 * usersxi_size));
    usersxi_bytes_.resize(usersxi_.read_at(0, usersxi_bytes_.data(), usersxi_bytes_.size()));
}

bool snapshot::confirm(size_t record_number) {
    std::array<uint8_t, record_size> now{};  // what a shrunken file no longer holds reads as zeros
    users_.read_at(static_cast<uint64_t>(record_number) * record_size, now.data(), now.size());
    uint8_t* held = bytes_->data() + record_number * record_size;
    if (std::memcmp(now.data(), held, record_size) == 0) return true;
    std::memcpy(held, now.data(), record_size);
    if (!all_handles_)
        std::erase_if(fetched_, [&](const auto& f) { return f.first == record_number; });
    return false;
}

std::vector<boards::board_user> snapshot::users() {
    fetch_all_handles();
    std::vector<boards::board_user> all(count_);
    for (size_t i = 0; i < count_; ++i) {
        all[i].name = name(i);
        all[i].real_name = handle(i);
        all[i].calls = figure(i, ranking::figure::calls);
        all[i].uploads_kb = figure(i, ranking::figure::uploads);
        all[i].downloads_kb = figure(i, ranking::figure::downloads);
        all[i].messages = figure(i, ranking::figure::messages);
    }
    return all;
}

// Handles only lower a tally (to 0 for an excluded user, to 1 for the
// sysop) or raise a zero to 1 (the sysop). So when no shown record's handle
// is the sysop's or excluded, and the tenth place is above 1, no other
// handle can change the places: only the shown records' handles are read.
// Otherwise USERSXI.BBS is read whole and the ranking made again.
bool rank(const char* dir, ranking::figure what, const ranking::people& who, ranking::result& out) {
    snapshot base;
    if (!base.read(dir)) return false;
    auto last_read = std::chrono::steady_clock::now();
    static std::vector<uint64_t> tallies;
    tallies.resize(base.count());
    for (int round = 0;; ++round) {
        if (base.all_handles()) {
            for (size_t i = 0; i < base.count(); ++i)
                tallies[i] = ranking::tally(base.name(i), base.handle(i), base.figure(i, what), who);
        } else {
            for (size_t i = 0; i < base.count(); ++i)
                tallies[i] = ranking::tally(base.name(i), {}, base.figure(i, what), who);
            for (size_t i : base.fetched())
                tallies[i] = ranking::tally(base.name(i), base.handle(i), base.figure(i, what), who);
        }
        out = ranking::rank_tallies(tallies, what, [&](ranking::place& p) {
            base.fetch_handle(p.record);
            std::string_view name = base.name(p.record);
            p.name = ranking::shown_name(name);
            p.caller = ranking::is_person(name, base.handle(p.record), who.caller, who.exact_case);
        });
        if (round + 1 == most_rounds) return true;

        bool settled = true;
        bool thin = out.places.size() < 10 || out.places.back().figure <= 1;
        bool handle_counts = thin;
        for (const auto& p : out.places) {
            std::string_view name = base.name(p.record), handle = base.handle(p.record);
            if (ranking::is_excluded(name, handle, who) || ranking::is_person(name, handle, who.sysop, who.exact_case))
                handle_counts = true;
        }
        if (handle_counts && !base.all_handles()) {
            base.fetch_all_handles();
            settled = false;
        }
        // Every shown record read again: one that changed since the snapshot
        // (perhaps read half-written) takes its new bytes and the ranking is
        // made again, until the shown records read the same twice, the reads
        // apart by the settle time (a small base is read and ranked sooner).
        while (std::chrono::steady_clock::now() - last_read < settle_time) {
        }
        for (const auto& p : out.places)
            if (!base.confirm(p.record)) settled = false;
        last_read = std::chrono::steady_clock::now();
        if (settled) return true;
    }
}

}  // namespace ra_users
