// Fuzz target: an RA 2.50 / EleBBS USERS.BBS as another program may leave it.
// Input: a flags byte (bit 0: a CONFIG.RA naming the board directory as the
// message base; bit 1: EleBBS's lower-case file names), then USERS.BBS. The
// base is found and read; every listed user comes from a whole record and
// keeps its names within their fields.
#include <string>
#include <vector>

#include "boards/user_source.h"
#include "fuzz_support.h"
#include "support/ra2_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool with_config = (data[0] & 1) != 0;
    const bool lower_case = (data[0] & 2) != 0;
    const std::string users(reinterpret_cast<const char*>(data + 1), size - 1);

    fuzz::clear_board();
    if (with_config) fuzz::write_file(lower_case ? "config.ra" : "CONFIG.RA", fixture::ra2::config_ra(fuzz::board_dir()));
    fuzz::write_file(lower_case ? "users.bbs" : "USERS.BBS", users);

    boards::base_location where;
    std::string error;
    FUZZ_CHECK(boards::locate("ra2", fuzz::board_dir(), where, error));
    std::vector<boards::board_user> read;
    FUZZ_CHECK(boards::open(where)->read(read, error));
    FUZZ_CHECK(read.size() <= users.size() / 1016);
    for (const auto& user : read) {
        FUZZ_CHECK(user.name.size() <= 35 && user.real_name.size() <= 35);
        FUZZ_CHECK(!user.name.empty() || user.real_name.empty());
    }
    return 0;
}
