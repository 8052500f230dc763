// The door program: the sysop's commands (--help, --version, --bulletins,
// --monitor), then the Linux platform installed from RANKSCOPE's settings
// (platform/linux/default_setup.cpp) and the ranking door run on it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/bulletins.h"
#include "app/check.h"
#include "app/rankscope.h"
#include "app/settings.h"
#include "app/usage.h"
#include "platform/linux/default_setup.h"
#include "platform/linux/line.h"
#include "platform/linux/linux.h"
#include "platform/linux/monitor.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "runtime/door.h"

namespace {

using namespace platform::linux_backend;

platform::caller_terminal caller_terminal_mode() {
    return {od_control.caller_ansi != 0, od_control.od_avatar != 0};
}

// The shell key is refused from a monitor, whatever key the door gave it.
bool refused_from_monitor(uint16_t key) { return key == od_control.key_dosshell; }

// RANKSCOPE's settings, for the platform's set-up.
setting_source door_settings() {
    return {[](std::string_view key) { return settings::get(key); },
            [](std::string_view key) { return settings::origin(key); }};
}

// The caller's line as the settings name it, for a start-up failure that
// comes before the door has made it: made only where that has no effect
// until it is opened (standard input and output, an inherited descriptor).
std::unique_ptr<platform::serial_line> line_for_failure(const char* setting) {
    std::string word = setting != nullptr ? setting : "";
    for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!word.empty() && word != "stdio" && !word.starts_with("fd:") && !word.starts_with("telnet:")) return nullptr;
    std::string ignored;
    return make_line(setting, ignored);
}

// Whether standard error is the file standard output is (a board's pty or
// socket on all three), where a caller would read the sysop's text.
bool stderr_is_stdout() {
    struct stat out, err;
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// A start-up failure: to the log (syslog when none is open) and to standard
// error, since standard output may be the caller, unless the caller reads
// standard error too; the caller gets one plain line. `line` is the
// caller's line once made; before that it is made from the setting.
// False for rankscope --monitor, which has no caller.
bool runs_door = true;

int startup_failure(const std::string& message, platform::serial_line* line = nullptr) {
    platform::log::line("Critical Error [RANKSCOPE]: " + message);
    std::unique_ptr<platform::serial_line> made;
    if (line == nullptr && runs_door) {
        made = line_for_failure(settings::get("line").value_or("").c_str());
        line = made.get();
    }
    bool caller_there = line != nullptr && (line->opened() || line->caller_waiting());
    if (line != nullptr) tell_caller_not_set_up(*line);
    if (!(caller_there && line->on_stdio() && stderr_is_stdout()))
        std::fprintf(stderr, "Critical Error [RANKSCOPE]: %s\n\n", message.c_str());
    return 0;
}

// The node as the board gives it on the command line (DROPDIR - NODE, or
// DROPDIR NODE), for the log's lines before the door reads it itself.
std::string node_of(int argc, char** argv) {
    const char* given = argc > 3 ? argv[3] : argc == 3 && std::strcmp(argv[2], "-") != 0 ? argv[2] : "1";
    return *given != '\0' ? given : "?";
}

// --check's look at what only the host can see, opening and making nothing.
std::string check_line(const std::string& setting, std::string& problem) {
    std::string word = setting;
    for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (word.empty()) return "stdio (none set): the caller on standard input and output, or a socket DOOR32.SYS names";
    if (word == "stdio") return "stdio: the caller on standard input and output";
    if (word == "none") return "none: no caller can be reached (the door refuses a remote drop file)";
    if ((word.starts_with("fd:") || word.starts_with("telnet:")) && digits(word.substr(word.find(':') + 1)))
        return setting + ": the caller on the descriptor the board hands over";
    if (word.starts_with("listen:")) {
        std::string port = word.substr(word.rfind(':') + 1);
        if (digits(port) && std::stol(port) <= 65535) return setting + ": the first telnet client on that port";
    }
    if (word.starts_with("tty:")) {
        std::string device = setting.substr(4);
        struct stat st;
        if (stat(device.c_str(), &st) != 0)
            problem = settings::origin("line") + ": " + device + ": " + std::strerror(errno);
        else if (!S_ISCHR(st.st_mode))
            problem = settings::origin("line") + ": " + device + " is not a serial device";
        else if (access(device.c_str(), R_OK | W_OK) != 0)
            problem = settings::origin("line") + ": " + device + ": " + std::strerror(errno);
        return setting + ": a serial port";
    }
    problem = settings::origin("line") + " \"" + shown(setting) +
              "\" is not stdio, fd:N, telnet:N, listen:[HOST:]PORT, tty:DEVICE or none";
    return setting;
}

// Whether a directory or file may be written by every user without the
// sticky bit that keeps them from replacing each other's files.
bool open_to_all(const struct stat& st) {
    return (st.st_mode & S_IWOTH) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
}

std::string check_log(const std::string& path, std::string& problem) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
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
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = "log " + path + ": no directory " + dir + ": the door logs to syslog instead";
    } else if (access(dir.c_str(), W_OK | X_OK) != 0) {
        problem = "log " + path + ": the door cannot make it in " + dir + " (" + std::strerror(errno) +
                  "): it logs to syslog instead";
    }
    return path + (problem.empty() ? " (made at the first line)" : "");
}

std::string check_monitor(const std::string& drop_dir, std::string& problem) {
    std::optional<std::string> value = settings::get_path_or_none("monitor");
    if (value && *value == "none") return "none (no node monitor)";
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
    while (!parent.empty() && parent != "/" && stat(parent.c_str(), &st) != 0)
        parent = std::filesystem::path(parent).parent_path().string();
    if (!parent.empty() && access(parent.c_str(), W_OK | X_OK) != 0)
        problem = "monitor: " + path + " cannot be made in " + parent + " (" + std::strerror(errno) + ")";
    return path + (problem.empty() ? " (made at the first session)" : "");
}

// The end of a session writes a drop file beside itself and renames it
// over the old one, and leaves a file its user may not write as it is.
std::string check_write_back(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "its directory " + dir + " cannot be written (" + std::strerror(errno) + ")";
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && access(path.c_str(), W_OK) != 0)
        return std::string("the file cannot be written (") + std::strerror(errno) + ")";
    return "";
}

// Where the board guides are installed: beside the program's prefix
// (PREFIX/bin/rankscope, PREFIX/share/doc/rankscope/docs/boards), else the
// package's place.
std::string guides_directory(const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path prefix = fs::path(program).parent_path().parent_path();
    fs::path guides = prefix / "share/doc/rankscope/docs/boards";
    if (!program.empty() && fs::is_directory(guides, ec)) return guides.string() + "/";
    return "/usr/share/doc/rankscope/docs/boards/";
}

}  // namespace

int main(int argc, char** argv) {
    // The settings file is also looked for beside the executable, however the
    // board named it (a bare name found on PATH, a relative path): from here
    // on argv[0] is the executable's full path.
    static std::string self;
    std::error_code self_error;
    self = std::filesystem::read_symlink("/proc/self/exe", self_error).string();
    if (argc > 0 && !self_error && !self.empty()) argv[0] = self.data();
    // Options for the sysop at a shell; any other first argument is the drop-file directory.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        print_usage(stdout, guides_directory(self));
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        print_version(stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--bulletins") == 0) {
        install_batch_signal_handlers();
        // Logged as the door logs; run from cron, a log that does not open is said.
        std::string ignored;  // a bad settings file is the bulletins' own error
        auto path = settings::load(argv[0], ignored) ? settings::get("log") : std::nullopt;
        if (!path || path->empty()) {
            use_syslog();
        } else {
            std::string log_error;
            if (!open_log(path->c_str(), log_error))
                std::fprintf(stderr, "rankscope --bulletins: log: %s; logging to syslog instead (journalctl -t rankscope)\n",
                             log_error.c_str());
        }
        platform::log::set_source("bulletins");
        return bulletins::run(argc, argv);
    }

    // rankscope --check [DROPDIR [NODE]]: the set-up checked, no session.
    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
        if (argc > 4) {
            std::fprintf(stderr, "usage: rankscope --check [DROPDIR [NODE]]\n");
            return 2;
        }
        check::host_checks host;
        settings::load(argv[0], host.settings_error);
        host.line = check_line;
        host.log = check_log;
        host.monitor = check_monitor;
        host.write_back = check_write_back;
        return check::run(argc, argv, host);
    }

    // Any other option is a mistake at the shell (-h included): the usage.
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0' && std::strcmp(argv[1], "--monitor") != 0) {
        std::fprintf(stderr, "rankscope: unknown option \"%s\"\n\n", shown(argv[1]).c_str());
        print_usage(stderr, guides_directory(self));
        return 2;
    }

    install_signal_handlers();
    // Every line logged from here names the node, settings errors included.
    runs_door = argc < 2 || std::strcmp(argv[1], "--monitor") != 0;
    if (runs_door) platform::log::set_source("node " + node_of(argc, argv));

    std::string settings_error;
    if (!settings::load(argc > 0 ? argv[0] : nullptr, settings_error)) {
        use_syslog();
        return startup_failure(settings_error);
    }
    // The log first, so that every later failure reaches it.
    start_log(door_settings(), "rankscope");
    std::optional<std::string> monitor_value;
    std::string monitor_error;
    if (!monitor_setting(door_settings(), monitor_value, monitor_error)) return startup_failure(monitor_error);
    const char* monitor_setting = monitor_value ? monitor_value->c_str() : nullptr;
    bool monitor_named = monitor_setting != nullptr && *monitor_setting != '\0';
    // rankscope --monitor [[BOARD] NODE]: the sysop's node monitor, not a door.
    if (argc > 1 && std::strcmp(argv[1], "--monitor") == 0) {
        std::string monitor_dir = monitor_directory(monitor_setting);
        if (argc == 2) return monitor_list(monitor_dir, monitor_named);
        const char* node_arg = argv[argc - 1];
        char* end = nullptr;
        long node = std::strtol(node_arg, &end, 10);
        if (argc > 4 || *node_arg == '\0' || *end != '\0' || node < 0 || node > 65535) {
            std::fprintf(stderr, "usage: rankscope --monitor [[BOARD] NODE]\n");
            return 2;
        }
        return monitor_attach(monitor_dir, monitor_named, argc == 4 ? argv[2] : "", static_cast<int>(node));
    }
    door_setup setup;
    setup.settings = door_settings();
    setup.drop_dir = argc > 1 ? argv[1] : "";
    setup.caller_mode = caller_terminal_mode;
    setup.refused_from_monitor = refused_from_monitor;
    std::string error;
    if (!set_up_platform(setup, error)) return startup_failure(error);

    // The door ends through od_exit; should it ever return, leave the same way.
    platform::sys().exit(rankscope_main(argc, argv));
}
