// Reading a base of fixed-size records; see fixed_records.h.
#include "fixed_records.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "platform/dos_file.h"

namespace boards::fixed {

namespace {

// About a quarter of a megabyte a read: 32,767 RA 2.50 users are some 130 reads.
constexpr size_t block_bytes = 256 * 1024;
// Rounds of choosing the shown records and reading them again before the
// screen takes them as last read. A round comes again only while a shown
// record keeps changing (each ranks the whole base again): a writer
// rewriting shown records every tenth of a millisecond, far faster than
// users log on and off, still settles well within this many.
constexpr int most_rounds = 32;
// Two reads of a record this far apart that agree did not both meet one
// write in progress: a board writes a record in a few microseconds.
constexpr auto settle_time = std::chrono::microseconds(100);

using clock_type = std::chrono::steady_clock;

// How many whole records the file holds now, up to 65536: the room to
// reserve (a huge or sparse file must not make the reader ask for more
// memory at once than a large board needs).
size_t record_count(const platform::dos::binary_file& file, const layout& form) {
    constexpr size_t most = 65536;
    int64_t length = file.length();
    if (length <= 0 || static_cast<uint64_t>(length) <= form.start) return 0;
    return static_cast<size_t>(std::min<uint64_t>(
        {(static_cast<uint64_t>(length) - form.start) / form.record_size, most, form.most_records}));
}

// Every listed user in record order, with the byte its record starts at
// beside it when `offsets` is given, read through `block`.
bool read_listed(platform::dos::binary_file& file, const std::string& path, const layout& form,
                 std::vector<uint8_t>& block, std::vector<board_user>& users, std::vector<uint64_t>* offsets,
                 size_t& left_out, std::string& error) {
    left_out = 0;
    if (!file.open(path, platform::dos::access::read_only)) {
        users.clear();
        error = "cannot open " + path;
        return false;
    }
    if (form.record_size == 0) {
        users.clear();
        return true;
    }
    // The users already there are written over, and only those left over
    // removed at the end: their memory serves this read.
    size_t count = 0;
    size_t room = record_count(file, form);
    users.reserve(room);
    if (offsets != nullptr) {
        offsets->clear();
        offsets->reserve(room);
    }
    const size_t size = form.record_size;
    const size_t per_block = std::max<size_t>(1, block_bytes / size);
    block.resize(per_block * size);
    for (size_t left = form.most_records, offset_records = 0; left > 0;) {
        const uint64_t offset = form.start + static_cast<uint64_t>(offset_records) * size;
        const size_t wanted = std::min(per_block, left);
        size_t whole = file.read_at(offset, block.data(), wanted * size) / size;
        for (size_t i = 0; i < whole; ++i) {
            const uint8_t* raw = block.data() + i * size;
            if (!form.listed(raw)) {
                ++left_out;
                continue;
            }
            if (count == users.size()) users.emplace_back();
            form.decode(raw, users[count++]);
            if (offsets != nullptr) offsets->push_back(offset + i * size);
        }
        if (whole < wanted) break;
        left -= whole;
        offset_records += whole;
    }
    users.resize(count);
    return true;
}

}  // namespace

bool source::layout_now(std::string& file, layout& form, std::string& error) {
    if (layout_of_ == nullptr || !layout_of_(where_, form, error)) return false;
    file = where_.files.front();
    return true;
}

bool source::read(std::vector<board_user>& users, std::string& error) {
    std::string path;
    layout form;
    platform::dos::binary_file file;
    if (layout_now(path, form, error)) return read_listed(file, path, form, block_, users, nullptr, left_out_, error);
    users.clear();
    return false;
}

bool source::read_for_screen(std::vector<board_user>& users, const shown_records& shown, std::string& error) {
    std::string path;
    layout form;
    if (!layout_now(path, form, error)) {
        users.clear();
        return false;
    }
    platform::dos::binary_file file;
    std::vector<uint64_t>& offsets = offsets_;
    if (!read_listed(file, path, form, block_, users, &offsets, left_out_, error)) return false;
    auto read_at = clock_type::now();
    std::vector<size_t> picked;
    std::vector<uint8_t> raw(form.record_size);
    for (int round = 1;; ++round) {
        picked.clear();
        shown(users, picked);
        if (round == most_rounds || picked.empty()) return true;
        // Slept, not spun: other nodes may want the processor meanwhile. A
        // large base has taken longer than this to rank already.
        std::this_thread::sleep_until(read_at + settle_time);
        bool changed = false;
        for (size_t i : picked) {
            if (i >= users.size()) continue;
            // A record no longer there, or no longer listed, is no user: it
            // tallies nothing and drops out of the places.
            board_user now;
            if (file.read_at(offsets[i], raw.data(), raw.size()) == raw.size() && form.listed(raw.data()))
                form.decode(raw.data(), now);
            if (now == users[i]) continue;
            users[i] = std::move(now);
            changed = true;
        }
        read_at = clock_type::now();
        if (!changed) return true;
    }
}

}  // namespace boards::fixed
