// Reading a base of fixed-size records; see fixed_records.h.
#include "fixed_records.h"

#include <algorithm>
#include <chrono>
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

// When `record` was read: the time of the block that holds it.
clock_type::time_point read_time(const std::vector<block_time>& times, uint64_t record) {
    auto after = std::upper_bound(times.begin(), times.end(), record,
                                  [](uint64_t r, const block_time& b) { return r < b.first; });
    return after == times.begin() ? clock_type::now() : std::prev(after)->read;
}

// Every listed user in record order into `sink`, read through `block`
// and decoded into `user`; when `times` is given, the first record of each
// block with the time it was read.
bool read_listed(platform::dos::binary_file& file, const std::string& path, const layout& form,
                 std::vector<uint8_t>& block, board_user& user, user_sink& sink, size_t& left_out,
                 std::string& error, std::vector<block_time>* times = nullptr) {
    left_out = 0;
    if (!file.open(path, platform::dos::access::read_only)) {
        error = "cannot open " + path;
        return false;
    }
    sink.start();
    if (times != nullptr) times->clear();
    if (form.record_size == 0) return true;
    const size_t size = form.record_size;
    const size_t per_block = std::max<size_t>(1, block_bytes / size);
    block.resize(per_block * size);
    for (size_t left = form.most_records, first = 0; left > 0;) {
        const uint64_t offset = form.start + static_cast<uint64_t>(first) * size;
        const size_t wanted = std::min(per_block, left);
        size_t whole = file.read_at(offset, block.data(), wanted * size) / size;
        if (times != nullptr) times->push_back({first, clock_type::now()});
        for (size_t i = 0; i < whole; ++i) {
            const uint8_t* raw = block.data() + i * size;
            if (!form.listed(raw)) {
                ++left_out;
                continue;
            }
            if (form.figures != nullptr) {
                form.figures(raw, user);
                if (!sink.needs_names(user)) continue;
            }
            form.decode(raw, user);
            sink.take(user, first + i);
        }
        if (whole < wanted) break;
        left -= whole;
        first += whole;
    }
    return true;
}

}  // namespace

bool source::layout_now(std::string& file, layout& form, std::string& error) {
    if (layout_of_ == nullptr || !layout_of_(where_, form, error)) return false;
    file = where_.files.front();
    return true;
}

bool source::stream(user_sink& sink, std::string& error) {
    std::string path;
    layout form;
    platform::dos::binary_file file;
    return layout_now(path, form, error) && read_listed(file, path, form, block_, user_, sink, left_out_, error);
}

bool source::stream_for_screen(user_sink& sink, std::string& error) {
    std::string path;
    layout form;
    if (!layout_now(path, form, error)) return false;
    platform::dos::binary_file file;
    std::vector<block_time>& times = block_times_;
    if (!read_listed(file, path, form, block_, user_, sink, left_out_, error, &times)) return false;
    bool whole_read = true;  // the shown records were last read in the read of the whole
    auto read_at = clock_type::now();
    std::vector<uint64_t> records;
    std::vector<uint8_t> raw(form.record_size);
    for (int round = 1;; ++round) {
        records.clear();
        sink.shown(records);
        if (round == most_rounds || records.empty()) return true;
        // Each shown record is read again the settle time after it was
        // read: a record read early in a large base has waited that long
        // already. Slept, not spun: other nodes may want the processor.
        if (whole_read) {
            read_at = read_time(times, records.front());
            for (uint64_t record : records) read_at = std::max(read_at, read_time(times, record));
        }
        std::this_thread::sleep_until(read_at + settle_time);
        bool changed = false;
        for (uint64_t record : records) {
            // A record no longer there, or no longer listed, is no user: it
            // tallies nothing and drops out of the places.
            bool listed = file.read_at(form.start + record * form.record_size, raw.data(), raw.size()) == raw.size() &&
                          form.listed(raw.data());
            if (listed) form.decode(raw.data(), user_);
            changed = sink.retake(record, listed ? &user_ : nullptr) || changed;
        }
        read_at = clock_type::now();
        whole_read = changed && sink.needs_whole_read();
        if (whole_read && !read_listed(file, path, form, block_, user_, sink, left_out_, error, &times)) return false;
        if (!changed) return true;
    }
}

}  // namespace boards::fixed
