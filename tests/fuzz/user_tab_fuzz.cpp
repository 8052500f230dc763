// Fuzz target: Synchronet's user.tab (3.20 and later) as another program may leave it.
// Input: the file's bytes. Every whole record is read; a user is never made
// of bytes beyond its own record, and nothing is read past the file.
#include <vector>

#include "boards/user_source.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t record = 1000;
    fuzz::clear_board();
    fuzz::write_file("user.tab", std::string_view(reinterpret_cast<const char*>(data), size));
    boards::base_location where{"synchronet", fuzz::board_dir(), {fuzz::board_dir() + "/user.tab"}, {}};
    std::vector<boards::board_user> users;
    std::string error;
    FUZZ_CHECK(boards::open(where)->read(users, error));
    FUZZ_CHECK(users.size() <= size / record);
    for (const auto& u : users) {
        FUZZ_CHECK(u.name.size() <= 999 && u.real_name.size() <= 999);
        FUZZ_CHECK(u.name.find('\t') == std::string::npos && u.real_name.find('\t') == std::string::npos);
        FUZZ_CHECK(u.uploads_kb <= UINT64_MAX / 1024 && u.downloads_kb <= UINT64_MAX / 1024);
    }
    return 0;
}
