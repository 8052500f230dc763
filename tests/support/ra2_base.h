// RemoteAccess 2.50 / EleBBS bases for tests, laid out as the board writes
// them: CONFIG.RA (6331 bytes, version word, message base path), USERS.BBS
// (1016-byte records), USERSIDX.BBS (name and handle CRCs) and USERSXI.BBS.
// Every byte not named here is zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture::ra2 {

struct user {
    std::string name;    // the real name
    std::string handle;  // the alias; may be empty
    uint32_t calls = 0;
    uint32_t upload_k = 0;
    uint32_t download_k = 0;
    uint16_t posts = 0;
    uint8_t attribute = 0;   // bit 0 deleted
    uint8_t attribute2 = 0;  // bit 3 hidden from the user list
};

constexpr uint8_t deleted = 0x01;
constexpr uint8_t hidden = 0x08;

std::string users_bbs(const std::vector<user>& users);
std::string usersidx_bbs(const std::vector<user>& users);
// `sysop` is the Sysop field (String[35] at 1374, where RA 1.1x has it too).
std::string config_ra(const std::string& msg_base_path, uint16_t version = 0x0250, const std::string& sysop = "");

// A whole board under `root`: CONFIG.RA in `sys`, the user files in `msgbase`
// (both relative to root), spelled in lower case as EleBBS does when
// `lower_case`. CONFIG.RA names the message base by its full path.
void write_board(const std::string& root, const std::string& sys, const std::string& msgbase,
                 const std::vector<user>& users, bool lower_case = false, const std::string& sysop = "");

}  // namespace fixture::ra2
