// Fakes of every platform interface, for tests: a scripted line with a log
// of driver calls, a key queue, a settable clock, and a host whose exit is
// caught as an exception so a test can look at everything afterwards; and
// the session harness the unit tests' fixture and the fuzz targets share.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/screen.h"

namespace fake {

// Thrown by fake::host::exit: the process would have ended here.
struct exit_called {
    int code;
};

// Thrown when a test's clock runs past its limit: something waited forever.
struct runaway {
    uint32_t ticks;
};

class clock : public platform::clock {
public:
    uint32_t now = 1000;
    uint32_t step = 1;             // ticks that one wait_for_input lets pass
    uint32_t limit = 50'000'000;  // a test that gets here has hung
    int waits = 0;
    int sleeps = 0;
    std::function<void()> on_wait;  // runs at each wait (after the clock moves)

    std::vector<uint32_t> wakes_asked;  // the ticks waits were asked to wake at, by wait_for_input_until

    uint32_t ticks() override { return now; }
    void wait_for_input() override;
    // As wait_for_input (the clock moves by `step`), the tick asked for noted.
    void wait_for_input_until(uint32_t tick) override {
        wakes_asked.push_back(tick);
        wait_for_input();
    }
    void sleep_past(uint32_t tick) override;
    void advance(uint32_t by);
};

class line : public platform::serial_line {
public:
    explicit line(clock* c = nullptr) : clock_(c) {}

    bool present = true;
    bool carrier = true;
    int carrier_lost_after_sends = -1;  // drop carrier once this many bytes went out
    std::deque<uint8_t> input;
    std::vector<std::pair<uint32_t, std::string>> scheduled;  // input arriving at a tick
    std::string sent;
    size_t flushed = 0;  // how much of sent had gone out at the last flush
    std::vector<std::string> log;  // every driver call but send, in order
    bool log_status = false;        // status calls are frequent: logged only when asked

    void feed(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
    void feed_at(uint32_t tick, const std::string& bytes) { scheduled.emplace_back(tick, bytes); }
    // The log without status and receive entries.
    std::vector<std::string> calls() const;

    bool open(int8_t port) override;
    void set_speed(int8_t port, uint8_t line_code, uint32_t bps) override;
    void send(int8_t port, uint8_t byte) override;
    platform::line_status status(int8_t port) override;
    uint8_t receive(int8_t port) override;
    void purge_input(int8_t port) override;
    void drop_dtr(int8_t port) override;
    void release(int8_t port) override;
    // What was sent so far goes to the caller: flushed marks it, on_flush sees it there.
    void flush() override;
    std::function<void()> on_flush;
    // A caller who does not read: the line says it is full while this is set.
    bool full = false;
    bool output_full() const override { return full; }
    // The host's questions: opened once open() found the driver present;
    // gone is the carrier lost; never on standard input or output, nothing
    // to poll, and no end of input to meet.
    int wait_fd() const override { return -1; }
    bool opened() const override { return opened_; }
    bool on_stdio() const override { return false; }
    bool caller_waiting() const override { return caller_there; }
    bool caller_there = false;  // a caller on the line before it is opened
    bool gone() override { return opened_ && !carrier; }
    bool door_waits() override { return false; }
    bool carrier_polled() const override { return false; }

    int status_calls = 0;
    int receive_calls = 0;
    int total_calls = 0;  // every driver call, send included

private:
    void release_scheduled();
    clock* clock_;
    bool opened_ = false;
};

class keyboard : public platform::keyboard {
public:
    explicit keyboard(clock* c = nullptr) : clock_(c) {}

    std::deque<uint16_t> keys;
    std::vector<std::pair<uint32_t, uint16_t>> scheduled;  // keys pressed at a tick

    void press(uint16_t code) { keys.push_back(code); }
    void press_at(uint32_t tick, uint16_t code) { scheduled.emplace_back(tick, code); }
    // Plain characters as the BIOS gives them (scan code left 0).
    void type(const std::string& text);

    bool key_waiting() override;
    uint16_t read_key() override;

private:
    void release_scheduled();
    clock* clock_;
};

class host : public platform::host {
public:
    std::map<std::string, std::string> env;
    std::vector<std::string> shell_commands;
    std::function<int(const char*)> on_shell;
    std::string cwd = "/";
    std::vector<std::string> dir_changes;
    std::vector<std::string> lines;  // start-up messages
    std::vector<int> exits;
    bool hangup = false;  // the board asks the door to end

    const char* get_env(const char* name) override;
    int run_shell(const char* command) override;
    std::string current_dir() override { return cwd; }
    bool change_dir(const std::string& dir) override;
    void put_line(const char* text) override { lines.emplace_back(text); }
    [[noreturn]] void exit(int code) override;
    bool hangup_requested() override { return hangup; }
};

// The runtime at its program-start state on fresh fakes, installed for as
// long as the session lives; reset and uninstalled again at its end.
struct session {
    session();
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    fake::clock clock;
    fake::line line{&clock};
    fake::keyboard keys{&clock};
    fake::host host;
    platform::screen screen;
};

// Run code that may end the process through the fake host's exit: the exit
// code, or nothing if it returned.
std::optional<int> run(const std::function<void()>& body);

}  // namespace fake
