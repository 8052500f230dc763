// Synchronet fixture files (see synchronet_base.h), written field by field
// at Synchronet's columns and offsets.
#include "synchronet_base.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fixture::synchronet {

namespace {

// Turns one list of users into the contents of user.tab, user.dat and name.dat and writes them
// under a data directory. The three builders walk the list in the same order and give each user
// one fixed-length record, so a user's place in the list is the user number in all of them.
// write_data_dir picks the user files to write; write_install first writes main.ini, then has the
// data written where that ini points.
constexpr size_t tab_record = 1000;
constexpr size_t tab_fields = 68;  // 3.21
constexpr size_t dat_record = 834;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string upload(const user& u) { return u.upload_text.empty() ? std::to_string(u.upload_bytes) : u.upload_text; }
std::string download(const user& u) {
    return u.download_text.empty() ? std::to_string(u.download_bytes) : u.download_text;
}

// Keeps the record's length: text longer than the field is cut, and shorter text leaves the
// padding after it. "Sysop" in a 25-byte field replaces 5 bytes and leaves 20 of ETX.
void put(std::string& record, size_t offset, size_t length, const std::string& text) {
    record.replace(offset, std::min(length, text.size()), text.substr(0, length));
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

std::string user_tab(const std::vector<user>& users) {
    std::string out;
    for (size_t n = 0; n < users.size(); ++n) {
        const user& u = users[n];
        std::vector<std::string> field(tab_fields);
        field[0] = std::to_string(n + 1);
        field[1] = u.alias;
        field[2] = u.name;
        field[16] = hex(u.misc);
        field[32] = std::to_string(u.logons);
        field[37] = std::to_string(u.posts);
        field[42] = upload(u);
        field[43] = std::to_string(u.upload_bytes / 100000);  // files
        // Whole division: 250000 bytes give 2 files and anything under 100000 gives 0. The number
        // is used here even when upload_text replaces it in the field before.
        field[44] = download(u);
        field[45] = std::to_string(u.download_bytes / 100000);
        std::string line;
        for (const auto& f : field) line += f + '\t';
        // Pads or cuts to 999 bytes, so that the LF makes exactly 1000.
        line.resize(tab_record - 1, '\t');
        out += line + '\n';
    }
    return out;
}

std::string user_dat(const std::vector<user>& users) {
    std::string out;
    for (const user& u : users) {
        std::string record(dat_record, '\x03');
        put(record, 0, 25, u.alias);
        put(record, 25, 25, u.name);
        put(record, 388, 5, std::to_string(u.logons));
        put(record, 418, 5, std::to_string(u.posts));
        put(record, 445, 10, upload(u));
        put(record, 455, 5, std::to_string(u.upload_bytes / 100000));
        put(record, 460, 10, download(u));
        put(record, 470, 5, std::to_string(u.download_bytes / 100000));
        put(record, 538, 8, hex(u.misc));
        // The last pair fills bytes 832 and 833, the end of the record.
        for (size_t at : {58, 120, 182, 244, 316, 386, 443, 495, 533, 574, 650, 732, 828, 832})
            put(record, at, 2, "\r\n");
        out += record;
    }
    return out;
}

std::string name_dat(const std::vector<user>& users) {
    std::string out;
    for (const user& u : users) {
        std::string entry(25, '\x03');
        // A deleted user still takes 27 bytes, ETX and CR LF, so the users after it keep their
        // numbers.
        if (!(u.misc & deleted)) put(entry, 0, 25, u.alias);
        out += entry + "\r\n";
    }
    return out;
}

void write_data_dir(const std::string& data, const std::vector<user>& users, format which) {
    std::filesystem::path dir = std::filesystem::path(data) / "user";
    if (which != format::dat) write_file(dir / "user.tab", user_tab(users));
    if (which != format::tab) write_file(dir / "user.dat", user_dat(users));
    write_file(dir / "name.dat", name_dat(users));
}

void write_install(const std::string& root, const std::vector<user>& users, const std::string& data_key,
                   format which) {
    std::filesystem::path ctrl = std::filesystem::path(root) / "ctrl";
    std::string ini = "[dir]\n";
    if (!data_key.empty()) ini += "data = " + data_key + "\n";
    ini += "ctrl = ../ctrl/\nexec = ../exec/\n";
    write_file(ctrl / "main.ini", ini);
    std::filesystem::path data = data_key.empty() ? std::filesystem::path("../data/") : std::filesystem::path(data_key);
    // A relative key is joined to ctrl, so "../data/" lands beside ctrl under the root.
    write_data_dir(data.is_absolute() ? data.string() : (ctrl / data).string(), users, which);
}

}  // namespace fixture::synchronet
