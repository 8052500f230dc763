// Factories for the Linux backends, used by app/main.cpp to install the real
// platform: the caller's line chosen by DOOR_LINE (line.cpp), the
// sysop's terminal as display and keyboard (terminal.cpp), the tick
// clock with its waits, the host services and the signals (host.cpp).
#pragma once

#ifndef DOOR_PLATFORM_LINUX
#error "a Linux backend header: only programs (main, tools, tests, benchmarks) include platform/linux/"
#endif

#include <csignal>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/settings_file.h"

namespace platform::linux_backend {

// The line a `line` setting chose; null, with what went wrong in `error`
// (said after the setting's quoted value: ": descriptor 7 is not open"),
// when it cannot be made.
std::unique_ptr<serial_line> make_line(const line_choice& line, std::string& error);
// The line of a setting's text (null or empty means stdio); null, with the
// quoted value and what is wrong with it in `error`, when there is none.
std::unique_ptr<serial_line> make_line(const char* setting, std::string& error);
// Whether that line carries the caller on standard input and output.
bool line_uses_stdio(const char* setting);

// The sysop's terminal: a display of the screen model and a keyboard. Both
// null when DOOR_LOCAL is "none", or by default when there is no terminal or
// standard input and output carry the caller.
struct local_terminal {
    std::unique_ptr<display> disp;
    std::unique_ptr<keyboard> keys;
};
// `footer`, when given, is drawn on the terminal row under the screen.
local_terminal make_local_terminal(screen& model, const char* door_local, bool caller_on_stdio,
                                   const std::string& footer = {});
// A keyboard that never has a key, for sessions without a local terminal.
std::unique_ptr<keyboard> make_null_keyboard();

// Ticks from the monotonic clock; waits poll the line's and keyboard's
// descriptors (and wake on SIGHUP/SIGTERM), after flushing all output.
std::unique_ptr<clock> make_clock(serial_line* line, keyboard* keys);
// Host services; start-up messages go to standard error when standard output
// carries the caller. Its exit flushes, runs the exit restorers and ends the process.
// A start-up failure's text is not written where the caller would read it
// (standard error the same file as the caller's standard output); the
// caller gets tell_caller_not_set_up's line instead.
std::unique_ptr<host> make_host(display* disp, bool caller_on_stdout);

// The one line a caller gets from a door that cannot start, through `line`
// when it is open or a caller is already on it; nothing otherwise.
void tell_caller_not_set_up(serial_line& line);

// SIGPIPE and SIGXFSZ ignored; SIGHUP and SIGTERM noted for the line to
// report as carrier loss; the other signals that end a process remove the
// temporary files of a replace under way and give the terminal back first.
void install_signal_handlers();
// For a run with no session to end in order (--bulletins): SIGPIPE and
// SIGXFSZ ignored, and every signal that ends it removes the temporary
// files of a replace under way first.
void install_batch_signal_handlers();
// Set by the hang-up and termination handlers; asked at every look at the carrier.
extern volatile sig_atomic_t hangup_flag;
inline bool hangup_signalled() { return hangup_flag != 0; }

// The sysop's log at PATH (DOOR_LOG): opened for appending, never blocking,
// and installed as the log's sink. An empty PATH leaves the log off. False,
// with the path and the system's reason in `error`, when it does not open;
// the log then goes to syslog instead.
bool open_log(const char* path, std::string& error);

// The log to syslog (LOG_USER, ident "rankscope"), as `journalctl -t rankscope` shows it.
void use_syslog();

}  // namespace platform::linux_backend
