// The door's settings. Each has an environment variable and a key in
// rankscope.ini; the environment wins over the file. The file is found
// through RANKSCOPE_INI, else in the working directory, else beside the
// executable (one installed outside /usr), else /etc/rankscope.ini; it holds
// `key = value` lines, keys in any case; `#` or `;` start a comment at the
// start of a line or after a blank; a value may be quoted; an indented line
// is refused, not joined to the one above.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/settings_file.h"

namespace settings {

using setting = platform::setting_key;

// Every setting the door has (the kit's first); a key not listed here is
// an error in the file.
inline constexpr setting known[] = {
    {"line", "DOOR_LINE"},         {"local", "DOOR_LOCAL"},     {"userbase", "DOOR_USERBASE"},
    {"exclude", "DOOR_EXCLUDE"},   {"sysop", "DOOR_SYSOP"},     {"monitor", "DOOR_MONITOR"},
    {"charset", "DOOR_CHARSET"},   {"log", "DOOR_LOG"},         {"inactivity", "DOOR_INACTIVITY"},
    {"bulletins", "DOOR_BULLETINS"}, {"boardname", "DOOR_BOARDNAME"},
    {"dropfile", "DOOR_DROPFILE"},
    {"bulletin_mode", "DOOR_BULLETIN_MODE"},
};

// The file read when no other is found: the one a package installs.
inline constexpr const char* system_file = "/etc/rankscope.ini";

// Finds and reads the settings file: RANKSCOPE_INI, ./rankscope.ini, then
// rankscope.ini in the directory of argv0 (the program's full path) unless
// that is under /usr, where programs share a directory, then `fallback`. No
// file is not an error. False, with "FILE line N: ..." in `error`, when the
// file cannot be read or names an unknown key.
bool load(const char* argv0, std::string& error, const char* fallback = system_file);

// Reads exactly this file (for tests, and for RANKSCOPE_INI).
bool load_file(const std::string& path, std::string& error);

// Forgets the file's values (tests).
void reset();

// A setting's value: its environment variable when set, else the file's key.
std::optional<std::string> get(std::string_view key);

// A setting that is a path or the word none (monitor): "none" in any case
// is given as "none", a path as it is.
std::optional<std::string> get_path_or_none(std::string_view key);

// Where a value came from, for error messages: "DOOR_CHARSET", or
// "/etc/rankscope.ini line 4 (charset)"; the environment variable's name when
// the setting has no value at all.
std::string origin(std::string_view key);

// An octal permission mode ("644", "0640"): at most 0777, or nothing when
// the text is not one.
std::optional<int> parse_mode(std::string_view text);

// The file read by load, or empty when none was found.
const std::string& file_path();

}  // namespace settings
