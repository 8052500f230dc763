// The door program: the sysop's commands (--help, --version, --bulletins,
// --monitor), then the Linux platform installed from RANKSCOPE's settings
// (platform/linux/default_setup.cpp) and the ranking door run on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/bulletins.h"
#include "app/check.h"
#include "app/rankscope.h"
#include "app/settings.h"
#include "app/usage.h"
#include "platform/linux/default_setup.h"
#include "platform/linux/host_checks.h"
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

// A start-up failure: logged, told to the caller in one plain line (the
// door's, not rankscope --monitor's, which has none) and said on standard
// error unless the caller reads that too.
bool runs_door = true;

int startup_failure(const std::string& message) {
    std::string ignored;
    std::optional<platform::line_choice> line =
        runs_door ? platform::parse_line_choice(settings::get("line").value_or(""), ignored) : std::nullopt;
    report_startup_failure_to_caller(message, line ? &*line : nullptr);
    return 0;
}

// The node as the board gives it on the command line (DROPDIR - NODE, or
// DROPDIR NODE), for the log's lines before the door reads it itself.
std::string node_of(int argc, char** argv) {
    const char* given = argc > 3 ? argv[3] : argc == 3 && std::strcmp(argv[2], "-") != 0 ? argv[2] : "1";
    return *given != '\0' ? given : "?";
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
    // Never destroyed: the door ends through exit, which leaves main's frame as it is.
    std::string self;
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
        host.line = describe_line;
        host.log = check_log_file;
        host.monitor = [](const std::string& drop_dir, std::string& problem) {
            std::optional<std::string> monitor;
            std::string bad;  // said with the settings
            platform::read_monitor_setting(settings::source(), monitor, bad);
            return check_monitor_place(monitor, drop_dir, problem);
        };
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
    start_log(settings::get("log"), "rankscope");
    std::optional<std::string> monitor_value;
    std::string monitor_error;
    if (!platform::read_monitor_setting(settings::source(), monitor_value, monitor_error))
        return startup_failure(monitor_error);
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
    setup.drop_dir = argc > 1 ? argv[1] : "";
    setup.caller_mode = caller_terminal_mode;
    setup.refused_from_monitor = refused_from_monitor;
    std::string error;
    if (!set_up_from_settings(settings::source(), setup, error)) return startup_failure(error);

    // The door ends through od_exit; should it ever return, leave the same way.
    platform::sys().exit(rankscope_main(argc, argv));
}
