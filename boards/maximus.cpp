// Maximus 3.0x user base: USER.BBS, fixed-length records with no header,
// names as NUL-padded C strings. The first record's struct_len gives the
// record length in units of 20 bytes (23 in 3.0x: 460 bytes); 0 marks the
// 180-byte records of older versions, whose layout is another. Deleted
// users and those kept off the user list are left out.
#include "maximus.h"

#include <cstdlib>
#include <utility>

#include "base_files.h"
#include "fixed_records.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"

namespace boards {

namespace {

using namespace platform::bytes;

constexpr size_t struct_len_at = 161;
constexpr size_t least_record = 256;  // through the last field read (ndown at 252)
constexpr uint16_t uflag_deleted = 0x01;
constexpr uint8_t bits_no_user_list = 0x10;

// The record length the file's first record gives: 0 for an empty file,
// false with a reason for one this reader does not know.
bool record_length(platform::dos::binary_file& users, const std::string& file, size_t& length, std::string& error) {
    uint8_t struct_len = 0;
    if (users.read_at(struct_len_at, &struct_len, 1) != 1) {
        length = 0;  // not even one record: no users
        return true;
    }
    if (struct_len == 0) {
        error = file + " holds the 180-byte user records of Maximus before 3.0, which are not read";
        return false;
    }
    length = size_t{struct_len} * 20;
    if (length < least_record) {
        error = file + " gives a record length of " + std::to_string(length) + " bytes, too short for Maximus 3.0x";
        return false;
    }
    return true;
}

// C:\MAX\MAX.PRM -> C:\MAX\ and MAX.PRM; a bare name is in ".".
std::string directory_of(const std::string& file) {
    size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? "." : file.substr(0, slash + 1);
}
std::string name_of(const std::string& file) {
    size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

constexpr fixed::record_fields fields{fixed::u16_at(128), fixed::u32_at(202), fixed::u32_at(206), fixed::u32_at(166),
                                      {fixed::bits_at(164, uflag_deleted), fixed::bits_at(135, bits_no_user_list)}};

void decode(const uint8_t* raw, board_user& user) {
    fixed::figures(fields, raw, user);
    user.real_name.assign(cstr_view(raw, 0, 36));
    std::string_view alias = cstr_view(raw, 72, 21);
    user.name.assign(alias.empty() ? std::string_view(user.real_name) : alias);
}

}  // namespace

bool locate_maximus(const std::string& path, base_location& where, std::string& error) {
    std::string dir = path;
    if (dir.empty()) {
        const char* prm = std::getenv("MAXIMUS");
        dir = prm != nullptr && *prm != '\0' ? directory_of(prm) : ".";
    }
    std::optional<std::string> users;
    if (!files::is_directory(dir)) {
        users = files::find(directory_of(dir), name_of(dir));
        if (!users) {
            error = "no directory or user file " + dir;
            return false;
        }
    } else if (!(users = files::find(dir, "USER.BBS"))) {
        error = "no USER.BBS in " + dir;
        return false;
    }
    platform::dos::binary_file file;
    if (!file.open(*users, platform::dos::access::read_only)) {
        error = "cannot open " + *users;
        return false;
    }
    size_t length = 0;
    if (!record_length(file, *users, length, error)) return false;
    where.files = {*users};
    return true;
}

namespace {

// The base's source: the record length read before each read from the
// file the read reads.
class maximus_source : public fixed::source {
public:
    explicit maximus_source(const base_location& where) : fixed::source(where) {}

protected:
    bool layout_now(std::string& file, fixed::layout& form, std::string& error) override {
        if (where_.files.empty()) {
            error = "no Maximus user base located";
            return false;
        }
        file = where_.files.front();
        platform::dos::binary_file* users = kept_file(file);
        if (users == nullptr) {
            error = "cannot open " + file;
            return false;
        }
        size_t length = 0;
        if (!record_length(*users, file, length, error)) return false;
        form = {length, 0, fields, decode, SIZE_MAX, fixed::take_by_figures_of<fields>};  // length 0: not even one record
        return true;
    }
};

}  // namespace

std::unique_ptr<user_source> open_maximus(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<maximus_source>(where);
}

}  // namespace boards
