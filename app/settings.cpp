// The door's settings: rankscope.ini found and read through the settings
// file reader, with RANKSCOPE's own keys beside the kit's.
#include "settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/settings_file.h"

namespace settings {

namespace {

platform::settings_file& file() {
    static platform::settings_file instance({std::begin(known), std::end(known)});
    return instance;
}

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
    reset();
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

void reset() { file().reset(); }

std::optional<std::string> get(std::string_view key) { return file().get(key); }

std::optional<std::string> get_path_or_none(std::string_view key) {
    std::optional<std::string> value = get(key);
    if (value && value->size() == 4) {
        std::string word = *value;
        for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == "none") *value = word;
    }
    return value;
}

std::string origin(std::string_view key) { return file().origin(key); }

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

const std::string& file_path() { return file().path(); }

}  // namespace settings
