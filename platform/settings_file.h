// A settings file of `key = value` lines beside the environment: each key
// has an environment variable, and the variable wins over the file. Keys in
// any case; `#` or `;` start a comment at the start of a line or after a
// blank; a value may be quoted; an indented line is refused, not joined to
// the one above; a key the file's owner did not list is an error.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caller_charset.h"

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

// Where a door's settings come from: a value by key, and where it came
// from for messages ("DOOR_LINE", "/etc/door.ini line 4 (line)").
struct setting_source {
    std::function<std::optional<std::string>(std::string_view key)> get;
    std::function<std::string(std::string_view key)> origin;
};

// A setting's value as it may be shown: control bytes and non-ASCII as '?'.
std::string shown_value(std::string_view value);

// The caller's line as the `line` setting names it (kind words in any case).
struct line_choice {
    enum class kind { stdio, none, fd, telnet, listen, tty };
    kind how = kind::stdio;
    std::string text;    // as the sysop wrote it; empty when unset
    int fd = -1;         // fd:N, telnet:N
    std::string host;    // listen:[HOST:]PORT, empty when not given
    std::string port;    // its port, digits
    std::string device;  // tty:DEVICE
    // Whether the caller is on the door's standard input and output.
    bool on_stdio() const {
        return how == kind::stdio || ((how == kind::fd || how == kind::telnet) && fd <= 2);
    }
};

// The kit's settings, each read into its typed value. Each is false, with
// the message naming where the value came from in `error`, when it is not
// one the kit takes; an unset or empty value is the default.
bool read_line_setting(const setting_source& settings, line_choice& line, std::string& error);
// "tty" or "none" (in lower case), or nothing: the kit's choice.
bool read_local_setting(const setting_source& settings, std::optional<std::string>& local, std::string& error);
// An absolute directory or "none", or nothing: the default place.
bool read_monitor_setting(const setting_source& settings, std::optional<std::string>& monitor, std::string& error);
bool read_charset_setting(const setting_source& settings, caller_charset& charset, std::string& error);

// A `line` value read alone: what is wrong with it, said after the quoted
// value (" does not give a port number"), in `problem`.
std::optional<line_choice> parse_line_choice(std::string_view text, std::string& problem);

// Every kit setting a door's platform is made from.
struct door_choices {
    line_choice line;
    std::optional<std::string> local;
    std::optional<std::string> monitor;
    caller_charset charset = caller_charset::cp437;
};
// The monitor, the character set, the line and the sysop's terminal read in
// that order; false with the first one's message.
bool read_door_choices(const setting_source& settings, door_choices& choices, std::string& error);

}  // namespace platform
