// What rankscope --check can only learn from the host: whether the caller's
// line, the log file and the node monitor's directory are there and usable,
// looked at without opening or making anything. Each gives the line to
// print and sets `problem` when the sysop must fix something.
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <optional>
#include <string>

#include "platform/settings_file.h"

namespace platform::linux_backend {

// The line as chosen; for a serial port, `problem` says what is wrong with
// its device ("/dev/ttyS9: No such file or directory").
std::string describe_line(const line_choice& line, std::string& problem);

// The log file `path`, without opening or creating it.
std::string check_log_file(const std::string& path, std::string& problem);

// The node monitor's directory for this drop-file directory, as the
// `monitor` setting (read, or nothing) places it, without making it.
std::string check_monitor_place(const std::optional<std::string>& monitor, const std::string& drop_dir,
                                std::string& problem);

// Whether the drop file at `path` can be written back: the end of a session
// writes a file beside it and renames it over the old one, and leaves a file
// its user may not write as it is. Empty when it can; else why not.
std::string check_write_back(const std::string& path);

}  // namespace platform::linux_backend
