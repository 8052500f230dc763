// RemoteAccess 2.50 / EleBBS user base: USERS.BBS, 1016-byte records with no
// header, names as Pascal strings, the four figures as plain counts. Users
// marked deleted, or hidden from the user list, are not listed.
#include "ra2.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base_files.h"
#include "fixed_records.h"
#include "platform/bytes.h"
#include "platform/dos_file.h"

namespace boards {

namespace {

using namespace platform::bytes;

constexpr uint16_t ra250_version = 0x0250;
constexpr size_t config_size = 6331;
constexpr size_t msg_base_path_at = 995;
constexpr size_t sysop_at = 1374;  // String[35], after the paths, the system name and the origin line
constexpr size_t record_size = 1016;

constexpr uint8_t attribute_deleted = 0x01;   // Attribute bit 0
constexpr uint8_t attribute2_hidden = 0x08;   // Attribute2 bit 3: not in the user list

// The system directory EleBBS would use when none is named.
std::string default_directory() {
    if (files::find(".", "CONFIG.RA")) return ".";
    for (const char* name : {"ELEBBS", "RA", "ELE", "elebbs", "ele"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return ".";
}

std::string hex_word(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

constexpr fixed::record_fields fields{fixed::u32_at(456), fixed::u32_at(468), fixed::u32_at(472), fixed::u16_at(448),
                                      {fixed::bits_at(434, attribute_deleted), fixed::bits_at(435, attribute2_hidden)}};

void decode(const uint8_t* raw, board_user& user) {
    fixed::figures(fields, raw, user);
    user.real_name.assign(pascal_view(raw, 0, 35));
    std::string_view handle = pascal_view(raw, 266, 35);
    user.name.assign(handle.empty() ? std::string_view(user.real_name) : handle);
}

}  // namespace

bool is_ra2_config(const std::string& dir) {
    std::optional<std::string> config = files::find(dir, "CONFIG.RA");
    if (!config) return false;
    platform::dos::binary_file file;
    uint8_t version[2];
    return file.open(*config, platform::dos::access::read_only) && file.read_at(0, version, 2) == 2 &&
           get_u16(version, 0) == ra250_version;
}

bool locate_ra2(const std::string& path, base_location& where, std::string& error) {
    const std::string dir = path.empty() ? default_directory() : path;
    if (!files::is_directory(dir)) {
        error = "no directory " + dir;
        return false;
    }
    std::string users_dir = dir;
    if (std::optional<std::string> config_path = files::find(dir, "CONFIG.RA")) {
        std::optional<std::string> config = files::read_small(*config_path, 65536);
        if (!config || config->size() < 2) {
            error = "cannot read " + *config_path;
            return false;
        }
        const auto* raw = reinterpret_cast<const uint8_t*>(config->data());
        // RA 2.6x changed the records and their layout is not known: only
        // the 2.50 version word with the 2.50 size is read as 2.50.
        if (uint16_t version = get_u16(raw, 0); version != ra250_version) {
            error = *config_path + " has version " + hex_word(version) + ", not RA 2.50's 0x0250";
            return false;
        }
        if (config->size() != config_size) {
            error = *config_path + " is " + std::to_string(config->size()) + " bytes, not RA 2.50's 6331";
            return false;
        }
        users_dir = files::from_base(dir, get_pascal(raw, msg_base_path_at, 60));
        where.files.push_back(*config_path);
    }
    std::optional<std::string> users = files::find(users_dir, "USERS.BBS");
    if (!users) {
        error = where.files.empty() ? "no CONFIG.RA or USERS.BBS in " + dir
                                    : "no USERS.BBS in " + users_dir + " (CONFIG.RA's message base path)";
        return false;
    }
    where.files.insert(where.files.begin(), *users);
    return true;
}

std::string ra2_sysop(const base_location& where) {
    if (where.files.size() < 2) return {};
    std::optional<std::string> config = files::read_small(where.files[1], 65536);
    if (!config || config->size() != config_size) return {};
    return get_pascal(reinterpret_cast<const uint8_t*>(config->data()), sysop_at, 35);
}

namespace {

bool layout_ra2(const base_location& where, fixed::layout& form, std::string& error) {
    if (where.files.empty()) {
        error = "no RA 2.50 user base located";
        return false;
    }
    form = {record_size, 0, fields, decode, SIZE_MAX, fixed::take_by_figures_of<fields>};
    return true;
}

// The base's source: its records by layout_ra2, the sysop from its CONFIG.RA.
class ra2_source : public fixed::source {
public:
    explicit ra2_source(const base_location& where) : fixed::source(where, layout_ra2) {}
    std::string configured_sysop() const override { return ra2_sysop(where_); }
};

}  // namespace

std::unique_ptr<user_source> open_ra2(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<ra2_source>(where);
}

}  // namespace boards
