// A settings file of `key = value` lines beside the environment: each key
// has an environment variable, and the variable wins over the file. Keys in
// any case; `#` or `;` start a comment at the start of a line or after a
// blank; a value may be quoted; an indented line is refused, not joined to
// the one above; a key the file's owner did not list is an error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One setting: its key in the file and its environment variable.
struct setting_key {
    const char* key;
    const char* env;
};

// The settings every door on the kit has: the caller's line, the sysop's
// terminal, the node monitor, the caller's character set and the log.
inline constexpr setting_key door_setting_keys[] = {
    {"line", "DOOR_LINE"}, {"local", "DOOR_LOCAL"}, {"monitor", "DOOR_MONITOR"},
    {"charset", "DOOR_CHARSET"}, {"log", "DOOR_LOG"},
};

class settings_file {
public:
    explicit settings_file(std::vector<setting_key> keys);

    // Reads exactly this file, forgetting what was read before. False, with
    // "FILE line N: ..." in `error`, when it cannot be read or has a bad line.
    bool load_file(const std::string& path, std::string& error);
    // Forgets the file's values.
    void reset();

    // A setting's value: its environment variable when set, else the file's key.
    std::optional<std::string> get(std::string_view key) const;
    // Where a value came from, for error messages: "DOOR_CHARSET", or
    // "/etc/door.ini line 4 (charset)"; the environment variable's name when
    // the setting has no value at all.
    std::string origin(std::string_view key) const;
    // The file read, or empty when none was.
    const std::string& path() const { return path_; }
    const setting_key* find(std::string_view key) const;

    struct value {
        std::string text;
        int line = 0;
    };

private:
    std::vector<setting_key> keys_;
    std::map<std::string, value, std::less<>> values_;
    std::string path_;
};

}  // namespace platform
