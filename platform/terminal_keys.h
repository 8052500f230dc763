// Bytes typed on the sysop's terminal turned into 16-bit BIOS key codes
// (scan code high, character low) as a US PC keyboard gives them: plain keys,
// Alt-keys by ESC prefix or Meta bit, function and cursor keys in the xterm,
// VT220, Linux console, rxvt and tmux forms. Pure: fed bytes and times, so
// tests need no terminal; linux/terminal.cpp reads the terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace platform::terminal {

// How long a lone Esc (or an unfinished sequence) waits for its next byte.
constexpr uint64_t escape_timeout_ms = 50;

// The BIOS code of an ASCII byte typed as itself, and of the key with Alt;
// 0 when no PC key gives it.
uint16_t plain_key(uint8_t ch);
uint16_t alt_key(uint8_t ch);

class key_decoder {
public:
    explicit key_decoder(uint64_t timeout_ms = escape_timeout_ms) : timeout_(timeout_ms) {}

    // One byte from the terminal, read at `now_ms`.
    void feed(uint8_t byte, uint64_t now_ms);
    // Settle an unfinished sequence once its next byte is overdue.
    void expire(uint64_t now_ms);

    bool has_key() const { return !keys_.empty(); }
    size_t key_count() const { return keys_.size(); }
    // The next decoded key, 0 when there is none.
    uint16_t pop();

    // Whether bytes wait for more, and the time after which they are settled.
    bool pending() const { return state_ != state::ground; }
    uint64_t deadline() const { return deadline_; }

private:
    enum class state { ground, esc, esc_esc, csi, ss3, utf8 };

    void process(uint8_t byte);
    void settle();
    void push(uint16_t code);
    void meta(uint8_t ch);
    void start_sequence(state s, bool after_esc, bool alt = false);
    void finish_csi(uint8_t final);
    void finish_ss3(uint8_t final);
    void finish_utf8();

    uint64_t timeout_;
    uint64_t deadline_ = 0;
    state state_ = state::ground;
    std::deque<uint16_t> keys_;
    // The sequence being collected.
    std::string params_;
    bool after_esc_ = false;       // began with ESC, not with an 8-bit introducer
    bool alt_ = false;             // began with ESC ESC: the key with Alt (PuTTY, rxvt)
    bool linux_fkey_ = false;      // ESC [ [ (the Linux console's F1 to F5)
    bool odd_sequence_ = false;    // intermediates, private markers or too long: dropped
    uint8_t utf8_bytes_[4] = {};
    int utf8_have_ = 0, utf8_need_ = 0;
};

}  // namespace platform::terminal
