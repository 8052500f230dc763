// USERS.BBS records placed byte by byte: a length-prefixed name of up to 35
// characters at 0, then 16-bit little-endian figures at their offsets.
#include "board_users.h"

#include "record_bytes.h"

namespace board {

namespace {
constexpr size_t record_size = 158;
constexpr size_t name_at = 0;
constexpr size_t name_capacity = 35;
constexpr size_t msgs_posted_at = 128;
constexpr size_t num_calls_at = 134;
constexpr size_t upload_k_at = 140;
constexpr size_t download_k_at = 142;
}  // namespace

std::string users_bbs(const std::vector<user>& users) {
    std::string bytes;
    for (const auto& u : users) {
        std::string record(record_size, '\0');
        fixture::put_pascal(record, name_at, u.name, name_capacity);
        fixture::put_u16(record, msgs_posted_at, u.msgs_posted);
        fixture::put_u16(record, num_calls_at, u.num_calls);
        fixture::put_u16(record, upload_k_at, u.upload_k);
        fixture::put_u16(record, download_k_at, u.download_k);
        bytes += record;
    }
    return bytes;
}

}  // namespace board
