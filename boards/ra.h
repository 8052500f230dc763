// RemoteAccess 1.1x: USERS.BBS of 158-byte records with the handles of
// USERSXI.BBS, the base the runtime's od_read_user reads for applications.
// ra.cpp reads it for the ranking.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "user_source.h"

namespace boards {

// PATH is the directory holding USERS.BBS (at most 60 characters, as
// od_open_users takes it); empty, the board's own base, in the `home`
// given to open_ra (CONFIG.RA's message base path), which need not hold one
// yet.
bool locate_ra(const std::string& path, base_location& where, std::string& error);
// The source of a located base. A base named by PATH that does not open at
// a screen is looked for in `home`, where od_read_user would look next.
std::unique_ptr<user_source> open_ra(const base_location& where, const std::optional<std::string>& home);

}  // namespace boards
