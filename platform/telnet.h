// Telnet as the caller's line speaks it: the input filter that takes the
// protocol out of what a client sends, and the output encoding. Pure, no I/O
// (telnet.cpp); the Linux line (linux/line.cpp) sends and receives.
#pragma once

#include <cstdint>
#include <string>

namespace platform::linux_backend {

namespace telnet {
constexpr uint8_t SE = 240;
constexpr uint8_t SB = 250;
constexpr uint8_t WILL = 251;
constexpr uint8_t WONT = 252;
constexpr uint8_t DO = 253;
constexpr uint8_t DONT = 254;
constexpr uint8_t IAC = 255;
constexpr uint8_t OPT_BINARY = 0;
constexpr uint8_t OPT_ECHO = 1;
constexpr uint8_t OPT_SGA = 3;
constexpr uint8_t OPT_LOGOUT = 18;

// What a listening door asks of a new client: we echo, no go-aheads (character mode).
constexpr char offer[] = {'\xFF', '\xFB', '\x01', '\xFF', '\xFB', '\x03'};

// Append one byte to send, 0xFF doubled.
inline void encode(uint8_t byte, std::string& out) {
    out += static_cast<char>(byte);
    if (byte == IAC) out += static_cast<char>(IAC);
}
}  // namespace telnet

// The client's bytes with telnet taken out: commands and subnegotiations are
// stripped, IAC IAC is a data 0xFF, CR NUL and CR LF are one CR. Option
// requests are answered: we echo and suppress go-ahead (assumed already agreed
// on an inherited socket), we accept binary both ways when asked, we agree to
// log the client out when it asks (its user has hung up), and refuse
// everything else. A subnegotiation ends after max_subnegotiation bytes even
// without its IAC SE, so a client's lost or malicious one cannot swallow every
// later key. Pure: no I/O; the line sends the replies.
class telnet_filter {
public:
    telnet_filter();
    // Take one byte from the client; true, with `data` set, for a data byte.
    bool feed(uint8_t byte, uint8_t& data);
    // Option answers gathered so far, to send as they are (not doubled).
    std::string take_replies();
    // The client asked to be logged out (DO LOGOUT).
    bool logout_asked() const { return logout_; }

    static constexpr size_t max_subnegotiation = 512;

private:
    enum class state { data, after_cr, iac, option, sub, sub_iac };
    void negotiate(uint8_t verb, uint8_t option);
    void reply(uint8_t verb, uint8_t option);

    state state_ = state::data;
    uint8_t verb_ = 0;
    size_t sub_length_ = 0;  // bytes of the subnegotiation so far
    bool logout_ = false;
    bool ours_[256];    // options enabled on our side
    bool theirs_[256];  // options enabled on the client's side
    std::string replies_;
};

}  // namespace platform::linux_backend
