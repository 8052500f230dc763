// WWIV 5.x test bases, byte by byte at the board's offsets.
#include "wwiv_base.h"

#include <filesystem>

#include "record_bytes.h"

namespace fixture::wwiv {

namespace {

// Lays out WWIV user records, the name index and either form of config in memory, then writes them
// as a board directory. Each user becomes 1024 bytes that start as zeros, so whatever is not set
// here reads as zero. user_lst joins these records and names_lst numbers the same users, so both
// must get the same list in the same order; write_board sees to that.
std::string record(const user& u) {
    std::string r(1024, '\0');
    put_cstr(r, 0, u.name, 31);
    put_cstr(r, 31, u.real_name, 21);
    put_u8(r, 576, u.inact);
    put_u8(r, 584, 30);  // sl
    put_u16(r, 694, u.posts);
    put_u16(r, 714, static_cast<uint16_t>(u.upload_k / 100));  // files
    put_u16(r, 716, static_cast<uint16_t>(u.download_k / 100));
    put_u16(r, 720, u.logons);
    put_u32(r, 788, u.upload_k);
    put_u32(r, 792, u.download_k);
    return r;
}

}  // namespace

// Record zero comes first, so users[0] is user 1 and starts at byte 1024.
std::string user_lst(const std::vector<user>& users, const user& record_zero) {
    std::string out = record(record_zero);
    for (const user& u : users) out += record(u);
    return out;
}

std::string names_lst(const std::vector<user>& users) {
    std::string out;
    for (size_t i = 0; i < users.size(); ++i) {
        if (users[i].inact & deleted) continue;
        std::string entry(33, '\0');
        put_cstr(entry, 0, users[i].name, 31);
        // The number is the place in the full list, skipped users included: with the second of
        // three deleted, the third still gets 3.
        put_u16(entry, 31, static_cast<uint16_t>(i + 1));
        out += entry;
    }
    return out;
}

// datadir goes in without JSON escaping, so it must hold no quote or backslash.
std::string config_json(const std::string& datadir, int userreclen) {
    return "{\n  \"version\": 1,\n  \"config\": {\n    \"header\": {\"written_by_wwiv_num_version\": 550},\n"
           "    \"systemname\": \"Midnight Modem\",\n    \"msgsdir\": \"msgs/\",\n    \"gfilesdir\": \"gfiles/\",\n"
           "    \"datadir\": \"" + datadir + "\",\n    \"maxusers\": 500,\n    \"userreclen\": " +
           std::to_string(userreclen) + "\n  }\n}\n";
}

std::string config_dat(const std::string& datadir) {
    std::string c(5660, '\0');
    put_cstr(c, 0, "WWIV", 21);
    put_cstr(c, 21, "SYSPASS", 21);
    // Each field starts where the one before ends: 42 + 81 = 123, 123 + 81 = 204.
    put_cstr(c, 42, "msgs\\", 81);
    put_cstr(c, 123, "gfiles\\", 81);
    put_cstr(c, 204, datadir, 81);
    return c;
}

void write_board(const std::string& root, const std::string& datadir, const std::vector<user>& users, config form) {
    namespace fs = std::filesystem;
    if (form == config::json)
        write_file(fs::path(root) / "config.json", config_json(datadir));
    else
        write_file(fs::path(root) / "config.dat", config_dat(datadir));
    // The path uses the same datadir text as the config, so the two agree.
    write_file(fs::path(root) / datadir / "user.lst", user_lst(users));
    write_file(fs::path(root) / datadir / "names.lst", names_lst(users));
}

}  // namespace fixture::wwiv
