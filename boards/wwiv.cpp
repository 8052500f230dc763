// WWIV 5.x user base: user.lst, user n at byte n * 1024 (record 0 is not a
// user), names as NUL-padded C strings. Deleted and inactive users are left
// out. The data directory comes from config.json, else from the 4.x
// config.dat that WWIV itself falls back to.
#include "wwiv.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base_files.h"
#include "fixed_records.h"
#include "platform/bytes.h"

namespace boards {

namespace {

using namespace platform::bytes;

constexpr size_t record_size = 1024;
// The field runs for 81 bytes from here; locate_wwiv checks the file's length against the same two
// numbers before it reads.
constexpr size_t config_dat_datadir_at = 204;
constexpr uint8_t inact_deleted = 0x01;
constexpr uint8_t inact_inactive = 0x02;

// config.json's "config" object: its data directory, or false with a reason.
bool datadir_from_json(const std::string& file, const std::string& text, std::string& datadir, std::string& error) {
    // The last argument turns off exceptions: malformed text comes back as a discarded value, so a
    // broken file becomes a reason for the sysop.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = file + " is not a JSON object";
        return false;
    }
    auto config = doc.find("config");
    if (config == doc.end() || !config->is_object()) {
        error = file + " has no \"config\" object";
        return false;
    }
    // WWIV itself refuses to run on another record length.
    if (auto reclen = config->find("userreclen"); reclen != config->end()) {
        // The type is tested first because get would throw on a string or object. A missing
        // userreclen is accepted, while 1024.0 is refused as not an integer.
        if (!reclen->is_number_integer() || reclen->get<int64_t>() != int64_t{record_size}) {
            error = file + " gives userreclen " +
                    reclen->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", not 1024";
            return false;
        }
    }
    auto dir = config->find("datadir");
    if (dir == config->end() || !dir->is_string()) {
        error = file + " has no config.datadir";
        return false;
    }
    datadir = dir->get<std::string>();
    return true;
}

// One mask, 0x01 | 0x02 = 0x03, covers both states in the byte at 576. The offsets are constexpr
// because layout_wwiv also passes them as a template argument, so decode and the figures-only path
// share one table.
constexpr fixed::record_fields fields{fixed::u16_at(720), fixed::u32_at(788), fixed::u32_at(792), fixed::u16_at(694),
                                      {fixed::bits_at(576, inact_deleted | inact_inactive)}};

// The real name (bytes 31 to 51) is filled before the name (bytes 0 to 30), since a user with an
// empty name is shown under the real one.
void decode(const uint8_t* raw, board_user& user) {
    fixed::figures(fields, raw, user);
    user.real_name.assign(cstr_view(raw, 31, 21));
    std::string_view name = cstr_view(raw, 0, 31);
    user.name.assign(name.empty() ? std::string_view(user.real_name) : name);
}

}  // namespace

bool locate_wwiv(const std::string& path, base_location& where, std::string& error) {
    std::string root = path;
    if (root.empty()) {
        const char* value = std::getenv("WWIV_DIR");
        // A WWIV_DIR set to nothing counts as unset, leaving the working directory.
        root = value != nullptr && *value != '\0' ? value : ".";
    }
    std::string datadir;
    std::string named_by;
    if (std::optional<std::string> json_path = files::find(root, "config.json")) {
        std::optional<std::string> text = files::read_small(*json_path, 4 << 20);
        if (!text) {
            error = "cannot read " + *json_path;
            return false;
        }
        if (!datadir_from_json(*json_path, *text, datadir, error)) return false;
        named_by = "config.json";
        where.files.push_back(*json_path);
    } else if (std::optional<std::string> dat_path = files::find(root, "config.dat")) {
        std::optional<std::string> config = files::read_small(*dat_path, 1 << 20);
        // 204 + 81 = 285 bytes is the least that holds the whole field; get_cstr below does no
        // check of its own against the file's end.
        if (!config || config->size() < config_dat_datadir_at + 81) {
            error = "cannot read " + *dat_path + (config ? " (too short)" : "");
            return false;
        }
        datadir = get_cstr(reinterpret_cast<const uint8_t*>(config->data()), config_dat_datadir_at, 81);
        named_by = "config.dat";
        where.files.push_back(*dat_path);
    } else if (!files::find(root, "user.lst")) {
        error = "no config.json, config.dat or user.lst in " + root;
        return false;
    }
    // datadir is relative to the BBS root.
    std::string data = files::from_base(root, datadir);
    // With no configuration file, datadir is still empty here, and the lookup rests on root alone.
    std::optional<std::string> users = files::find(data, "user.lst");
    if (!users) {
        error = "no user.lst in " + data + " (" + named_by + "'s datadir)";
        return false;
    }
    where.files.insert(where.files.begin(), *users);
    return true;
}

namespace {

bool layout_wwiv(const base_location& where, fixed::layout& form, std::string& error) {
    if (where.files.empty()) {
        error = "no WWIV user base located";
        return false;
    }
    form = {record_size, record_size, fields, decode, SIZE_MAX, fixed::take_by_figures_of<fields>};  // record 0 is not a user
    return true;
}

}  // namespace

// layout_wwiv is handed over uncalled, so its error is not reported from here. The home directory
// is ignored.
std::unique_ptr<user_source> open_wwiv(const base_location& where, const std::optional<std::string>&) {
    return std::make_unique<fixed::source>(where, layout_wwiv);
}

}  // namespace boards
