// The door's settings: rankscope.ini found and read through the settings
// file reader, with RANKSCOPE's own keys beside the kit's.
#include "settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/cp437.h"
#include "platform/settings_file.h"
#include "state.h"

namespace settings {

namespace {

platform::settings_file& file() { return app.settings; }

// The program's directory, when its path names one (the program entry
// passes the executable's full path) and it is not under /usr: /usr/bin is
// every program's, and a package's settings are in /etc.
std::string executable_dir(const char* argv0) {
    if (!argv0 || !std::strchr(argv0, '/')) return {};
    std::string dir = std::filesystem::path(argv0).parent_path().string();
    if (dir == "/usr" || dir.rfind("/usr/", 0) == 0) return {};
    return dir;
}

}  // namespace

bool load_file(const std::string& path, std::string& error) { return file().load_file(path, error); }

bool load(const char* argv0, std::string& error, const char* fallback) {
    file().reset();
    if (const char* named = std::getenv("RANKSCOPE_INI"); named && *named) return load_file(named, error);
    std::error_code ec;
    // By its full name, so a message about one of its lines says which file.
    if (std::filesystem::is_regular_file("rankscope.ini", ec))
        return load_file(std::filesystem::absolute("rankscope.ini", ec).string(), error);
    std::string dir = executable_dir(argv0);
    if (!dir.empty()) {
        std::string beside = dir + "/rankscope.ini";
        if (std::filesystem::is_regular_file(beside, ec)) return load_file(beside, error);
    }
    if (fallback && std::filesystem::exists(fallback, ec)) return load_file(fallback, error);
    return true;
}

std::optional<std::string> get(std::string_view key) { return file().get(key); }

std::string origin(std::string_view key) { return file().origin(key); }

platform::setting_source source() { return {get, origin}; }

std::optional<int> parse_mode(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int mode = 0;
    for (char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        mode = mode * 8 + (c - '0');
    }
    if (mode > 0777) return std::nullopt;
    return mode;
}

std::optional<named_base> userbase() {
    std::optional<std::string> value = get("userbase");
    if (!value || value->empty()) return std::nullopt;
    size_t colon = value->find(':');
    return named_base{value->substr(0, colon), colon == std::string::npos ? "" : value->substr(colon + 1), *value,
                      origin("userbase")};
}

namespace {

std::optional<std::string> cp437_name(std::string_view key) {
    std::optional<std::string> value = get(key);
    if (!value || value->empty()) return std::nullopt;
    return platform::cp437::cp437_from_utf8(*value);
}

}  // namespace

std::optional<std::string> sysop() { return cp437_name("sysop"); }

std::optional<std::string> board_name() { return cp437_name("boardname"); }

bool read_inactivity(std::optional<int16_t>& seconds, std::string& error) {
    constexpr long least = 10;
    constexpr long most = 1820;
    seconds.reset();
    std::optional<std::string> value = get("inactivity");
    if (!value || value->empty()) return true;
    char* end = nullptr;
    errno = 0;
    long given = std::strtol(value->c_str(), &end, 10);
    if (errno != 0 || end == value->c_str() || *end != '\0' || given < least || given > most) {
        std::string shown;
        for (char c : *value) shown += (c < 0x20 || c > 0x7E) ? '?' : c;
        error = origin("inactivity") + " \"" + shown + "\" is not a number of seconds from " + std::to_string(least) +
                " to " + std::to_string(most);
        return false;
    }
    seconds = static_cast<int16_t>(given);
    return true;
}

bool read_bulletin_mode(int& mode, std::string& error) {
    std::optional<std::string> value = get("bulletin_mode");
    if (!value || value->empty()) return true;
    std::optional<int> parsed = parse_mode(*value);
    if (!parsed) {
        error = origin("bulletin_mode") + " \"" + *value + "\" is not an octal mode such as 0644";
        return false;
    }
    mode = *parsed;
    return true;
}

const std::string& file_path() { return file().path(); }

}  // namespace settings
