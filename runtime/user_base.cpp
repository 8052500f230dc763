// The user base: USERS.BBS (158-byte records) with its optional extension
// file USERSXI.BBS (253-byte records), opened deny-none through the DOS file
// layer, read into and written from the one shared user_record. Fields sit at
// the little-endian offsets of user_layout.h; bytes no field interprets are
// carried through.
#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "door_internal.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"
#include "user_layout.h"

using namespace runtime;

user_rec* user_record;

namespace {

namespace layout = ra_layout;

constexpr size_t users_size = layout::users_size;
constexpr size_t usersxi_size = layout::usersxi_size;
constexpr size_t pair_size = users_size + usersxi_size;
constexpr size_t xi = users_size;  // where the USERSXI.BBS record starts in a raw pair
constexpr int16_t max_users = layout::most_users;

// The slots of session.user_files behind user_handle and userxi_handle.
constexpr int16_t users_slot = 0;
constexpr int16_t usersxi_slot = 1;

using platform::bytes::get_u16;
using platform::bytes::put_u16;

// The twelve length-prefixed strings: offset in the raw pair, capacity, and
// where the field lies in user_rec (N + 1 bytes there as on disk).
struct string_field {
    size_t raw;
    uint8_t capacity;
    size_t member;
};
constexpr string_field in_users(layout::text_field f, size_t member) { return {f.at, f.capacity, member}; }
constexpr string_field in_usersxi(layout::text_field f, size_t member) { return {xi + f.at, f.capacity, member}; }
constexpr string_field string_fields[] = {
    in_users(layout::name, offsetof(user_rec, name)),
    in_users(layout::location, offsetof(user_rec, location)),
    in_users(layout::password, offsetof(user_rec, password)),
    in_users(layout::data_phone, offsetof(user_rec, data_phone)),
    in_users(layout::voice_phone, offsetof(user_rec, voice_phone)),
    in_users(layout::last_time, offsetof(user_rec, last_time)),
    in_users(layout::last_date, offsetof(user_rec, last_date)),
    in_usersxi(layout::handle, offsetof(user_rec, handle)),
    in_usersxi(layout::comment, offsetof(user_rec, comment)),
    in_usersxi(layout::first_date, offsetof(user_rec, first_date)),
    in_usersxi(layout::birth_date, offsetof(user_rec, birth_date)),
    in_usersxi(layout::expiry_date, offsetof(user_rec, expiry_date)),
};

struct u16_field {
    size_t raw;
    uint16_t user_rec::*member;
};
constexpr u16_field u16_fields[] = {
    {layout::netmail_credit, &user_rec::netmail_credit},
    {layout::credit_pending, &user_rec::credit_pending},
    {layout::msgs_posted, &user_rec::msgs_posted},
    {layout::last_read, &user_rec::last_read},
    {layout::security, &user_rec::security},
    {layout::num_calls, &user_rec::num_calls},
    {layout::uploads, &user_rec::uploads},
    {layout::downloads, &user_rec::downloads},
    {layout::upload_k, &user_rec::upload_k},
    {layout::download_k, &user_rec::download_k},
    {layout::today_k, &user_rec::today_k},
    {layout::screen_length, &user_rec::screen_length},
    {layout::xi_record, &user_rec::xi_record},
};
constexpr size_t elapsed_time_at = layout::elapsed_time;

struct u8_field {
    size_t raw;
    uint8_t user_rec::*member;
};
constexpr u8_field u8_fields[] = {
    {layout::attrib1, &user_rec::attrib1}, {layout::last_pwd_change, &user_rec::last_pwd_change},
    {layout::attrib2, &user_rec::attrib2}, {layout::group, &user_rec::group},
    {xi + layout::screen_width, &user_rec::screen_width},
};

// Byte arrays carried as they are.
struct bytes_field {
    size_t raw;
    size_t size;
    size_t member;
};
constexpr bytes_field bytes_fields[] = {
    {layout::flag, 4, offsetof(user_rec, flag)},
    {layout::space, 3, offsetof(user_rec, space)},
    {xi + layout::combined_areas, 25, offsetof(user_rec, combined_areas)},
    {xi + layout::extra_space, 83, offsetof(user_rec, extra_space)},
};

char* member_at(user_rec& rec, size_t offset) { return reinterpret_cast<char*>(&rec) + offset; }
const char* member_at(const user_rec& rec, size_t offset) { return reinterpret_cast<const char*>(&rec) + offset; }

// A raw pair into the record. Each string field first takes the raw bytes
// as they are, then its text and terminator, so the bytes behind the text
// survive a write-back.
void unpack(const uint8_t* raw, user_rec& rec) {
    for (const auto& f : string_fields) {
        char* dest = member_at(rec, f.member);
        std::memcpy(dest, raw + f.raw, f.capacity + 1u);
        pasc2c(dest, reinterpret_cast<const char*>(raw + f.raw), f.capacity);
    }
    for (const auto& f : u16_fields) rec.*f.member = get_u16(raw, f.raw);
    rec.elapsed_time = static_cast<int16_t>(get_u16(raw, elapsed_time_at));
    for (const auto& f : u8_fields) rec.*f.member = raw[f.raw];
    for (const auto& f : bytes_fields) std::memcpy(member_at(rec, f.member), raw + f.raw, f.size);
}

// The record into a raw pair; the record is not changed.
void pack(const user_rec& rec, uint8_t* raw) {
    for (const auto& f : string_fields) {
        const char* field = member_at(rec, f.member);
        std::memcpy(raw + f.raw, field, f.capacity + 1u);
        // The text, bounded by the field even if the record lost its terminator.
        c2pasc(reinterpret_cast<char*>(raw + f.raw), f.capacity, field);
    }
    for (const auto& f : u16_fields) put_u16(raw, f.raw, rec.*f.member);
    put_u16(raw, elapsed_time_at, static_cast<uint16_t>(rec.elapsed_time));
    for (const auto& f : u8_fields) raw[f.raw] = rec.*f.member;
    for (const auto& f : bytes_fields) std::memcpy(raw + f.raw, member_at(rec, f.member), f.size);
}

// How much a sequential read takes from a file at once: some 400 USERS.BBS records.
constexpr size_t read_ahead_size = 64 * 1024;

void drop_read_ahead() {
    for (auto& block : session.user_blocks) block.bytes.clear();
}

// `count` bytes at `offset` of the user file in `slot` into `dest`; short at
// the end of the file. In sequence, from the bytes read ahead: when they do
// not hold the range and the reading goes on where they are (or nothing is
// held), the next block is read from `offset`; a jump elsewhere (a stray
// USERSXI.BBS record number) is read on its own and keeps the block.
size_t read_user_file(int16_t slot, uint64_t offset, uint8_t* dest, size_t count, bool in_sequence) {
    platform::dos::binary_file& file = session.user_files[slot];
    auto& block = session.user_blocks[slot];
    if (!in_sequence) return file.read_at(offset, dest, count);
    const uint64_t end = block.start + block.bytes.size();
    const bool held = offset >= block.start && offset + count <= end;
    if (!held) {
        if (!block.bytes.empty() && (offset < block.start || offset > end)) return file.read_at(offset, dest, count);
        block.bytes.resize(read_ahead_size);
        block.bytes.resize(file.read_at(offset, block.bytes.data(), read_ahead_size));
        block.start = offset;
    }
    const size_t available = static_cast<size_t>(std::min<uint64_t>(count, block.start + block.bytes.size() - offset));
    std::memcpy(dest, block.bytes.data() + (offset - block.start), available);
    return available;
}

std::unique_ptr<uint8_t[]> work_buffer() { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[pair_size]); }

platform::dos::binary_file& users() { return session.user_files[users_slot]; }
platform::dos::binary_file& usersxi() { return session.user_files[usersxi_slot]; }

}  // namespace

int od_open_users(const char* directory) {
    if (session.user_handle != -1) return 1;
    if (directory == nullptr) directory = (session.config_loaded && cfg != nullptr) ? cfg->msg_base_path : session.default_path;
    if (std::strlen(directory) > layout::directory_capacity) return 0;

    if (!users().open(makepath(directory, "USERS.BBS"), platform::dos::access::read_write)) return 0;
    session.user_handle = users_slot;
    int64_t records = users().length() / static_cast<int64_t>(users_size);
    session.num_users = static_cast<int16_t>(std::clamp<int64_t>(records, 0, max_users));
    session.user_number = -1;

    if (usersxi().open(makepath(directory, "USERSXI.BBS"), platform::dos::access::read_write)) {
        session.userxi_handle = usersxi_slot;
        session.user_type = 0;
    } else {
        session.userxi_handle = -1;
        session.user_type = 1;
    }

    if (!session.user_storage) session.user_storage.reset(new (std::nothrow) user_rec{});
    user_record = session.user_storage.get();
    if (user_record == nullptr) {
        od_close_users();
        return 0;
    }
    return 1;
}

// What a short read does not deliver (a missing USERSXI.BBS, a record beyond
// the end of a file) reads as zeros: empty strings and zero numbers.
int od_read_user(int16_t number) {
    if (session.user_handle == -1 && !od_open_users(nullptr)) return 0;
    session.user_number = number == -1 ? static_cast<int16_t>(session.user_number + 1) : number;
    if (session.user_number < 0 || session.user_number >= session.num_users) {
        session.user_number = -1;
        return 0;
    }
    auto raw = work_buffer();
    if (!raw) {
        session.user_number = -1;
        return 0;
    }
    // Reading in sequence goes through blocks read ahead; a record asked for
    // by number is read from the file as it is now.
    const bool in_sequence = number == -1;
    if (!in_sequence) drop_read_ahead();
    std::memset(raw.get(), 0, pair_size);
    read_user_file(users_slot, static_cast<uint64_t>(session.user_number) * users_size, raw.get(), users_size,
                   in_sequence);
    if (session.user_type == 0)
        read_user_file(usersxi_slot, static_cast<uint64_t>(get_u16(raw.get(), layout::xi_record)) * usersxi_size, raw.get() + xi,
                       usersxi_size, in_sequence);
    unpack(raw.get(), *user_record);
    return 1;
}

// A write that does not get all its bytes to the file reports failure.
int od_write_user() {
    if (session.user_handle == -1 || session.user_number == -1) return 0;
    auto raw = work_buffer();
    if (!raw) return 0;
    drop_read_ahead();  // what is read next shows this write (another user may share its USERSXI.BBS record)
    pack(*user_record, raw.get());
    bool ok = users().write_at(static_cast<uint64_t>(session.user_number) * users_size, raw.get(), users_size) == users_size;
    if (session.user_type == 0)
        ok = usersxi().write_at(static_cast<uint64_t>(user_record->xi_record) * usersxi_size, raw.get() + xi,
                                usersxi_size) == usersxi_size &&
             ok;
    return ok ? 1 : 0;
}

// Appends after the last whole record, also one another node added since
// the open, so that its new user is not overwritten.
int od_add_user() {
    if (session.user_handle == -1) return 0;
    int64_t records = users().length() / static_cast<int64_t>(users_size);
    int64_t number = std::max<int64_t>(session.num_users, records);
    if (number >= max_users) return 0;
    int16_t before = session.num_users;
    session.user_number = static_cast<int16_t>(number);
    session.num_users = static_cast<int16_t>(number + 1);
    if (od_write_user()) return 1;
    session.num_users = before;
    session.user_number = -1;
    return 0;
}

int od_close_users() {
    if (session.user_handle == -1) return 0;
    users().close();
    if (session.userxi_handle != -1) usersxi().close();
    drop_read_ahead();
    session.user_handle = -1;
    session.userxi_handle = -1;
    session.user_number = -1;
    session.num_users = 0;
    return 1;
}
