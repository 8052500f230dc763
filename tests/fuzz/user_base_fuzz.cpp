// Fuzz target: USERS.BBS with USERSXI.BBS, as another program may leave them.
// Input: a flags byte (bit 0: no USERSXI.BBS), the length of USERS.BBS as
// 16 bits little-endian, then USERS.BBS and USERSXI.BBS. The pair is opened,
// read in sequence with every record written back, read by number at the
// edges, appended to and closed. A write-back of what was read leaves every
// byte as it was, except in a string field the reader could not keep whole
// (a length byte above its capacity, or a zero among its characters).
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz_support.h"

namespace {

constexpr size_t users_size = 158;
constexpr size_t usersxi_size = 253;

struct string_field {
    size_t offset;
    uint8_t capacity;
};
constexpr string_field users_strings[] = {{0, 35}, {36, 25}, {62, 15}, {78, 12}, {91, 12}, {104, 5}, {110, 8}};
constexpr string_field usersxi_strings[] = {{0, 35}, {36, 80}, {117, 8}, {151, 8}, {160, 8}};

// The record as the reader sees it: the file's bytes, zeros past its end.
std::string record_at(const std::string& file, size_t offset, size_t size) {
    std::string record(size, '\0');
    if (offset < file.size()) file.copy(record.data(), std::min(size, file.size() - offset), offset);
    return record;
}

bool kept_whole(const std::string& record, const string_field& f) {
    auto length = static_cast<uint8_t>(record[f.offset]);
    return length <= f.capacity && std::memchr(record.data() + f.offset + 1, '\0', length) == nullptr;
}

// Marks the bytes of the record at `offset` that a write-back may change.
template <size_t N>
void mark_loose(const std::string& file, size_t offset, size_t size, const string_field (&fields)[N],
                std::vector<bool>& loose) {
    std::string record = record_at(file, offset, size);
    for (const auto& f : fields)
        if (!kept_whole(record, f))
            for (size_t i = 0; i <= f.capacity; ++i)
                if (offset + f.offset + i < loose.size()) loose[offset + f.offset + i] = true;
}

bool unchanged_but_loose(const std::string& before, const std::string& after, const std::vector<bool>& loose) {
    if (after.size() < before.size()) return false;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i] && !loose[i]) return false;
    return true;
}

template <size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// Whether user_record holds record `number` of the file: its call count.
bool holds_record(const std::string& users, int16_t number) {
    std::string record = record_at(users, static_cast<size_t>(number) * users_size, users_size);
    uint16_t calls = static_cast<uint8_t>(record[134]) | static_cast<uint8_t>(record[135]) << 8;
    return user_record->num_calls == calls;
}

bool record_terminated(const user_rec& r) {
    return terminated(r.name) && terminated(r.location) && terminated(r.password) && terminated(r.data_phone) &&
           terminated(r.voice_phone) && terminated(r.last_time) && terminated(r.last_date) && terminated(r.handle) &&
           terminated(r.comment) && terminated(r.first_date) && terminated(r.birth_date) && terminated(r.expiry_date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool with_xi = (data[0] & 1) == 0;
    size_t users_length = std::min<size_t>(data[1] | data[2] << 8, size - 3);
    const std::string users(reinterpret_cast<const char*>(data + 3), users_length);
    const std::string usersxi(reinterpret_cast<const char*>(data + 3 + users_length), size - 3 - users_length);

    fuzz::session s;
    fuzz::clear_board();
    fuzz::write_file("USERS.BBS", users);
    if (with_xi) fuzz::write_file("USERSXI.BBS", usersxi);

    FUZZ_CHECK(od_open_users(fuzz::board_dir().c_str()) == 1);
    const auto count = static_cast<int16_t>(users.size() / users_size);
    FUZZ_CHECK(od_write_user() == 0);  // nothing read yet

    // Every record in sequence, each written back as it was read.
    std::vector<bool> users_loose(users.size()), usersxi_loose(usersxi.size());
    std::set<uint16_t> xi_written;
    for (int16_t i = 0; i < count; ++i) {
        FUZZ_CHECK(od_read_user(-1) == 1);
        FUZZ_CHECK(holds_record(users, i));
        FUZZ_CHECK(record_terminated(*user_record));
        FUZZ_CHECK(od_write_user() == 1);
        mark_loose(users, static_cast<size_t>(i) * users_size, users_size, users_strings, users_loose);
        uint16_t xi = user_record->xi_record;
        if (with_xi && xi_written.insert(xi).second)
            mark_loose(usersxi, size_t{xi} * usersxi_size, usersxi_size, usersxi_strings, usersxi_loose);
    }
    FUZZ_CHECK(od_read_user(-1) == 0);  // every whole record, and no more
    FUZZ_CHECK(od_write_user() == 0);

    auto users_after = fuzz::read_file("USERS.BBS");
    FUZZ_CHECK(users_after && users_after->size() == users.size());
    FUZZ_CHECK(unchanged_but_loose(users, *users_after, users_loose));
    if (with_xi) {
        // A record number past the end writes there (a far one makes a large
        // sparse file): only what was there before is compared.
        uint64_t length = 0;
        auto usersxi_after = fuzz::read_start("USERSXI.BBS", usersxi.size(), length);
        FUZZ_CHECK(usersxi_after && length >= usersxi.size());
        FUZZ_CHECK(unchanged_but_loose(usersxi, *usersxi_after, usersxi_loose));
    } else {
        FUZZ_CHECK(!fuzz::file_exists("USERSXI.BBS"));
    }

    // Reads by number at the edges, and the sequence after each.
    for (int16_t number :
         {int16_t{INT16_MIN}, int16_t{-2}, int16_t{0}, static_cast<int16_t>(count - 1), count, int16_t{INT16_MAX}}) {
        bool exists = number >= 0 && number < count;
        FUZZ_CHECK(od_read_user(number) == (exists ? 1 : 0));
        if (!exists) FUZZ_CHECK(od_write_user() == 0);  // no current record
        if (exists) FUZZ_CHECK(holds_record(users, number));
        if (exists && number + 1 < count) {
            FUZZ_CHECK(od_read_user(-1) == 1);
            FUZZ_CHECK(holds_record(users, static_cast<int16_t>(number + 1)));
        }
    }

    // The first user appended again: a copy of its record after the last whole one.
    if (count > 0 && count < INT16_MAX) {
        FUZZ_CHECK(od_read_user(0) == 1);
        FUZZ_CHECK(od_add_user() == 1);
        FUZZ_CHECK(od_read_user(-1) == 0);  // the new user is the last
        auto grown = fuzz::read_file("USERS.BBS");
        FUZZ_CHECK(grown && grown->size() == std::max(users.size(), (size_t{1} + count) * users_size));
        FUZZ_CHECK(grown->compare(size_t(count) * users_size, users_size, *grown, 0, users_size) == 0);
    }

    FUZZ_CHECK(od_close_users() == 1);
    FUZZ_CHECK(od_close_users() == 0);
    return 0;
}
