// Mystic BBS 1.10 bases for tests, laid out as the board writes them:
// mystic.dat (5282 bytes: DataChanged, SystemPath, DataPath) and users.dat
// (1536-byte records). Every byte not named here is zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture::mystic {

struct user {
    std::string handle;
    std::string real_name;
    uint32_t calls = 0;
    uint32_t upload_k = 0;
    uint32_t download_k = 0;
    uint32_t posts = 0;
    uint32_t flags = 0;
};

constexpr uint32_t locked_out = 0x01;
constexpr uint32_t no_ratio = 0x02;
constexpr uint32_t deleted = 0x04;
constexpr uint32_t qwk_network = 0x100;

std::string users_dat(const std::vector<user>& users);
std::string mystic_dat(const std::string& system_path, const std::string& data_path,
                       const std::string& data_changed = "1.10 A11");

// mystic.dat in `root`, users.dat in root/`data` (named by its full path).
void write_board(const std::string& root, const std::string& data, const std::vector<user>& users);

}  // namespace fixture::mystic
