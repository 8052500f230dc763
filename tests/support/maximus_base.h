// Maximus 3.0x bases for tests, laid out as the board writes them: USER.BBS
// of 460-byte records (struct_len 23). Every byte not named here is zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture::maximus {

struct user {
    std::string name;   // the caller's name
    std::string alias;  // only where the sysop enabled aliases
    uint16_t times = 0;
    uint32_t upload_k = 0;
    uint32_t download_k = 0;
    uint32_t posts = 0;
    uint16_t delflag = 0;
    uint8_t bits = 0;
};

constexpr uint16_t deleted = 0x01;    // UFLAG_DEL
constexpr uint16_t permanent = 0x02;  // UFLAG_PERM
constexpr uint8_t no_user_list = 0x10;

// Records of struct_len * 20 bytes (struct_len 0 still writes 460-byte records).
std::string user_bbs(const std::vector<user>& users, uint8_t struct_len = 23);

}  // namespace fixture::maximus
