// What rankscope --check looks at on the host (host_checks.h): stat and
// access only, nothing opened or made.
#include "host_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "monitor.h"

namespace platform::linux_backend {

// Returns the description whatever the checks find. A fault goes only into `problem`, which is
// left as it came when there is none, and only a tty line is checked at all.
std::string describe_line(const line_choice& line, std::string& problem) {
    using kind = line_choice::kind;
    switch (line.how) {
        case kind::stdio:
            return line.text.empty()
                       ? "stdio (none set): the caller on standard input and output, or a socket DOOR32.SYS names"
                       : "stdio: the caller on standard input and output";
        case kind::none: return "none: no caller can be reached (the door refuses a remote drop file)";
        case kind::fd:
        case kind::telnet: return line.text + ": the caller on the descriptor the board hands over";
        case kind::listen: return line.text + ": the first telnet client on that port";
        // The one kind that leaves the switch: the checks below need a device path, and the other
        // kinds have returned by now.
        case kind::tty: break;
    }
    const std::string& device = line.device;
    struct stat st;
    // stat follows links, so a link to a serial port is judged by the port itself.
    if (stat(device.c_str(), &st) != 0)
        problem = device + ": " + std::strerror(errno);
    else if (!S_ISCHR(st.st_mode))
        problem = device + " is not a serial device";
    else if (access(device.c_str(), R_OK | W_OK) != 0)
        problem = device + ": " + std::strerror(errno);
    return line.text + ": a serial port";
}

namespace {

// Whether a directory or file may be written by every user without the
// sticky bit that keeps them from replacing each other's files.
bool open_to_all(const struct stat& st) {
    // The sticky bit excuses directories only: a directory of mode 1777 gives false, one of 0777
    // true, and a file of 0666 true.
    return (st.st_mode & S_IWOTH) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
}

}  // namespace

// `problem` must come in empty: the words after the path are added only while it is, so a leftover
// message would drop them. The tests form one chain, so the first fault found is the one told.
std::string check_log_file(const std::string& path, std::string& problem) {
    struct stat st;
    // lstat, so that a link to nothing counts as there and is reported, instead of passing for a
    // log still to be made.
    if (lstat(path.c_str(), &st) == 0) {
        // For a link this stat also refills `st` from the target, so the type and mode tests below
        // judge the file that would be written.
        if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
            problem = "log " + path + ": a link to nothing (" + std::strerror(errno) + ")";
        } else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
            problem = "log " + path + " is not a file";
        } else if (access(path.c_str(), W_OK) != 0) {
            problem = "log " + path + " cannot be written (" + std::strerror(errno) +
                      "): the door logs to syslog instead";
        } else if (open_to_all(st)) {
            problem = "log " + path + " may be written by every user: anyone could put lines in it (chmod o-w)";
        }
        return path + (problem.empty() ? " (there, writable)" : "");
    }
    // A bare name such as "door.log" has an empty parent, which means the current directory.
    std::string parent = std::filesystem::path(path).parent_path().string();
    const std::string dir = parent.empty() ? std::string(".") : parent;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = "log " + path + ": no directory " + dir + ": the door logs to syslog instead";
    } else if (access(dir.c_str(), W_OK | X_OK) != 0) {
        problem = "log " + path + ": the door cannot make it in " + dir + " (" + std::strerror(errno) +
                  "): it logs to syslog instead";
    }
    return path + (problem.empty() ? " (made at the first line)" : "");
}

std::string check_monitor_place(const std::optional<std::string>& value, const std::string& drop_dir,
                                std::string& problem) {
    if (value && *value == "none") return "none (no node monitor)";
    // An unset value and an empty one both become null here, so they are treated alike.
    const char* setting = value && !value->empty() ? value->c_str() : nullptr;
    if (setting != nullptr && *setting != '/') return *value;  // said with the settings
    monitor_place place = door_monitor_place(setting, drop_dir);
    std::string path = place.path();
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        std::string why;
        if (!monitor_dir_usable(path, false, why)) problem = "monitor: " + why;
        return path + (problem.empty() ? " (there, the door's user's alone)" : "");
    }
    // Not made yet: the door makes it (0700) at the first session, if it may.
    std::string parent = std::filesystem::path(path).parent_path().string();
    // Climbs to the nearest ancestor that exists: for /a/b/mon with only /a there, it tries /a/b,
    // then stops at /a. The tests for empty and "/" end the climb where parent_path has nothing
    // further to give.
    while (!parent.empty() && parent != "/" && stat(parent.c_str(), &st) != 0)
        parent = std::filesystem::path(parent).parent_path().string();
    if (!parent.empty() && access(parent.c_str(), W_OK | X_OK) != 0)
        problem = "monitor: " + path + " cannot be made in " + parent + " (" + std::strerror(errno) + ")";
    return path + (problem.empty() ? " (made at the first session)" : "");
}

// Returns the problem itself, empty when there is none. The directory is tested first, so a
// writable file in a directory that cannot be written is still reported.
std::string check_write_back(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string dir = parent.empty() ? std::string(".") : parent.string();
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "its directory " + dir + " cannot be written (" + std::strerror(errno) + ")";
    struct stat st;
    // A file not there yet is no problem, but a link to nothing is: lstat finds the link and
    // access fails on its target.
    if (lstat(path.c_str(), &st) == 0 && access(path.c_str(), W_OK) != 0)
        return std::string("the file cannot be written (") + std::strerror(errno) + ")";
    return "";
}

}  // namespace platform::linux_backend
