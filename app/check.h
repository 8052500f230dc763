// rankscope --check [DROPDIR [NODE]]: a set-up checked without a session,
// as `nginx -t` checks its configuration. The door's own start-up steps run
// (settings, command line, drop-file reader, user base chosen and read,
// the four rankings) on a platform that opens no line, writes no file and
// takes no lock; what they say is printed, one line per problem.
#pragma once

#include <functional>
#include <string>

#include "platform/settings_file.h"

namespace check {

// What only the program entry can look at (files and directories on the
// host); each gives the line to print and sets `problem` when the sysop
// must fix something.
struct host_checks {
    std::string settings_error;  // the settings file did not load: why
    // The caller's line as the `line` setting chose it, without opening it;
    // `problem` without the setting's name.
    std::function<std::string(const platform::line_choice& line, std::string& problem)> line;
    // The log file (`log`), without opening or creating it.
    std::function<std::string(const std::string& path, std::string& problem)> log;
    // The node monitor's directory for this drop-file directory, without making it.
    std::function<std::string(const std::string& drop_dir, std::string& problem)> monitor;
    // A file the session's end writes back (the drop file, EXITINFO.BBS):
    // "" when this user may replace it, else why not.
    std::function<std::string(const std::string& path)> write_back;
};

// Runs the check of the door as `rankscope DROPDIR - NODE` would start
// (argv[2] and argv[3] after "--check"), prints its report on standard
// output; 0 when all is well, 1 when there is a problem.
int run(int argc, char** argv, const host_checks& host);

}  // namespace check
