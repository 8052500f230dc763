// The fakes' behaviour: scheduled input appears once the fake clock reaches
// its tick, waits move the clock, exit throws; the shared session harness.
#include "fakes.h"

#include <cstdio>

#include "runtime_access.h"

namespace fake {

// Throws only once now is beyond limit; landing exactly on it is still allowed. Both waits below
// move time through here, so a loop that never ends surfaces as runaway instead of hanging the
// test.
void clock::advance(uint32_t by) {
    now += by;
    if (now > limit) throw runaway{now};
}

// The clock moves before on_wait runs, so the hook sees the new tick and can feed input for the
// caller's next look. When advance throws, the hook is skipped.
void clock::wait_for_input() {
    ++waits;
    advance(step);
    if (on_wait) on_wait();
}

void clock::sleep_past(uint32_t tick) {
    ++sleeps;
    // Lands one tick beyond the one asked for: now 1000 and tick 1005 advance by 6 to 1006. A tick
    // already past leaves the clock alone, though the sleep is still counted.
    if (static_cast<int32_t>(now) <= static_cast<int32_t>(tick)) advance(tick + 1 - now);
}

std::vector<std::string> line::calls() const {
    std::vector<std::string> out;
    for (const auto& entry : log)
        if (entry.rfind("status", 0) != 0 && entry.rfind("receive", 0) != 0) out.push_back(entry);
    return out;
}

// Entries that are due leave in the order they were scheduled, not in tick order. Without a clock
// nothing scheduled ever arrives.
void line::release_scheduled() {
    if (clock_ == nullptr) return;
    for (auto it = scheduled.begin(); it != scheduled.end();) {
        if (static_cast<int32_t>(clock_->now) >= static_cast<int32_t>(it->first)) {
            feed(it->second);
            it = scheduled.erase(it);
        } else {
            ++it;
        }
    }
}

bool line::open(int8_t port) {
    ++total_calls;
    log.push_back("open " + std::to_string(port));
    opened_ = present;
    return present;
}

void line::set_speed(int8_t port, uint8_t line_code, uint32_t bps) {
    ++total_calls;
    char code[8];
    std::snprintf(code, sizeof code, "%02X", line_code);
    log.push_back("speed " + std::to_string(port) + " " + code + " " + std::to_string(bps));
}

void line::send(int8_t, uint8_t byte) {
    ++total_calls;
    sent += static_cast<char>(byte);
    // The byte just sent counts: with a limit of 3 the third byte is still kept in sent, then
    // carrier drops. A negative limit turns this off.
    if (carrier_lost_after_sends >= 0 && static_cast<int>(sent.size()) >= carrier_lost_after_sends) carrier = false;
}

platform::line_status line::status(int8_t port) {
    ++total_calls;
    ++status_calls;
    // Must come before input is looked at, so bytes due at this tick show in this answer. receive
    // does not release them itself.
    release_scheduled();
    if (log_status) log.push_back("status " + std::to_string(port));
    return {carrier, !input.empty()};
}

uint8_t line::receive(int8_t port) {
    ++total_calls;
    ++receive_calls;
    if (log_status) log.push_back("receive " + std::to_string(port));
    // An empty queue reads as 0, the same as a NUL that was sent; only status tells them apart.
    if (input.empty()) return 0;
    uint8_t byte = input.front();
    input.pop_front();
    return byte;
}

void line::flush() {
    flushed = sent.size();
    if (on_flush) on_flush();
}

void line::purge_input(int8_t port) {
    ++total_calls;
    log.push_back("purge " + std::to_string(port));
    // Only bytes already arrived are dropped; scheduled ones still come at their tick.
    input.clear();
}

void line::drop_dtr(int8_t port) {
    ++total_calls;
    log.push_back("dtr " + std::to_string(port));
}

void line::release(int8_t port) {
    ++total_calls;
    log.push_back("release " + std::to_string(port));
}

void keyboard::type(const std::string& text) {
    // Unsigned, so a byte such as 0xE9 becomes key 0x00E9 and not the sign-extended 0xFFE9.
    for (unsigned char c : text) keys.push_back(c);
}

void keyboard::release_scheduled() {
    if (clock_ == nullptr) return;
    for (auto it = scheduled.begin(); it != scheduled.end();) {
        if (static_cast<int32_t>(clock_->now) >= static_cast<int32_t>(it->first)) {
            keys.push_back(it->second);
            it = scheduled.erase(it);
        } else {
            ++it;
        }
    }
}

bool keyboard::key_waiting() {
    release_scheduled();
    return !keys.empty();
}

uint16_t keyboard::read_key() {
    release_scheduled();
    if (keys.empty()) return 0;
    uint16_t code = keys.front();
    keys.pop_front();
    return code;
}

const char* host::get_env(const char* name) {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
}

int host::run_shell(const char* command) {
    shell_commands.emplace_back(command);
    return on_shell ? on_shell(command) : 0;
}

bool host::change_dir(const std::string& dir) {
    dir_changes.push_back(dir);
    cwd = dir;
    return true;
}

void host::exit(int code) {
    // Recorded before the throw, so the code can still be read from exits after the exception is
    // caught.
    exits.push_back(code);
    throw exit_called{code};
}

session::session() {
    od_reset_runtime();
    platform::install({&line, &keys, &clock, &host, &screen, nullptr});
}

session::~session() {
    od_reset_runtime();
    // The members are destroyed after this body, so the fakes are uninstalled while they still
    // exist.
    platform::install({});
}

std::optional<int> run(const std::function<void()>& body) {
    try {
        body();
    } catch (const exit_called& e) {
        // Only exit_called is turned into a result; runaway and other exceptions pass on to the
        // test.
        return e.code;
    }
    return std::nullopt;
}

}  // namespace fake
