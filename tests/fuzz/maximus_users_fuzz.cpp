// Fuzz target: a Maximus 3.0x USER.BBS as another program may leave it.
// Input: a flags byte (bit 0: the file spelled user.bbs), then USER.BBS.
// The record length comes from the first record; a file whose length this
// reader does not know is refused with a reason, and otherwise every listed
// user comes from a whole record and keeps its names within their fields.
#include <string>
#include <vector>

#include "boards/user_source.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string users(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::clear_board();
    fuzz::write_file((data[0] & 1) != 0 ? "user.bbs" : "USER.BBS", users);

    boards::base_location where;
    std::string error;
    const size_t length = users.size() > 161 ? size_t{static_cast<uint8_t>(users[161])} * 20 : 0;
    const bool known = users.size() <= 161 || length >= 256;
    FUZZ_CHECK(boards::locate("maximus", fuzz::board_dir(), where, error) == known);
    if (!known) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    std::vector<boards::board_user> read;
    FUZZ_CHECK(boards::open(where)->read(read, error));
    FUZZ_CHECK(length == 0 ? read.empty() : read.size() <= users.size() / length);
    for (const auto& user : read) FUZZ_CHECK(user.name.size() <= 36 && user.real_name.size() <= 36);
    return 0;
}
