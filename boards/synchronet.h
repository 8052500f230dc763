// Synchronet's user base: data/user/user.tab (3.20 and later: fixed
// 1000-byte lines of TAB-separated fields) or data/user/user.dat (3.19 and
// earlier: 834-byte records of ETX-padded fields), read under the shared
// per-record locks Synchronet's own readers take. synchronet.cpp reads both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "user_source.h"

namespace boards {

// PATH is the data directory (what Synchronet passes as SBBSDATA), the
// control directory (main.ini), or the install holding ctrl/ and data/;
// empty, it is $SBBSDATA, else the control directory $SBBSCTRL (default
// /sbbs/ctrl). user.tab is taken when both files are there.
bool locate_synchronet(const std::string& path, base_location& where, std::string& error);
std::unique_ptr<user_source> open_synchronet(const base_location& where, const std::optional<std::string>& home);

namespace synchronet {

// A byte count as Synchronet writes one: plain decimal, or an estimate such
// as "12.0000G" (K, M, G, T, P: powers of 1024). Saturates; 0 for no number.
uint64_t parse_byte_count(std::string_view text);

}  // namespace synchronet

}  // namespace boards
