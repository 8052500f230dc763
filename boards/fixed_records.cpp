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
// screen takes them as last read: each round ranks the whole base again, and
// a board rewrites a shown record that often only when a writer is far
// busier than users logging on and off.
constexpr int most_rounds = 8;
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
    return static_cast<size_t>(
        std::min<uint64_t>((static_cast<uint64_t>(length) - form.start) / form.record_size, most));
}

// Every listed user in record order, with the byte its record starts at
// beside it when `offsets` is given.
bool read_listed(platform::dos::binary_file& file, const std::string& path, const layout& form,
                 std::vector<board_user>& users, std::vector<uint64_t>* offsets, std::string& error,
                 size_t* left_out = nullptr) {
    users.clear();
    if (!file.open(path, platform::dos::access::read_only)) {
        error = "cannot open " + path;
        return false;
    }
    if (form.record_size == 0) return true;
    size_t room = record_count(file, form);
    users.reserve(room);
    if (offsets != nullptr) offsets->reserve(room);
    const size_t size = form.record_size;
    const size_t per_block = std::max<size_t>(1, block_bytes / size);
    auto block = std::make_unique<uint8_t[]>(per_block * size);
    for (uint64_t offset = form.start;;) {
        size_t got = file.read_at(offset, block.get(), per_block * size);
        size_t whole = got / size;
        for (size_t i = 0; i < whole; ++i) {
            const uint8_t* raw = block.get() + i * size;
            if (!form.listed(raw)) {
                if (left_out != nullptr) ++*left_out;
                continue;
            }
            users.push_back(form.decode(raw));
            if (offsets != nullptr) offsets->push_back(offset + i * size);
        }
        if (whole < per_block) return true;
        offset += got;
    }
}

}  // namespace

bool read(const std::string& path, const layout& form, std::vector<board_user>& users, std::string& error,
          size_t* left_out) {
    platform::dos::binary_file file;
    return read_listed(file, path, form, users, nullptr, error, left_out);
}

bool read_settled(const std::string& path, const layout& form, std::vector<board_user>& users,
                  const shown_records& shown, std::string& error) {
    platform::dos::binary_file file;
    std::vector<uint64_t> offsets;
    if (!read_listed(file, path, form, users, &offsets, error)) return false;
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
                now = form.decode(raw.data());
            if (now == users[i]) continue;
            users[i] = std::move(now);
            changed = true;
        }
        read_at = clock_type::now();
        if (!changed) return true;
    }
}

}  // namespace boards::fixed
