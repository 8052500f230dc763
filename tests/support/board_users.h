// USERS.BBS files for tests, written byte by byte at the record's offsets
// (independent of the runtime's user-base writer): names and the four
// figures the ranking screens read; every other byte is zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

struct user {
    std::string name;
    uint16_t num_calls = 0;
    uint16_t upload_k = 0;
    uint16_t download_k = 0;
    uint16_t msgs_posted = 0;
    std::string handle = {};  // in USERSXI.BBS, by write_with_handles
};

// One 158-byte record per user, in order; no USERSXI.BBS is needed.
std::string users_bbs(const std::vector<user>& users);

// USERS.BBS and USERSXI.BBS in `dir` with each user's handle, the extension
// records in reverse order so that xi_record is not the record number.
void write_with_handles(const std::string& dir, const std::vector<user>& users);

}  // namespace board
