// Bases of fixed-size records (RA 1.1x, RA 2.50, Mystic, WWIV, Maximus) as
// their readers share them: the file read in large blocks into the users the
// board lists, and for a screen the records it shows read again. Such a base
// has no locks a reader could take, so a record a board is rewriting while
// the door reads it can come out with its name from one version and its
// figures from another; a screen's records are read until two reads apart
// agree, and the records so verified are kept for the next screen, which
// reads again only those it finds changed. Each board's file gives only its
// layout.
#pragma once

#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "user_source.h"

namespace boards::fixed {

// When a block of a read was read: its first record and the time.
struct block_time {
    uint64_t first;
    std::chrono::steady_clock::time_point read;
};

// A shown record as two reads the settle time apart agreed on it: its user
// and the time of the first of them. A later read that finds the record the
// same needs no wait and no read again.
struct verified_record {
    uint64_t record;
    board_user user;
    std::chrono::steady_clock::time_point first_read;
    // The read of the whole (counted from the source's first) whose user of
    // this record, or its read again since, agreed with `user`.
    uint64_t agreed_in = 0;
    bool as_read = false;  // the last read of the whole found it as `user`
};

// How a screen waits out the settle time before it reads the shown records
// again: its own sleep, unless a test sets another (null: the sleep again).
using settle_wait = void (*)(std::chrono::steady_clock::time_point until);
void set_settle_wait(settle_wait wait);

// A little-endian number in a record: the 32 bits from byte `at`, of which
// `mask` keeps the number's own (0xFFFF for one of 16 bits; 0: none). Read
// so, every field is one load, whatever its width.
struct field {
    uint32_t at = 0;
    uint32_t mask = 0;
};
constexpr field u16_at(uint32_t at) { return {at, 0xFFFF}; }
constexpr field u32_at(uint32_t at) { return {at, 0xFFFFFFFF}; }
// Bits of the byte at `at` (or of the 32 bits from it).
constexpr field bits_at(uint32_t at, uint32_t bits) { return {at, bits}; }

// Where a board keeps a record's four figures, and the bits that keep its
// user off the user list: read for every record of the base, without a call.
// Every field's four bytes lie within the record.
struct record_fields {
    field calls, uploads_kb, downloads_kb, messages;
    std::array<field, 2> unlisted{};  // the user is listed when none is set
};

inline uint32_t value_of(const uint8_t* raw, field f) {
    uint32_t value;
    std::memcpy(&value, raw + f.at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    return value & f.mask;
}
inline bool listed(const record_fields& fields, const uint8_t* raw) {
    return (value_of(raw, fields.unlisted[0]) | value_of(raw, fields.unlisted[1])) == 0;
}
// The four figures written over `user`'s.
inline void figures(const record_fields& fields, const uint8_t* raw, board_user& user) {
    user.calls = value_of(raw, fields.calls);
    user.uploads_kb = value_of(raw, fields.uploads_kb);
    user.downloads_kb = value_of(raw, fields.downloads_kb);
    user.messages = value_of(raw, fields.messages);
}

// What the loop over a block's records takes (see take_by_figures).
struct block_loop {
    const uint8_t* records;
    size_t record_size;
    size_t count;
    uint64_t first;  // the record number of the first
    const std::function<void(const uint8_t* raw, board_user& user)>& decode;
    board_user& user;  // written over by decode
    user_sink& sink;
    size_t& left_out;
};

// The loop every record of a large base goes through, for a sink that asks
// by figures, kept to loads and compares: the floors in locals (the
// records' bytes could otherwise alias them and have them read again for
// every record), the users that pass no floor counted here and handed over
// once a block. Made for one board's fields (take_by_figures_of) their
// offsets and masks are constants in the code.
[[gnu::always_inline]] inline void take_by_figures(const record_fields& fields, const block_loop& b) {
    std::array<uint64_t, 4> floor = b.sink.figure_floors();
    uint64_t passed = 0, left_out = 0;
    uint32_t any_calls = 0, any_uploads = 0, any_downloads = 0, any_messages = 0;
    const uint8_t* raw = b.records;
    for (size_t i = 0; i < b.count; ++i, raw += b.record_size) {
        if (!listed(fields, raw)) {
            ++left_out;
            continue;
        }
        uint32_t calls = value_of(raw, fields.calls), uploads = value_of(raw, fields.uploads_kb),
                 downloads = value_of(raw, fields.downloads_kb), messages = value_of(raw, fields.messages);
        if (calls > floor[0] || uploads > floor[1] || downloads > floor[2] || messages > floor[3]) {
            b.decode(raw, b.user);
            b.sink.take(b.user, b.first + i);
            floor = b.sink.figure_floors();
            continue;
        }
        ++passed;
        any_calls |= calls;
        any_uploads |= uploads;
        any_downloads |= downloads;
        any_messages |= messages;
    }
    b.left_out += left_out;
    b.sink.count_passed(passed, {any_calls != 0, any_uploads != 0, any_downloads != 0, any_messages != 0});
}
template <record_fields fields>
void take_by_figures_of(const block_loop& b) {
    take_by_figures(fields, b);
}

// How one board lays out its records.
struct layout {
    size_t record_size = 0;  // 0: no records (a file with none to give the length)
    uint64_t start = 0;      // the byte of the first record
    // The figures and whether the board lists the user of a record.
    record_fields fields;
    // The user of a listed record as the ranking takes it, written over
    // `user` (every field: its strings' memory is used again from one read
    // to the next). Called only for a user the sink needs by its figures.
    std::function<void(const uint8_t* raw, board_user& user)> decode;
    size_t most_records = SIZE_MAX;  // records past this many are not read
    // take_by_figures_of<fields>; none: take_by_figures with `fields` as read.
    void (*by_figures)(const block_loop& block) = nullptr;
};

// A base of fixed-size records in where().files.front(), read by the
// layout it has now.
class source : public user_source {
public:
    using layout_reader = bool (*)(const base_location& where, layout& form, std::string& error);
    // `layout_of` null: the kind overrides layout_now.
    explicit source(base_location where, layout_reader layout_of = nullptr)
        : user_source(std::move(where)), layout_of_(layout_of) {}

    bool stream(user_sink& sink, std::string& error) override;
    // Every shown record is read again, the settle time after the read it
    // came from, and one that changed since (perhaps read half-written) is
    // retaken as it is now (as no user when the board no longer lists it)
    // and the shown records asked for again; should the sink need them, the
    // records are all read again first. A few rounds at most, then the
    // records as last read. A shown record the read found as an earlier
    // screen last verified it is not waited for nor read again; the records
    // so kept are forgotten when the file is another, or of another length.
    bool stream_for_screen(user_sink& sink, std::string& error) override;
    bool reads_every_screen() const override { return true; }

protected:
    // The file and layout of the records as they are now, before each read
    // (a board may give the record length in the file itself).
    virtual bool layout_now(std::string& file, layout& form, std::string& error);
    // The file the reads read, kept open from one read to the next (for a
    // layout_now that reads the layout from it); null when it does not open.
    platform::dos::binary_file* kept_file(const std::string& path);

private:
    // The records the last screens verified, for the base as it was then.
    struct verified_base {
        std::optional<platform::dos::file_stamp> file;
        size_t record_size = 0;
        uint64_t start = 0;
        std::vector<verified_record> records;  // ascending by record
    };
    // Every listed user into `sink`; for a screen (`times` given), the time
    // of each block and the verified records checked against the read.
    bool read_whole(const std::string& path, const layout& form, user_sink& sink, std::string& error,
                    std::vector<block_time>* times = nullptr);
    // Drops the verified records unless the file open now is theirs.
    void forget_verified_unless_same(const layout& form);
    // The verified record `record`, null when none is kept.
    verified_record* verified(uint64_t record);
    void keep_verified(uint64_t record, const board_user& user, std::chrono::steady_clock::time_point first_read);

    layout_reader layout_of_;
    // Kept from one read to the next, so a screen's read takes no new memory
    // and no search for the file.
    platform::dos::binary_file file_;
    std::vector<uint8_t> block_;
    board_user user_;
    board_user check_user_;
    std::vector<block_time> block_times_;  // of the last read of the whole
    std::vector<uint64_t> shown_, unsure_;
    verified_base verified_;
    uint64_t whole_reads_ = 0;
};

}  // namespace boards::fixed
