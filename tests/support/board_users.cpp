// USERS.BBS records placed byte by byte: a length-prefixed name of up to 35
// characters at 0, then 16-bit little-endian figures at their offsets.
#include "board_users.h"

#include <algorithm>

namespace board {

namespace {
constexpr size_t record_size = 158;
constexpr size_t name_at = 0;
constexpr size_t name_capacity = 35;
constexpr size_t msgs_posted_at = 128;
constexpr size_t num_calls_at = 134;
constexpr size_t upload_k_at = 140;
constexpr size_t download_k_at = 142;

void put_u16(std::string& record, size_t at, uint16_t value) {
    record[at] = static_cast<char>(value & 0xFF);
    record[at + 1] = static_cast<char>(value >> 8);
}
}  // namespace

std::string users_bbs(const std::vector<user>& users) {
    std::string bytes;
    for (const auto& u : users) {
        std::string record(record_size, '\0');
        size_t length = std::min(u.name.size(), name_capacity);
        record[name_at] = static_cast<char>(length);
        record.replace(name_at + 1, length, u.name, 0, length);
        put_u16(record, msgs_posted_at, u.msgs_posted);
        put_u16(record, num_calls_at, u.num_calls);
        put_u16(record, upload_k_at, u.upload_k);
        put_u16(record, download_k_at, u.download_k);
        bytes += record;
    }
    return bytes;
}

}  // namespace board
