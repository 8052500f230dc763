// Mystic BBS 1.10 user base: users.dat, 1536-byte byte-packed records with
// no header. Deleted users and QWK network accounts are left out as Mystic's
// own top lists leave them, and locked-out users with them (Mystic has no
// inactive mark; locking out is the nearest).
#include "mystic.h"

#include <cstdlib>
#include <utility>

#include "base_files.h"
#include "fixed_records.h"
#include "platform/bytes.h"

namespace boards {

namespace {

using namespace platform::bytes;

constexpr const char* known_version = "1.10 A11";  // DataChanged of every 1.10 build
constexpr size_t data_path_at = 98;
constexpr size_t config_needed = data_path_at + 81;  // through DataPath
constexpr size_t record_size = 1536;

constexpr uint32_t locked_out = 0x01;
constexpr uint32_t deleted = 0x04;
constexpr uint32_t qwk_network = 0x100;

std::string default_directory() {
    if (files::find(".", "mystic.dat")) return ".";
    const char* value = std::getenv("mysticbbs");
    return value != nullptr && *value != '\0' ? value : ".";
}

constexpr fixed::record_fields fields{fixed::u32_at(1052), fixed::u32_at(1074), fixed::u32_at(1062), fixed::u32_at(1078),
                                      {fixed::bits_at(4, deleted | qwk_network | locked_out)}};

void decode(const uint8_t* raw, board_user& user) {
    fixed::figures(fields, raw, user);
    user.real_name.assign(pascal_view(raw, 39, 30));
    std::string_view handle = pascal_view(raw, 8, 30);
    user.name.assign(handle.empty() ? std::string_view(user.real_name) : handle);
}

}  // namespace

bool locate_mystic(const std::string& path, base_location& where, std::string& error) {
    const std::string dir = path.empty() ? default_directory() : path;
    std::optional<std::string> config_path = files::find(dir, "mystic.dat");
    if (!config_path) {
        error = "no mystic.dat in " + dir;
        return false;
    }
    std::optional<std::string> config = files::read_small(*config_path, 1 << 20);
    if (!config || config->size() < config_needed) {
        error = "cannot read " + *config_path + (config ? " (too short)" : "");
        return false;
    }
    const auto* raw = reinterpret_cast<const uint8_t*>(config->data());
    // Later versions are closed and their users.dat layout is unknown. The
    // length byte must be the version's own (a longer string is another one).
    if (std::string version = get_pascal(raw, 0, 8); raw[0] != version.size() || version != known_version) {
        error = *config_path + " is Mystic data version \"" + version + "\", not 1.10's \"" + known_version +
                "\"; only Mystic 1.10's users.dat can be read";
        return false;
    }
    std::string data_dir = files::from_base(dir, get_pascal(raw, data_path_at, 80));
    std::optional<std::string> users = files::find(data_dir, "users.dat");
    if (!users) {
        error = "no users.dat in " + data_dir + " (mystic.dat's data path)";
        return false;
    }
    where.files = {*users, *config_path};
    return true;
}

namespace {

bool layout_mystic(const base_location& where, fixed::layout& form, std::string& error) {
    if (where.files.empty()) {
        error = "no Mystic user base located";
        return false;
    }
    form = {record_size, 0, fields, decode, SIZE_MAX, fixed::take_by_figures_of<fields>};
    return true;
}

}  // namespace

std::unique_ptr<user_source> open_mystic(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<fixed::source>(where, layout_mystic);
}

}  // namespace boards
