// The door program: installs the Linux platform (the caller's line from
// DOOR_LINE in the character set of DOOR_CHARSET, the sysop's terminal from
// DOOR_LOCAL, the tick clock, the host services and the signals) and runs
// the ranking door on it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/bulletins.h"
#include "app/rankscope.h"
#include "app/settings.h"
#include "app/usage.h"
#include "platform/linux/linux.h"
#include "platform/linux/door32.h"
#include "platform/linux/monitor.h"
#include "platform/caller_charset.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "runtime/door.h"

namespace {

using namespace platform::linux_backend;

// With the caller on standard input and output by default, the terminal
// there belongs to the sysop only in a local session, which is known once
// the drop file is read. This stands in for the sysop's terminal and makes
// it at the first kernel turn (session start is over then, the line opened
// if the session is remote) when the line was not opened. Before that, and
// after a start-up failure, nothing is drawn on what may be the caller's.
class deferred_terminal : public platform::display, public platform::keyboard {
public:
    deferred_terminal(platform::screen& model, const char* door_local, const platform::serial_line& line)
        : model_(model), door_local_(door_local), line_(line) {}

    void turn(uint32_t now) override {
        if (!decided_) {
            decided_ = true;
            if (!line_.opened()) terminal_ = make_local_terminal(model_, door_local_, false);
        }
        if (auto* d = terminal_.disp.get()) d->turn(now);
    }
    void flush() override {
        if (auto* d = terminal_.disp.get()) d->flush();
    }
    void suspend() override {
        if (auto* d = terminal_.disp.get()) d->suspend();
    }
    void resume() override {
        if (auto* d = terminal_.disp.get()) d->resume();
    }
    bool key_waiting() override { return terminal_.keys && terminal_.keys->key_waiting(); }
    uint16_t read_key() override { return terminal_.keys ? terminal_.keys->read_key() : 0; }
    int wait_fd() const override { return terminal_.keys ? terminal_.keys->wait_fd() : -1; }
    bool settling() override { return terminal_.keys && terminal_.keys->settling(); }

private:
    platform::screen& model_;
    const char* door_local_;
    const platform::serial_line& line_;
    local_terminal terminal_;
    bool decided_ = false;
};

platform::screen model;

// The caller's character set; its line wraps the one of DOOR_LINE and, when
// DOOR32.SYS hands over another, that one too.
platform::caller_charset charset = platform::caller_charset::cp437;
std::unique_ptr<platform::charset_line> charset_lines[2];

platform::caller_terminal caller_terminal_mode() {
    return {od_control.caller_ansi != 0, od_control.od_avatar != 0};
}

// CP437 is the line as it is; anything else wraps the installed line.
void wrap_installed_line(int slot) {
    if (charset == platform::caller_charset::cp437) return;
    platform::services now = platform::installed();
    charset_lines[slot] = std::make_unique<platform::charset_line>(*now.line, charset, caller_terminal_mode);
    now.line = charset_lines[slot].get();
    platform::install(now);
}

// A line the sysop chose (DOOR_LINE, or `line` in rankscope.ini) stays,
// whatever DOOR32.SYS names.
bool line_chosen = false;

void take_line(int comm_type, int32_t handle) {
    if (line_chosen) return;
    const platform::serial_line* before = platform::installed().line;
    take_door32_line(comm_type, handle);
    if (platform::installed().line != before) {
        wrap_installed_line(1);
        platform::log::set_caller_line(door32_line_setting(comm_type, handle) + " (from DOOR32.SYS)");
    }
}

// A start-up failure: to standard error, since standard output may be the
// caller, and to the log when there is one.
int startup_failure(const std::string& message) {
    std::fprintf(stderr, "Critical Error [RANKSCOPE]: %s\n\n", message.c_str());
    platform::log::line("Critical Error [RANKSCOPE]: " + message);
    return 0;
}

// A setting's value as it may be shown: control bytes and non-ASCII as '?'.
std::string shown(std::string value) {
    for (auto& c : value) {
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return value;
}

// A message about a setting's value ("DOOR_LINE \"x\" ...") names where the
// value came from: the variable, or the settings file's line and key.
std::string named_by_origin(const std::string& message, const std::string& variable, const char* key) {
    std::string origin = settings::origin(key);
    if (origin == variable || message.rfind(variable, 0) != 0) return message;
    return origin + message.substr(variable.size());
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

    // Any other option is a mistake at the shell (-h included): the usage.
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0' && std::strcmp(argv[1], "--monitor") != 0) {
        std::fprintf(stderr, "rankscope: unknown option \"%s\"\n\n", shown(argv[1]).c_str());
        print_usage(stderr, guides_directory(self));
        return 2;
    }

    install_signal_handlers();

    std::string settings_error;
    if (!settings::load(argc > 0 ? argv[0] : nullptr, settings_error)) {
        use_syslog();
        return startup_failure(settings_error);
    }
    // The log first, so that every later failure reaches it. With no log
    // file set, or one that does not open, the lines go to syslog; a log
    // that does not open is said on the sysop's side, and is no reason to
    // keep the caller out.
    if (auto path = settings::get("log"); !path || path->empty()) {
        use_syslog();
    } else {
        std::string log_error;
        if (!open_log(path->c_str(), log_error)) {
            std::fprintf(stderr, "rankscope: log %s; logging to syslog instead (journalctl -t rankscope)\n",
                         log_error.c_str());
            platform::log::line("the log " + log_error + "; logging here instead");
        }
    }
    static std::optional<std::string> monitor_value = settings::get("monitor");
    // Doors and monitors start in different directories: only a whole path names the same place.
    if (monitor_value && !monitor_value->empty() && *monitor_value != "none" && (*monitor_value)[0] != '/') {
        std::fprintf(stderr, "Critical Error [RANKSCOPE]: %s: the monitor directory must be an absolute path or none\n\n",
                     settings::origin("monitor").c_str());
        return 0;
    }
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
    // By default each board publishes in a directory of its own, named from its drop-file directory.
    monitor_place monitor_at = door_monitor_place(monitor_setting, argc > 1 ? argv[1] : "");
    static std::optional<std::string> line_value = settings::get("line");
    static std::optional<std::string> local_value = settings::get("local");
    if (auto value = settings::get("charset"); value && !value->empty()) {
        auto parsed = platform::parse_caller_charset(*value);
        if (!parsed)
            return startup_failure(settings::origin("charset") + " \"" + shown(*value) + "\" is not cp437, utf8 or auto");
        charset = *parsed;
    }
    const char* line_setting = line_value ? line_value->c_str() : nullptr;
    line_chosen = line_setting != nullptr && *line_setting != '\0';
    bool caller_on_stdio = line_uses_stdio(line_setting);
    std::string error;
    std::unique_ptr<platform::serial_line> line = make_line(line_setting, error);
    if (!line) return startup_failure(named_by_origin(error, "DOOR_LINE", "line"));
    platform::log::set_caller_line(line_setting != nullptr && *line_setting != '\0' ? line_setting : "stdio");

    // tty or none, in any case; the backends take them in lower case.
    if (local_value) {
        for (auto& c : *local_value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const char* door_local = local_value && !local_value->empty() ? local_value->c_str() : nullptr;
    if (door_local != nullptr && std::strcmp(door_local, "tty") != 0 && std::strcmp(door_local, "none") != 0)
        return startup_failure(settings::origin("local") + " \"" + shown(door_local) + "\" is not tty or none");
    bool explicit_local = door_local != nullptr;
    std::unique_ptr<deferred_terminal> deferred;
    local_terminal local;
    platform::display* disp = nullptr;
    platform::keyboard* keys = nullptr;
    if (caller_on_stdio && !explicit_local) {
        deferred = std::make_unique<deferred_terminal>(model, door_local, *line);
        disp = deferred.get();
        keys = deferred.get();
    } else {
        local = make_local_terminal(model, door_local, caller_on_stdio);
        if (!local.keys) local.keys = make_null_keyboard();
        disp = local.disp.get();
        keys = local.keys.get();
    }

    // The host's messages wait for the exit while the sysop's terminal is drawn;
    // the monitor stands in front of the terminal for everything else.
    std::unique_ptr<platform::host> host = make_host(disp, caller_on_stdio);
    // The shell key is refused from a monitor, whatever key the door gave it.
    std::unique_ptr<node_monitor> monitor = make_monitor(model, monitor_at, disp, keys, caller_on_stdio,
                                                         [](uint16_t key) { return key == od_control.key_dosshell; });
    if (monitor) {
        disp = monitor.get();
        keys = monitor.get();
    }
    std::unique_ptr<platform::clock> clock = make_clock(line.get(), keys);

    platform::services services;
    services.line = line.get();
    services.keys = keys;
    services.ticks = clock.get();
    services.sys = host.get();
    services.console = &model;
    services.local_display = disp;
    services.take_line = take_line;  // DOOR32.SYS may name the caller's descriptor
    platform::install(services);
    wrap_installed_line(0);

    // The door ends through od_exit; should it ever return, leave the same way.
    host->exit(rankscope_main(argc, argv));
}
