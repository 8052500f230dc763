// Reading a base of fixed-size records; see fixed_records.h.
#include "fixed_records.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/dos_file.h"

namespace boards::fixed {

namespace {

// Some 128 KB a read: a block that stays in the processor's cache while its
// records are ranked (a quarter of a megabyte came out slower), and few
// enough reads for bases of large records (32,767 RA 1.1x users are some 40
// reads, 1,000,000 Maximus users some 3,600).
constexpr size_t block_bytes = 128 * 1024;
// Rounds of choosing the shown records and reading them again before the
// screen takes them as last read. A round comes again only while a shown
// record keeps changing (each ranks the whole base again): a writer
// rewriting shown records every tenth of a millisecond, far faster than
// users log on and off, still settles well within this many.
constexpr int most_rounds = 32;
// Two reads of a record this far apart that agree did not both meet one
// write in progress: a board writes a record in a few microseconds.
constexpr auto settle_time = std::chrono::microseconds(100);
// Verified records kept from screen to screen: the places of all four
// figures, with room for a few that changed.
constexpr size_t most_verified = 64;

using clock_type = std::chrono::steady_clock;

settle_wait wait_hook = nullptr;

// A sleep ends up to the kernel's timer slack late (50 us unless set
// otherwise): slept to that much before the time, the rest given to any
// other thread that wants the processor until the time comes.
constexpr auto timer_slack = std::chrono::microseconds(50);

void wait_until(clock_type::time_point until) {
    if (wait_hook != nullptr) return wait_hook(until);
    if (clock_type::now() + timer_slack < until) std::this_thread::sleep_until(until - timer_slack);
    while (clock_type::now() < until) std::this_thread::yield();
}

// When `record` was read: the time of the block that holds it.
clock_type::time_point read_time(const std::vector<block_time>& times, uint64_t record) {
    auto after = std::upper_bound(times.begin(), times.end(), record,
                                  [](uint64_t r, const block_time& b) { return r < b.first; });
    return after == times.begin() ? clock_type::now() : std::prev(after)->read;
}

}  // namespace

void set_settle_wait(settle_wait wait) { wait_hook = wait; }

bool source::layout_now(std::string& file, layout& form, std::string& error) {
    if (layout_of_ == nullptr || !layout_of_(where_, form, error)) return false;
    file = where_.files.front();
    return true;
}

platform::dos::binary_file* source::kept_file(const std::string& path) {
    return file_.keep_open(path, platform::dos::access::read_only) ? &file_ : nullptr;
}

void source::forget_verified_unless_same(const layout& form) {
    // The stamp of the file as the read that called this just kept it open.
    const std::optional<platform::dos::file_stamp>& now = file_.kept_stamp();
    const std::optional<platform::dos::file_stamp>& was = verified_.file;
    if (now && was && now->same_file(*was) && now->size == was->size && form.record_size == verified_.record_size &&
        form.start == verified_.start)
        return;
    verified_.records.clear();
    verified_.file = now;
    verified_.record_size = form.record_size;
    verified_.start = form.start;
}

verified_record* source::verified(uint64_t record) {
    auto& kept = verified_.records;
    auto at = std::lower_bound(kept.begin(), kept.end(), record,
                               [](const verified_record& v, uint64_t r) { return v.record < r; });
    return at != kept.end() && at->record == record ? &*at : nullptr;
}

void source::keep_verified(uint64_t record, const board_user& user, clock_type::time_point first_read) {
    auto& kept = verified_.records;
    verified_record* v = verified(record);
    if (v == nullptr) {
        if (kept.size() >= most_verified) {
            // The one agreed on longest ago makes room.
            kept.erase(std::min_element(kept.begin(), kept.end(), [](const verified_record& a, const verified_record& b) {
                return a.agreed_in < b.agreed_in;
            }));
        }
        auto at = std::lower_bound(kept.begin(), kept.end(), record,
                                   [](const verified_record& k, uint64_t r) { return k.record < r; });
        v = &*kept.insert(at, verified_record{record, {}, {}});
    }
    v->user = user;
    v->first_read = first_read;
    v->agreed_in = whole_reads_;
    v->as_read = false;
}

bool source::read_whole(const std::string& path, const layout& form, user_sink& sink, std::string& error,
                        std::vector<block_time>* times) {
    left_out_ = 0;
    if (!file_.keep_open(path, platform::dos::access::read_only)) {
        error = "cannot open " + path;
        return false;
    }
    ++whole_reads_;
    sink.start();
    std::vector<verified_record>& kept = verified_.records;
    if (times != nullptr) {
        times->clear();
        forget_verified_unless_same(form);
        for (verified_record& v : kept) v.as_read = false;
    }
    if (form.record_size == 0) return true;
    const size_t size = form.record_size;
    const size_t per_block = std::max<size_t>(1, block_bytes / size);
    block_.resize(per_block * size);
    size_t next_kept = 0;  // the first verified record not yet passed
    // Records past the length the file had when it was kept open are not
    // asked for: a read there would only find its end.
    const uint64_t end =
        file_.kept_stamp() ? static_cast<uint64_t>(std::max<int64_t>(0, file_.kept_stamp()->size)) : UINT64_MAX;
    for (size_t left = form.most_records, first = 0; left > 0;) {
        const uint64_t offset = form.start + static_cast<uint64_t>(first) * size;
        const size_t wanted = std::min(per_block, left);
        const uint64_t there = end > offset ? (end - offset) / size : 0;
        if (there == 0) break;
        size_t whole = file_.read_at(offset, block_.data(), std::min<uint64_t>(wanted, there) * size) / size;
        if (sink.by_figures()) {
            const block_loop loop{block_.data(), size, whole, first, form.decode, user_, sink, left_out_};
            if (form.by_figures != nullptr)
                form.by_figures(loop);
            else
                take_by_figures(form.fields, loop);
        } else {
            for (size_t i = 0; i < whole; ++i) {
                const uint8_t* raw = block_.data() + i * size;
                if (!listed(form.fields, raw)) {
                    ++left_out_;
                    continue;
                }
                form.decode(raw, user_);
                sink.take(user_, first + i);
            }
        }
        if (times != nullptr) {
            // The time after the block was read: the latest its records can
            // have been read.
            auto read = clock_type::now();
            times->push_back({first, read});
            for (; next_kept < kept.size() && kept[next_kept].record < first + whole; ++next_kept) {
                verified_record& v = kept[next_kept];
                if (v.record < first || read - v.first_read < settle_time) continue;
                const uint8_t* raw = block_.data() + (v.record - first) * size;
                if (!listed(form.fields, raw)) continue;
                form.decode(raw, check_user_);
                v.as_read = check_user_ == v.user;
            }
        }
        if (whole < wanted) break;
        left -= whole;
        first += whole;
    }
    return true;
}

bool source::stream(user_sink& sink, std::string& error) {
    std::string path;
    layout form;
    return layout_now(path, form, error) && read_whole(path, form, sink, error);
}

bool source::stream_for_screen(user_sink& sink, std::string& error) {
    std::string path;
    layout form;
    if (!layout_now(path, form, error)) return false;
    if (!read_whole(path, form, sink, error, &block_times_)) return false;
    bool whole_read = true;  // the shown records were last read in the read of the whole
    auto read_at = clock_type::now();
    std::vector<uint8_t> raw(form.record_size);
    for (int round = 1;; ++round) {
        shown_.clear();
        sink.shown(shown_);
        if (round == most_rounds || shown_.empty()) return true;
        // Only the shown records not yet agreed on are read again: one the
        // read found as an earlier screen verified it, or that a read again
        // since agreed with, is a version the board wrote whole.
        unsure_.clear();
        for (uint64_t record : shown_) {
            verified_record* v = verified(record);
            if (v != nullptr && v->as_read) {
                v->agreed_in = whole_reads_;
                v->as_read = false;
            }
            if (v == nullptr || v->agreed_in != whole_reads_) unsure_.push_back(record);
        }
        if (unsure_.empty()) return true;
        // Each is read again the settle time after it was read: a record
        // read early in a large base has waited that long already. Slept,
        // not spun, but for the timer's slack: other nodes may want the
        // processor.
        if (whole_read) {
            read_at = read_time(block_times_, unsure_.front());
            for (uint64_t record : unsure_) read_at = std::max(read_at, read_time(block_times_, record));
        }
        wait_until(read_at + settle_time);
        bool changed = false;
        for (uint64_t record : unsure_) {
            // A record no longer there, or no longer listed, is no user: it
            // tallies nothing and drops out of the places.
            bool there = file_.read_at(form.start + record * form.record_size, raw.data(), raw.size()) ==
                             raw.size() &&
                         listed(form.fields, raw.data());
            if (there) form.decode(raw.data(), user_);
            bool differs = sink.retake(record, there ? &user_ : nullptr);
            if (!differs && there) keep_verified(record, user_, read_at);
            changed = differs || changed;
        }
        read_at = clock_type::now();
        whole_read = changed && sink.needs_whole_read();
        if (whole_read && !read_whole(path, form, sink, error, &block_times_)) return false;
        if (!changed) return true;
    }
}

}  // namespace boards::fixed
