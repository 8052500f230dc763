// The Linux platform set up from a door's settings: the caller's line from
// DOOR_LINE in the character set of DOOR_CHARSET, the sysop's terminal from
// DOOR_LOCAL, the node monitor of DOOR_MONITOR, the log of DOOR_LOG, the
// tick clock, the host services and the signals. default_setup.cpp also
// defines the runtime's install_default hook on top of it.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::linux_backend {

// Where a door's settings come from: a value by key (line, local, monitor,
// charset, log), and where it came from, for messages.
struct setting_source {
    std::function<std::optional<std::string>(std::string_view key)> get;
    std::function<std::string(std::string_view key)> origin;
};

struct door_setup {
    setting_source settings;
    std::string drop_dir;  // the monitor's default place is named from it
    caller_terminal (*caller_mode)() = nullptr;
    bool (*refused_from_monitor)(uint16_t key) = nullptr;
    // The program as the sysop's messages name it ("rankscope: log ...").
    std::string program = "rankscope";
};

// A setting's value as it may be shown: control bytes and non-ASCII as '?'.
std::string shown(std::string value);

// A start-up failure: to standard error, since standard output may be the
// caller, and to the log when there is one.
void report_startup_failure(const std::string& message);

// Opens the log of the `log` setting, or syslog when none is set; a log
// that does not open is said on standard error and in syslog.
void start_log(const setting_source& settings, const std::string& program);

// The `monitor` setting, checked: null when unset, else the directory (or
// "none"). False, with the message in `error`, when it is not a whole path.
bool monitor_setting(const setting_source& settings, std::optional<std::string>& value, std::string& error);

// Installs the whole platform (line, terminal, host, monitor, clock), once
// the signal handlers and the log are in place. False, with the message in
// `error`, when a setting is bad.
bool set_up_platform(const door_setup& setup, std::string& error);

}  // namespace platform::linux_backend
