// RemoteAccess 2.50 and EleBBS: USERS.BBS of 1016-byte records, found
// through CONFIG.RA's message base path. ra2.cpp reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "user_source.h"

namespace boards {

// True when `dir` holds a CONFIG.RA (any case) whose version word is RA
// 2.50's 0x0250: such a board's users are in the 1016-byte layout.
bool is_ra2_config(const std::string& dir);

// PATH is the system directory holding CONFIG.RA (its message base path
// then names USERS.BBS's directory), or the directory of USERS.BBS itself;
// empty, it is found as EleBBS finds it (the current directory, else
// $ELEBBS, $RA, $ELE, $elebbs, $ele).
bool locate_ra2(const std::string& path, base_location& where, std::string& error);
// The sysop's name in a located base's CONFIG.RA (RA 2.50 keeps it where
// RA 1.1x does); empty when the base was found without one.
std::string ra2_sysop(const base_location& where);

// The source of a located base.
std::unique_ptr<user_source> open_ra2(const base_location& where, const std::optional<std::string>& home);

}  // namespace boards
