// Backends for a run with no caller and no sysop's terminal (the bulletins,
// a set-up check, a line the sysop said is none): a line that carries
// nothing, no keys, a clock that stands still and the host's environment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform.h"

namespace platform {

// Nothing is sent or received. By default no driver is there (open fails,
// no carrier); a line made `answering` opens and reports a carrier, so a
// remote drop file's session starts as it would, and still nobody is reached.
class no_line : public serial_line {
public:
    no_line() = default;
    explicit no_line(bool answering) : answering_(answering) {}

    bool open(int8_t) override { return answering_; }
    void set_speed(int8_t, uint8_t, uint32_t) override {}
    void send(int8_t, uint8_t) override {}
    line_status status(int8_t) override { return {answering_, false}; }
    uint8_t receive(int8_t) override { return 0; }
    void purge_input(int8_t) override {}
    void drop_dtr(int8_t) override {}
    void release(int8_t) override {}
    int wait_fd() const override { return -1; }
    bool opened() const override { return false; }
    bool on_stdio() const override { return false; }
    bool caller_waiting() const override { return false; }
    bool gone() override { return false; }
    bool door_waits() override { return false; }
    bool carrier_polled() const override { return false; }

private:
    bool answering_ = false;
};

class no_keys : public keyboard {
public:
    bool key_waiting() override { return false; }
    uint16_t read_key() override { return 0; }
};

// Time stands still: no session timer ever runs out, and nothing waits.
class still_clock : public clock {
public:
    uint32_t ticks() override { return 0; }
    void wait_for_input() override {}
    void sleep_past(uint32_t) override {}
};

// The environment and the working directory as they are, no shell, and the
// directory never changed; start-up messages and the exit are the
// program's to say (put_line, exit).
class quiet_host : public host {
public:
    const char* get_env(const char* name) override { return std::getenv(name); }
    int run_shell(const char*) override { return -1; }
    std::string current_dir() override {
        std::error_code ec;
        return std::filesystem::current_path(ec).string();
    }
    bool change_dir(const std::string&) override { return false; }
};

// A run with no caller installed: `line`, no keys, a clock that stands
// still, `sys` and `console`. The backends must outlive the run.
inline void install_without_caller(serial_line& line, host& sys, screen& console) {
    static no_keys keys;
    static still_clock clock;
    services now;
    now.line = &line;
    now.keys = &keys;
    now.ticks = &clock;
    now.sys = &sys;
    now.console = &console;
    install(now);
}

}  // namespace platform
