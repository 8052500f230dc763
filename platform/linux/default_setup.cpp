// The Linux platform a door runs on, set up from its settings: what
// RANKSCOPE's main and any other door on the runtime install. The line, the
// sysop's terminal, the host, the monitor and the clock live here for the
// whole process. install_default, the runtime's hook for a program that
// installed no platform, reads the settings from the environment and the
// application's settings file and calls set_up_platform.
#include "default_setup.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "door32.h"
#include "linux.h"
#include "monitor.h"
#include "platform/caller_charset.h"
#include "platform/log.h"
#include "platform/screen.h"
#include "platform/settings_file.h"

namespace platform::linux_backend {

namespace {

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

// Everything the platform is made of, for the whole process.
struct installed_platform {
    platform::screen model;
    platform::door_choices choices;
    std::unique_ptr<platform::serial_line> line;
    std::unique_ptr<deferred_terminal> deferred;
    local_terminal local;
    std::unique_ptr<platform::host> host;
    std::unique_ptr<node_monitor> monitor;
    std::unique_ptr<platform::clock> clock;
    // The caller's character set's lines: one wraps the line chosen and,
    // when DOOR32.SYS hands over another, one that.
    std::unique_ptr<platform::charset_line> charset_lines[2];
    caller_terminal (*caller_mode)() = nullptr;
};

// Made at the set-up, so it goes at exit before what it was made from.
installed_platform& platform_parts() {
    static installed_platform parts;
    return parts;
}

caller_terminal plain_caller() { return {false, false}; }

// CP437 is the line as it is; anything else wraps the installed line.
void wrap_installed_line(int slot) {
    installed_platform& parts = platform_parts();
    if (parts.choices.charset == platform::caller_charset::cp437) return;
    platform::services now = platform::installed();
    parts.charset_lines[slot] =
        std::make_unique<platform::charset_line>(*now.line, parts.choices.charset, parts.caller_mode);
    now.line = parts.charset_lines[slot].get();
    platform::install(now);
}

void take_line(int comm_type, int32_t handle) {
    installed_platform& parts = platform_parts();
    // A line the sysop chose (DOOR_LINE, or `line` in the settings file)
    // stays, whatever DOOR32.SYS names.
    if (!parts.choices.line.text.empty()) return;
    const platform::serial_line* before = platform::installed().line;
    take_door32_line(comm_type, handle);
    if (platform::installed().line != before) {
        wrap_installed_line(1);
        platform::log::set_caller_line(door32_line_setting(comm_type, handle) + " (from DOOR32.SYS)");
    }
}

}  // namespace

std::string shown(std::string value) { return shown_value(value); }

void report_startup_failure(const std::string& message) {
    std::fprintf(stderr, "Critical Error [RANKSCOPE]: %s\n\n", message.c_str());
    platform::log::line("Critical Error [RANKSCOPE]: " + message);
}

namespace {

// Whether standard error is the file standard output is (a board's pty or
// socket on all three), where a caller would read the sysop's text.
bool stderr_is_stdout() {
    struct stat out, err;
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

}  // namespace

void report_startup_failure_to_caller(const std::string& message, const line_choice* setting) {
    platform::log::line("Critical Error [RANKSCOPE]: " + message);
    using kind = line_choice::kind;
    std::unique_ptr<platform::serial_line> line;
    if (setting != nullptr && (setting->how == kind::stdio || setting->how == kind::fd || setting->how == kind::telnet)) {
        std::string ignored;
        line = make_line(*setting, ignored);
    }
    bool caller_there = line != nullptr && (line->opened() || line->caller_waiting());
    if (line != nullptr) tell_caller_not_set_up(*line);
    if (!(caller_there && line->on_stdio() && stderr_is_stdout()))
        std::fprintf(stderr, "Critical Error [RANKSCOPE]: %s\n\n", message.c_str());
}

void start_log(const std::optional<std::string>& path, const std::string& program) {
    // With no log file set, or one that does not open, the lines go to
    // syslog; a log that does not open is said on the sysop's side, and is
    // no reason to keep the caller out.
    if (!path || path->empty()) {
        use_syslog();
    } else {
        std::string log_error;
        if (!open_log(path->c_str(), log_error)) {
            std::fprintf(stderr, "%s: log %s; logging to syslog instead (journalctl -t rankscope)\n",
                         program.c_str(), log_error.c_str());
            platform::log::line("the log " + log_error + "; logging here instead");
        }
    }
}

bool set_up_platform(const door_setup& setup, std::string& error) {
    installed_platform& parts = platform_parts();
    parts.choices = setup.choices;
    const line_choice& line = parts.choices.line;
    const char* monitor_value = parts.choices.monitor ? parts.choices.monitor->c_str() : nullptr;
    // By default each board publishes in a directory of its own, named from its drop-file directory.
    monitor_place monitor_at = door_monitor_place(monitor_value, setup.drop_dir);

    parts.caller_mode = setup.caller_mode ? setup.caller_mode : plain_caller;
    bool line_chosen = !line.text.empty();
    bool caller_on_stdio = line.on_stdio();
    parts.line = make_line(line, error);
    if (!parts.line) return false;
    platform::log::set_caller_line(line_chosen ? line.text : "stdio");

    const char* door_local = parts.choices.local ? parts.choices.local->c_str() : nullptr;
    bool explicit_local = door_local != nullptr;
    platform::display* disp = nullptr;
    platform::keyboard* keys = nullptr;
    if (caller_on_stdio && !explicit_local) {
        parts.deferred = std::make_unique<deferred_terminal>(parts.model, door_local, *parts.line);
        disp = parts.deferred.get();
        keys = parts.deferred.get();
    } else {
        parts.local = make_local_terminal(parts.model, door_local, caller_on_stdio);
        if (!parts.local.keys) parts.local.keys = make_null_keyboard();
        disp = parts.local.disp.get();
        keys = parts.local.keys.get();
    }

    // The host's messages wait for the exit while the sysop's terminal is drawn;
    // the monitor stands in front of the terminal for everything else.
    parts.host = make_host(disp, caller_on_stdio);
    key_filter refused = is_default_shell_key;
    if (setup.refused_from_monitor) refused = setup.refused_from_monitor;
    parts.monitor = make_monitor(parts.model, monitor_at, disp, keys, caller_on_stdio, refused);
    if (parts.monitor) {
        disp = parts.monitor.get();
        keys = parts.monitor.get();
    }
    parts.clock = make_clock(parts.line.get(), keys);

    platform::services services;
    services.line = parts.line.get();
    services.keys = keys;
    services.ticks = parts.clock.get();
    services.sys = parts.host.get();
    services.console = &parts.model;
    services.local_display = disp;
    services.take_line = take_line;  // DOOR32.SYS may name the caller's descriptor
    services.quiet_turns = true;     // the Linux backends all keep the turn count
    platform::install(services);
    wrap_installed_line(0);
    return true;
}

bool set_up_from_settings(const setting_source& settings, door_setup& setup, std::string& error) {
    if (!read_door_choices(settings, setup.choices, error)) return false;
    if (set_up_platform(setup, error)) return true;
    error = settings.origin("line") + " \"" + shown_value(setup.choices.line.text) + "\"" + error;
    return false;
}

}  // namespace platform::linux_backend

namespace platform {

// The application named its settings file (or none); the environment wins
// over it, as it does for RANKSCOPE. A file that does not exist is no
// settings; one that cannot be read or has a bad line is a start-up failure.
void install_default(const default_request& request) {
    using namespace linux_backend;
    install_signal_handlers();
    static settings_file settings({std::begin(door_setting_keys), std::end(door_setting_keys)});
    std::string error;
    const char* named = request.settings_file;
    std::error_code ec;
    // By its full name, so a message about one of its lines says which file.
    if (named != nullptr && *named != '\0' && std::filesystem::exists(named, ec) &&
        !settings.load_file(std::filesystem::absolute(named, ec).string(), error)) {
        use_syslog();
        report_startup_failure(error);
        std::exit(0);
    }
    door_setup setup;
    setup.program = program_invocation_short_name;
    setting_source source;
    source.get = [](std::string_view key) { return settings.get(key); };
    source.origin = [](std::string_view key) { return settings.origin(key); };
    setup.drop_dir = request.drop_dir != nullptr ? request.drop_dir : "";
    setup.caller_mode = request.caller_mode;
    setup.refused_from_monitor = request.refused_from_monitor;
    start_log(source.get("log"), setup.program);
    if (!set_up_from_settings(source, setup, error)) {
        report_startup_failure(error);
        std::exit(0);
    }
}

}  // namespace platform
