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
#include "platform/settings_file.h"

namespace platform::linux_backend {

using platform::setting_source;

struct door_setup {
    door_choices choices;  // the kit's settings, read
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

// A start-up failure of a door with a caller on `line` (the `line`
// setting's choice, or null when there is no caller): logged; the caller
// told in one plain line where the line can be made without effect until
// opened (standard input and output, a descriptor handed over); and said on
// standard error, unless the caller is there and reads standard error too.
void report_startup_failure_to_caller(const std::string& message, const line_choice* line);

// Opens the log file `path` (the `log` setting), or syslog when none is
// set; a log that does not open is said on standard error and in syslog.
void start_log(const std::optional<std::string>& path, const std::string& program);

// Installs the whole platform (line, terminal, host, monitor, clock), once
// the signal handlers and the log are in place. False, with what went wrong
// making the caller's line in `error` (as make_line says it), when it
// cannot be made.
bool set_up_platform(const door_setup& setup, std::string& error);

// The kit's settings read into `setup.choices` and the platform set up from
// them; false with the message, naming where the bad value came from.
bool set_up_from_settings(const setting_source& settings, door_setup& setup, std::string& error);

}  // namespace platform::linux_backend
