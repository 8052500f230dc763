// Mystic BBS 1.10 test bases, byte by byte at the board's offsets.
#include "mystic_base.h"

#include <filesystem>

#include "record_bytes.h"

namespace fixture::mystic {

std::string users_dat(const std::vector<user>& users) {
    std::string out;
    for (size_t i = 0; i < users.size(); ++i) {
        const user& u = users[i];
        std::string r(1536, '\0');
        // Ids follow the position in the list, starting from 1.
        put_u32(r, 0, static_cast<uint32_t>(i + 1));  // PermIdx
        put_u32(r, 4, u.flags);
        put_pascal(r, 8, u.handle, 30);
        // The handle takes a length byte and 30 characters from offset 8, so this string begins
        // right behind it at 39.
        put_pascal(r, 39, u.real_name, 30);
        put_u32(r, 1052, u.calls);
        // One file per 100 K, rounded down: 2550 K gives 25. The field has 16 bits, so the count
        // wraps to 0 at 6553600 K, while the upload count below has 32.
        put_u16(r, 1058, static_cast<uint16_t>(u.download_k / 100));  // DLs (files)
        put_u32(r, 1062, u.download_k);
        put_u32(r, 1070, u.upload_k / 100);  // ULs (files)
        put_u32(r, 1074, u.upload_k);
        put_u32(r, 1078, u.posts);
        out += r;
    }
    return out;
}

std::string mystic_dat(const std::string& system_path, const std::string& data_path, const std::string& data_changed) {
    std::string c(5282, '\0');
    put_pascal(c, 0, data_changed, 8);
    put_pascal(c, 17, system_path, 80);
    put_pascal(c, 98, data_path, 80);
    return c;
}

void write_board(const std::string& root, const std::string& data, const std::vector<user>& users) {
    namespace fs = std::filesystem;
    std::string data_path = (fs::path(root) / data).string();
    // The path stored in mystic.dat ends in exactly one added slash at most; an empty data already
    // yields a path ending in one.
    if (data_path.back() != '/') data_path += '/';
    write_file(fs::path(root) / "mystic.dat", mystic_dat(root + "/", data_path));
    write_file(fs::path(data_path) / "users.dat", users_dat(users));
}

}  // namespace fixture::mystic
