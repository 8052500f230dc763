// Fuzz target: a Mystic 1.10 users.dat as another program may leave it, and
// the version field of mystic.dat. Input: a flags byte (bit 0: MYSTIC.DAT
// in upper case; bit 1: the next 17 bytes are mystic.dat's DataChanged
// field), then users.dat. mystic.dat names the board directory as its data
// path. A base found is read; every listed user comes from a whole record
// and keeps its names within their fields.
#include <string>
#include <vector>

#include "boards/user_source.h"
#include "fuzz_support.h"
#include "support/mystic_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool upper_case = (data[0] & 1) != 0;
    const bool own_version = (data[0] & 2) != 0;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string config = fixture::mystic::mystic_dat(fuzz::board_dir(), fuzz::board_dir());
    bool known = true;
    if (own_version) {
        if (rest.size() < 17) return 0;
        config.replace(0, 17, rest, 0, 17);
        rest.erase(0, 17);
        known = config.compare(0, 9, "\x08" "1.10 A11") == 0;
    }
    fuzz::clear_board();
    fuzz::write_file(upper_case ? "MYSTIC.DAT" : "mystic.dat", config);
    fuzz::write_file("users.dat", rest);

    boards::base_location where;
    std::string error;
    FUZZ_CHECK(boards::locate("mystic", fuzz::board_dir(), where, error) == known);
    if (!known) {
        FUZZ_CHECK(error.find("only Mystic 1.10") != std::string::npos);
        return 0;
    }
    std::vector<boards::board_user> read;
    FUZZ_CHECK(boards::open(where)->read(read, error));
    FUZZ_CHECK(read.size() <= rest.size() / 1536);
    for (const auto& user : read) {
        FUZZ_CHECK(user.name.size() <= 30 && user.real_name.size() <= 30);
        FUZZ_CHECK(!user.name.empty() || user.real_name.empty());
    }
    return 0;
}
