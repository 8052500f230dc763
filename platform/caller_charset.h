// The character set on the caller's line: CP437 as it is (BBS terminals), or
// UTF-8 for callers on ordinary terminals (xterm, PuTTY, ssh clients). A line
// that wraps the caller's line: CP437 bytes out become UTF-8, UTF-8 keys in
// become CP437 bytes, and `auto` asks an ANSI caller's terminal which it is.
// The screen model, the sysop's terminal and every file stay CP437; the
// glyph table is cp437.h's.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace platform {

enum class caller_charset { cp437, utf8, automatic };

// "cp437", "utf8" or "auto" (any case); nothing for anything else.
std::optional<caller_charset> parse_caller_charset(std::string_view value);

// Append what a UTF-8 caller gets for one CP437 byte: a character byte as the
// UTF-8 of its glyph, a control byte as it is, except the form feed, which
// is the ANSI clear-and-home when the caller takes ANSI. (The line also sends
// the 2 of an ANSI colour sequence as 22.)
void append_caller_utf8(uint8_t byte, bool ansi, std::string& out);

// Keys typed on a UTF-8 terminal as CP437 bytes: ASCII (control keys
// included) as it is, a character with a glyph among 80h to FFh as that byte,
// anything else dropped. A broken sequence is dropped and never holds back
// the byte that broke it off.
class utf8_key_decoder {
public:
    // Take one byte; the CP437 key it completes, if any.
    std::optional<uint8_t> feed(uint8_t byte);
    void reset() { utf8_.reset(); }

private:
    cp437::utf8_decoder utf8_;
};

// Cursor position reports (ESC [ row ; column R) picked out of what the
// caller sends; every other byte comes out as a key, in order.
class position_reports {
public:
    struct position {
        int row;
        int column;
    };

    // Take one byte; bytes that turned out not to be a report go to `keys`.
    void feed(uint8_t byte, std::deque<uint8_t>& keys);
    // A report begun but not finished is given up: its bytes become keys.
    void give_up(std::deque<uint8_t>& keys);
    bool partial() const { return !held_.empty(); }
    // Reports taken so far, oldest first.
    const std::deque<position>& taken() const { return taken_; }

private:
    std::string held_;  // the report so far: ESC, '[', digits and one ';'
    int row_ = 0;
    int column_ = 0;
    std::deque<position> taken_;
};

// The caller's line in a chosen character set, around the real one. Sending
// is still one byte at a time into the real line's buffer, so output leaves
// in the same writes.
class charset_line : public serial_line {
public:
    // Ticks to wait for the terminal's answer: just over a second.
    static constexpr uint32_t answer_ticks = 19;

    // `terminal` tells the caller's terminal mode at the moment it is asked.
    charset_line(serial_line& inner, caller_charset setting, caller_terminal (*terminal)());

    bool open(int8_t port) override { return inner_.open(port); }
    // After setting the speed, an `auto` line asks an ANSI caller's terminal.
    void set_speed(int8_t port, uint8_t line_code, uint32_t bps) override;
    void send(int8_t port, uint8_t byte) override;
    void send_block(int8_t port, const uint8_t* bytes, size_t count) override;
    line_status status(int8_t port) override;
    uint8_t receive(int8_t port) override;
    void purge_input(int8_t port) override;
    void drop_dtr(int8_t port) override {
        flush_sequence(port);
        inner_.drop_dtr(port);
    }
    void release(int8_t port) override {
        flush_sequence(port);
        inner_.release(port);
    }
    void turn(uint32_t now) override { inner_.turn(now); }
    void flush() override;
    bool buffers_output() const override { return inner_.buffers_output(); }
    bool output_full() const override { return inner_.output_full(); }
    bool output_waiting() const override { return !sequence_.empty() || inner_.output_waiting(); }
    int wait_fd() const override { return inner_.wait_fd(); }
    bool opened() const override { return inner_.opened(); }
    bool on_stdio() const override { return inner_.on_stdio(); }
    bool caller_waiting() const override { return inner_.caller_waiting(); }
    bool gone() override { return inner_.gone(); }
    // Keys already decoded here are the door's to read before it may sleep.
    bool door_waits() override { return keys_.empty() && raw_.empty() && inner_.door_waits(); }
    bool carrier_polled() const override { return inner_.carrier_polled(); }

    // The character set in use: cp437 or utf8, or automatic while not yet decided.
    caller_charset in_use() const { return in_use_; }
    serial_line& inner() { return inner_; }

private:
    // Whether this caller gets UTF-8 now: never an AVATAR caller.
    bool speaks_utf8(const caller_terminal& t) const { return in_use_ == caller_charset::utf8 && !t.avatar; }
    void ask_terminal(int8_t port);
    bool hold_sequence(int8_t port, uint8_t byte);
    void flush_sequence(int8_t port);
    // Move what the real line has received into the key queue.
    void collect(int8_t port);
    void take_key(uint8_t byte, const caller_terminal& t);

    serial_line& inner_;
    caller_charset in_use_;
    caller_terminal (*terminal_)();
    std::string out_;       // one byte's UTF-8, reused
    std::string sequence_;  // an ANSI control sequence being sent, until its final byte
    int8_t port_ = 0;       // the port of the last send
    static constexpr size_t max_sequence = 32;
    static constexpr size_t max_collect = 4096;  // bytes looked at in one collect
    utf8_key_decoder decoder_;
    // Set from the question on, until both answers are in: answers that come
    // late must not reach the door as keys (ESC would quit the menu).
    std::optional<position_reports> answers_;
    std::deque<uint8_t> raw_;   // bytes received while asking, not yet keys
    std::deque<uint8_t> keys_;  // keys ready for receive()
};

}  // namespace platform
