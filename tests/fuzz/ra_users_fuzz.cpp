// Fuzz target: USERS.BBS with USERSXI.BBS as the ranking reads them, against
// the runtime's od_read_user. Input as user_base's: a flags byte (bit 0: no
// USERSXI.BBS), the length of USERS.BBS as 16 bits little-endian, then
// USERS.BBS and USERSXI.BBS. Every user the base gives is the record
// od_read_user reads at that number (its name, its handle as the other name,
// its four figures), one for each whole record, and a screen that shows
// every record reads the same users.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "boards/user_source.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool with_xi = (data[0] & 1) == 0;
    size_t users_length = std::min<size_t>(data[1] | data[2] << 8, size - 3);
    const std::string users(reinterpret_cast<const char*>(data + 3), users_length);
    const std::string usersxi(reinterpret_cast<const char*>(data + 3 + users_length), size - 3 - users_length);

    fuzz::session s;
    fuzz::clear_board();
    fuzz::write_file("USERS.BBS", users);
    if (with_xi) fuzz::write_file("USERSXI.BBS", usersxi);

    boards::base_location where;
    std::string error;
    FUZZ_CHECK(boards::locate("ra", fuzz::board_dir(), where, error));
    auto base = boards::open(where);
    std::vector<boards::board_user> read;
    FUZZ_CHECK(base->read(read, error));
    FUZZ_CHECK(read.size() == users.size() / 158);

    FUZZ_CHECK(od_open_users(fuzz::board_dir().c_str()) == 1);
    for (size_t i = 0; i < read.size(); ++i) {
        FUZZ_CHECK(od_read_user(static_cast<int16_t>(i)) == 1);
        const boards::board_user& u = read[i];
        FUZZ_CHECK(u.name == user_record->name);
        FUZZ_CHECK(u.real_name == (with_xi ? user_record->handle : ""));
        FUZZ_CHECK(u.calls == user_record->num_calls && u.uploads_kb == user_record->upload_k &&
                   u.downloads_kb == user_record->download_k && u.messages == user_record->msgs_posted);
    }
    od_close_users();

    std::vector<boards::board_user> for_screen;
    FUZZ_CHECK(base->read_for_screen(
        for_screen,
        [](std::span<const boards::board_user> now, std::vector<size_t>& shown) {
            for (size_t i = 0; i < std::min<size_t>(now.size(), 10); ++i) shown.push_back(i);
        },
        error));
    FUZZ_CHECK(for_screen == read);
    return 0;
}
