// Our stand-ins for the DOS platform the door runtime was designed for: the
// FOSSIL serial driver, the BIOS keyboard, the BIOS tick count and the few DOS
// host services. Each is a small interface; the real backends live in
// platform/linux/, the test fakes in tests/support. The local screen is the
// concrete model in screen.h; DOS file access is in dos_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class screen;

// Carrier and data-ready, the two bits of the driver's status the door reads.
struct line_status {
    bool carrier;
    bool data_ready;
};

// The serial driver's eight operations, plus the hooks a buffering backend needs.
class serial_line {
public:
    virtual ~serial_line() = default;

    // Initialise the driver for the port; false when no driver is present.
    virtual bool open(int8_t port) = 0;
    // Set the line speed; `line_code` is the DOS line-control byte, `bps` the speed.
    virtual void set_speed(int8_t port, uint8_t line_code, uint32_t bps) = 0;
    // Queue one byte for sending; returns once it is queued.
    virtual void send(int8_t port, uint8_t byte) = 0;
    // Queue `count` bytes for sending, as that many sends in order would.
    virtual void send_block(int8_t port, const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) send(port, bytes[i]);
    }
    // Whether what is sent stays in the line until a flush or a turn sends
    // it on: the output path then mirrors an output call's bytes and hands
    // them over with one send_block, since none reaches the caller before
    // all are mirrored. Otherwise it mirrors and sends byte by byte.
    virtual bool buffers_output() const { return false; }
    virtual line_status status(int8_t port) = 0;
    // Take one received byte; only called after status() reported data ready.
    virtual uint8_t receive(int8_t port) = 0;
    virtual void purge_input(int8_t port) = 0;
    virtual void drop_dtr(int8_t port) = 0;
    virtual void release(int8_t port) = 0;

    // Called once per kernel turn: output that has waited a tick goes out.
    virtual void turn(uint32_t /*now*/) {}
    // Send what the caller takes now of what is buffered (before the door
    // sleeps); never waits for a caller who does not read.
    virtual void flush() {}
    // So much waits for a caller who does not read that the runtime sends
    // nothing more until some has gone.
    virtual bool output_full() const { return false; }
    // Output is still waiting after a flush (the caller has not taken it
    // all): a door waiting for input then wakes each tick to send more.
    virtual bool output_waiting() const { return false; }

    // What the host asks the line between kernel turns (while it sleeps, and
    // while the sysop's shell runs). Every line answers for itself and a line
    // that wraps another passes each question on, so none has a default.
    // Descriptor the caller's input arrives on while the line is open, or -1.
    virtual int wait_fd() const = 0;
    // Whether the runtime has opened the line (the session is remote).
    virtual bool opened() const = 0;
    // Whether the line is on the door's standard input or output (the
    // terminal there, if any, is then the caller's, not the sysop's).
    virtual bool on_stdio() const = 0;
    // Whether a caller is on the other end before the runtime opens the
    // line: a connection handed over or accepted, or standard output a
    // board's pipe, socket or the terminal it made for the door. A start-up
    // failure tells such a caller, through the line, why the door ends.
    virtual bool caller_waiting() const = 0;
    // Whether the caller has gone (hang-up, end of input, lost carrier),
    // seen without taking any input; from then on the carrier is lost.
    virtual bool gone() = 0;
    // The door is about to sleep for input: an end of input met after the
    // last byte now counts as carrier lost. True when it should not sleep.
    virtual bool door_waits() = 0;
    // Whether a lost carrier can only be seen by asking (a modem's DCD, which
    // wakes no wait): a door waiting for input then looks once a tick.
    virtual bool carrier_polled() const = 0;
};

// The BIOS keyboard: 16-bit codes, scan code high, character low.
class keyboard {
public:
    virtual ~keyboard() = default;
    // Non-zero when a key waits (bioskey(1)); the key stays queued.
    virtual bool key_waiting() = 0;
    // Wait for and remove the next key (bioskey(0)).
    virtual uint16_t read_key() = 0;
    virtual int wait_fd() const { return -1; }
    // Whether a key is partly read (an Esc not yet told from the start of a
    // sequence): a wait then comes back within a tick, so it can settle.
    virtual bool settling() { return false; }
};

// Tick clock at 1193182/65536 ticks a second, and the door's only ways to wait.
class clock {
public:
    virtual ~clock() = default;
    virtual uint32_t ticks() = 0;
    // Sleep until the line or the keyboard may have input, or the next tick is due.
    virtual void wait_for_input() = 0;
    // Sleep until the line or the keyboard may have input, or the tick count
    // reaches `tick` (signed compare; one not in the future is the next
    // tick). A clock that cannot sleep so long waits a tick.
    virtual void wait_for_input_until(uint32_t /*tick*/) { wait_for_input(); }
    // Sleep, ignoring input, until the tick count is past `tick` (signed compare).
    virtual void sleep_past(uint32_t tick) = 0;
};

// Host services: environment, the sysop's shell, current directory, start-up
// messages and the process exit.
class host {
public:
    virtual ~host() = default;
    virtual const char* get_env(const char* name) = 0;
    // Run a command interactively on the sysop's terminal and wait for it.
    virtual int run_shell(const char* command) = 0;
    virtual std::string current_dir() = 0;
    virtual bool change_dir(const std::string& dir) = 0;
    // A start-up failure message for the sysop (puts: the text and a newline).
    virtual void put_line(const char* text) = 0;
    // End the process with the exit code; never returns.
    [[noreturn]] virtual void exit(int code) = 0;
    // Whether the board asked the door to end (a hang-up or termination
    // signal). The line reports it as carrier loss; a local session, which
    // has no carrier, asks here.
    virtual bool hangup_requested() { return false; }
};

// Something drawing the local screen somewhere (the sysop's terminal).
class display {
public:
    virtual ~display() = default;
    // Called once per kernel turn: redraw what changed, at most once a tick.
    virtual void turn(uint32_t /*now*/) {}
    // Redraw what changed now (before sleeping and at exit).
    virtual void flush() {}
    // Give the terminal back (before the sysop's shell), and take it again
    // with a full redraw afterwards.
    virtual void suspend() {}
    virtual void resume() {}
    // The session ends with this errorlevel (the host's exit, before the last flush).
    virtual void ended(int /*errorlevel*/) {}
};

// What the session is, for whoever watches the node besides its screen (the
// node monitor). The kernel fills it at every turn; texts are CP437.
struct session_facts {
    int node = 0;
    char caller[36] = {};
    char location[26] = {};
    int time_left = 0;        // minutes
    bool chat = false;        // the sysop's chat is on
    bool paged = false;       // the caller paged the sysop and waits
    bool keyboard_off = false;  // the caller's keyboard is switched off
    // Field by field: the padding between them is no fact.
    bool operator==(const session_facts&) const = default;
};
void set_facts(const session_facts& facts);
const session_facts& facts();

// The caller's terminal as the door runtime has it: its ANSI and AVATAR flags.
struct caller_terminal {
    bool ansi;
    bool avatar;
};

// What the operating system's default platform needs from the runtime.
struct default_request {
    const char* settings_file;  // the application's settings file, or null
    const char* drop_dir;       // the drop-file directory (names the monitor's place)
    caller_terminal (*caller_mode)();  // the caller's terminal, once the drop file is read
    bool (*refused_from_monitor)(uint16_t key);  // sysop keys a monitor may not send
};
// Sets up and installs the operating system's platform from the door's
// settings, for a program that installed none before the session starts. The
// runtime only declares it; the backend library the program links defines
// it (platform/linux/default_setup.cpp). A bad setting ends the process
// with a start-up failure message.
void install_default(const default_request& request);

// The installed backends. Real ones are installed by main, fakes by tests.
struct services {
    serial_line* line = nullptr;
    keyboard* keys = nullptr;
    clock* ticks = nullptr;
    host* sys = nullptr;
    screen* console = nullptr;
    display* local_display = nullptr;  // may stay null
    // A drop file named the caller's connection (comm type 0 local, 1 serial,
    // 2 telnet, and its handle): the platform may install a line for it
    // before the line is opened. Null: the installed line stays.
    void (*take_line)(int comm_type, int32_t handle) = nullptr;
    // Every backend here moves the turn count on (turn_count_moved) before
    // anything a kernel turn asks of it could be answered differently: a
    // turn that finds the count where the last full turn found it, with
    // nothing waiting then, need not ask.
    bool quiet_turns = false;
};

void install(const services& s);
namespace detail {
extern services current;  // what install() set; read through installed()
extern uint64_t turn_count;
}
inline const services& installed() { return detail::current; }

// Moved on by backends that keep it: the clock at each step of its coarse
// clock and each wake from a wait, a line when it loses its caller.
inline uint64_t turn_count() { return detail::turn_count; }
inline void turn_count_moved() { ++detail::turn_count; }

inline serial_line& line() { return *installed().line; }
inline keyboard& keys() { return *installed().keys; }
inline clock& ticks() { return *installed().ticks; }
inline host& sys() { return *installed().sys; }
inline screen& console() { return *installed().console; }
inline void take_line(int comm_type, int32_t handle) {
    if (installed().take_line != nullptr) installed().take_line(comm_type, handle);
}

// One kernel turn's worth of backend upkeep (line output, local display).
void turn(uint32_t now);
// Flush line output and the display; used before sleeping and at exit.
void flush_all();
// Tell the display the session ends with this errorlevel (the host's exit does).
void session_ending(int errorlevel);

// Restorers of terminal modes and the like: every backend that changes such
// state registers one; the host's exit (and a fatal signal) runs them all,
// newest first, once.
void on_exit_restore(void (*restore)());
void run_exit_restorers();

}  // namespace platform
