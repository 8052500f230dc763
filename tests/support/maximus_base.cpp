// Maximus 3.0x test bases, byte by byte at the board's offsets.
#include "maximus_base.h"

#include <algorithm>

#include "record_bytes.h"

namespace fixture::maximus {

std::string user_bbs(const std::vector<user>& users, uint8_t struct_len) {
    // 23 gives 460 bytes. A small value such as 5 would give 100, so it is raised to 256, just
    // enough for the last fixed field, four bytes at 252.
    const size_t length = struct_len == 0 ? 460 : std::max<size_t>(size_t{struct_len} * 20, 256);
    std::string out;
    for (const user& u : users) {
        std::string r(length, '\0');
        put_cstr(r, 0, u.name, 36);
        put_cstr(r, 36, "Springfield, IL", 36);
        put_cstr(r, 72, u.alias, 21);
        put_u16(r, 128, u.times);
        put_u8(r, 135, u.bits);
        put_u8(r, 161, struct_len);
        put_u16(r, 164, u.delflag);
        put_u32(r, 166, u.posts);
        put_u32(r, 202, u.upload_k);
        put_u32(r, 206, u.download_k);
        put_u32(r, 248, u.upload_k / 100);  // files
        put_u32(r, 252, u.download_k / 100);
        // The two bytes at 404 need a record of at least 406, so shorter ones, such as 400 bytes
        // for struct_len 20, go without.
        if (length > 405) put_u16(r, 404, 30);  // priv
        out += r;
    }
    return out;
}

}  // namespace fixture::maximus
