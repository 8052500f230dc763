// Fuzz target: a WWIV 5.x user.lst and the config that leads to it, as
// another program may leave them. Input: a flags byte (bit 0: config.dat
// instead of config.json; bit 1: the config is taken from the input, its
// length as 16 bits little-endian first), then user.lst. Unless taken from
// the input, the config names the board directory as datadir. A base found
// is read; every listed user comes from a whole record after record 0 and
// keeps its names within their fields.
#include <algorithm>
#include <string>
#include <vector>

#include "boards/user_source.h"
#include "fuzz_support.h"
#include "support/wwiv_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool dat = (data[0] & 1) != 0;
    const bool own_config = (data[0] & 2) != 0;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string config = dat ? fixture::wwiv::config_dat(fuzz::board_dir()) : fixture::wwiv::config_json(fuzz::board_dir());
    if (own_config) {
        if (rest.size() < 2) return 0;
        size_t length = std::min<size_t>(static_cast<uint8_t>(rest[0]) | static_cast<uint8_t>(rest[1]) << 8, rest.size() - 2);
        config = rest.substr(2, length);
        rest.erase(0, 2 + length);
    }
    fuzz::clear_board();
    fuzz::write_file(dat ? "config.dat" : "config.json", config);
    fuzz::write_file("user.lst", rest);

    boards::base_location where;
    std::string error;
    bool found = boards::locate("wwiv", fuzz::board_dir(), where, error);
    FUZZ_CHECK(found || own_config);
    if (!found) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    std::vector<boards::board_user> read;
    FUZZ_CHECK(boards::open(where)->read(read, error));
    if (!own_config) FUZZ_CHECK(read.size() <= std::max<size_t>(rest.size() / 1024, 1) - 1);
    for (const auto& user : read) FUZZ_CHECK(user.name.size() <= 31 && user.real_name.size() <= 21);
    return 0;
}
