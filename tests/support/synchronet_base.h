// Synchronet data directories for tests, laid out as the board writes them:
// user/user.tab (3.20 and later: 1000-byte lines, every field followed by a
// TAB, padded with TABs, LF last), user/user.dat (3.19 and earlier: 834-byte
// records, fields padded with ETX, CR LF at their fixed places), and
// user/name.dat; an install's ctrl/main.ini naming the data directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture::synchronet {

struct user {
    std::string alias;  // the name users are known by
    std::string name = {};  // real name
    uint32_t misc = 0;  // deleted 0x01, inactive 0x40
    uint32_t logons = 0;
    uint32_t posts = 0;
    uint64_t upload_bytes = 0;
    uint64_t download_bytes = 0;
    // The byte-count fields as written, when not the plain decimal of the
    // numbers above (user.dat of the 2022 builds: "12.0000G").
    std::string upload_text = {};
    std::string download_text = {};
};

constexpr uint32_t deleted = 0x01;
constexpr uint32_t inactive = 0x40;

std::string user_tab(const std::vector<user>& users);
std::string user_dat(const std::vector<user>& users);
std::string name_dat(const std::vector<user>& users);

enum class format { tab, dat, both };

// `data`/user/ with the user file(s) of `which` and name.dat.
void write_data_dir(const std::string& data, const std::vector<user>& users, format which = format::tab);

// An install under `root`: ctrl/main.ini whose [dir] data is `data_key`
// (omitted when empty, so Synchronet's default ../data/ holds), and the data
// directory it names (relative to ctrl/ unless absolute).
void write_install(const std::string& root, const std::vector<user>& users, const std::string& data_key = "../data/",
                   format which = format::tab);

}  // namespace fixture::synchronet
