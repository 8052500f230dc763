// USERS.BBS records placed byte by byte: a length-prefixed name of up to 35
// characters at 0, then 16-bit little-endian figures at their offsets.
#include "board_users.h"

#include "record_bytes.h"

namespace board {

namespace {
constexpr size_t record_size = 158;
constexpr size_t name_at = 0;
// With its length byte the name fills offsets 0 to 35.
constexpr size_t name_capacity = 35;
constexpr size_t msgs_posted_at = 128;
constexpr size_t num_calls_at = 134;
constexpr size_t upload_k_at = 140;
constexpr size_t download_k_at = 142;
constexpr size_t xi_record_at = 153;
constexpr size_t usersxi_size = 253;

// Starts from zeros, so whatever is not placed here, the extension record number included, reads
// as 0.
std::string record_of(const user& u) {
    std::string record(record_size, '\0');
    fixture::put_pascal(record, name_at, u.name, name_capacity);
    fixture::put_u16(record, msgs_posted_at, u.msgs_posted);
    fixture::put_u16(record, num_calls_at, u.num_calls);
    fixture::put_u16(record, upload_k_at, u.upload_k);
    fixture::put_u16(record, download_k_at, u.download_k);
    return record;
}
}  // namespace

std::string users_bbs(const std::vector<user>& users) {
    std::string bytes;
    for (const auto& u : users) bytes += record_of(u);
    return bytes;
}

void write_with_handles(const std::string& dir, const std::vector<user>& users) {
    // The extension file gets its full size first because it is filled from the back, while
    // USERS.BBS grows in order.
    std::string bbs, xi(users.size() * usersxi_size, '\0');
    for (size_t i = 0; i < users.size(); ++i) {
        std::string record = record_of(users[i]);
        // With three users the first gets extension record 2, at offset 506, and the last gets
        // record 0. The number is stored in 16 bits, so it must stay below 65536.
        size_t x = users.size() - 1 - i;
        fixture::put_u16(record, xi_record_at, static_cast<uint16_t>(x));
        fixture::put_pascal(xi, x * usersxi_size, users[i].handle, name_capacity);
        bbs += record;
    }
    fixture::write_file(dir + "/USERS.BBS", bbs);
    fixture::write_file(dir + "/USERSXI.BBS", xi);
}

}  // namespace board
