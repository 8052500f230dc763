// RemoteAccess 2.50 / EleBBS test bases, byte by byte at the board's offsets.
#include "ra2_base.h"

#include <filesystem>

#include "record_bytes.h"

namespace fixture::ra2 {

namespace {

// RA's name CRC: the reflected CRC-32 of the upper-cased name, started at
// all ones and not complemented at the end.
uint32_t name_crc(const std::string& name) {
    // With no complement at the end, an empty name keeps this starting value as its CRC, which is
    // what usersidx_bbs stores for a user without a handle.
    uint32_t crc = 0xFFFFFFFF;
    for (char c : name) {
        // Only a to z are folded; other bytes enter as they are. The unsigned cast keeps a byte
        // above 127 from being sign-extended into the upper bits of the CRC.
        auto byte = static_cast<uint8_t>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    return crc;
}

// Changes ASCII capitals only, so USERS.BBS becomes users.bbs; without lower_case the name comes
// back untouched.
std::string spelled(const std::string& name, bool lower_case) {
    std::string out = name;
    if (lower_case)
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string users_bbs(const std::vector<user>& users) {
    std::string out;
    for (size_t i = 0; i < users.size(); ++i) {
        const user& u = users[i];
        std::string r(1016, '\0');
        put_pascal(r, 0, u.name, 35);
        // The name fills offsets 0 to 35, a length byte and 35 characters, so the next field
        // starts at 36.
        put_pascal(r, 36, "Springfield, IL", 25);
        put_pascal(r, 266, u.handle, 35);
        r[434] = static_cast<char>(u.attribute);
        r[435] = static_cast<char>(u.attribute2);
        put_u16(r, 448, u.posts);
        put_u16(r, 450, 50);  // security
        put_u32(r, 456, u.calls);
        put_u32(r, 460, u.upload_k / 100);  // files
        put_u32(r, 464, u.download_k / 100);
        put_u32(r, 468, u.upload_k);
        put_u32(r, 472, u.download_k);
        // Zero-based, so the first user points at record 0; write_board lays out USERSXI.BBS with
        // one 200-byte record per user.
        put_u32(r, 962, static_cast<uint32_t>(i));  // XIrecord
        out += r;
    }
    return out;
}

// Entries keep the order of users_bbs, so user i has its two CRCs at byte 8 * i here and its
// record at 1016 * i there.
std::string usersidx_bbs(const std::vector<user>& users) {
    std::string out;
    for (const user& u : users) {
        std::string r(8, '\0');
        put_u32(r, 0, name_crc(u.name));
        put_u32(r, 4, name_crc(u.handle));
        out += r;
    }
    return out;
}

std::string config_ra(const std::string& msg_base_path, uint16_t version, const std::string& sysop) {
    std::string c(6331, '\0');
    // Stored low byte first: 0x0250 becomes the bytes 50 02 in hex.
    put_u16(c, 0, version);
    c[2] = static_cast<char>(253);  // ProductID as EleBBS writes it
    put_pascal(c, 995, msg_base_path, 60);
    put_pascal(c, 1374, sysop, 35);
    return c;
}

void write_board(const std::string& root, const std::string& sys, const std::string& msgbase,
                 const std::vector<user>& users, bool lower_case, const std::string& sysop) {
    namespace fs = std::filesystem;
    fs::path sys_dir = fs::path(root) / sys;
    fs::path msg_dir = fs::path(root) / msgbase;
    std::string msg_path = msg_dir.string();
    if (msg_path.back() != '/') msg_path += '/';
    // Only the file names are respelled; the directories sys and msgbase stay as the caller wrote
    // them.
    write_file(sys_dir / spelled("CONFIG.RA", lower_case), config_ra(msg_path, 0x0250, sysop));
    write_file(msg_dir / spelled("USERS.BBS", lower_case), users_bbs(users));
    write_file(msg_dir / spelled("USERSIDX.BBS", lower_case), usersidx_bbs(users));
    // Sized from the same list to stay in step with USERS.BBS: three users give 600 zero bytes, no
    // users an empty file.
    write_file(msg_dir / spelled("USERSXI.BBS", lower_case), std::string(200 * users.size(), '\0'));
}

}  // namespace fixture::ra2
