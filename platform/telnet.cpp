// The telnet input filter: a byte-at-a-time state machine over data, CR
// pairs, commands, option negotiation and subnegotiation, with the answers
// to the client's option requests gathered for the line to send.
#include "telnet.h"

#include <algorithm>
#include <iterator>

namespace platform::linux_backend {

telnet_filter::telnet_filter() {
    // Echo and SGA start as on, so a client's DO for either gets no answer, while a DONT still
    // turns it off and is answered with WONT. On the client's side everything starts off, so its
    // first WILL SGA is answered with DO.
    std::fill(std::begin(ours_), std::end(ours_), false);
    std::fill(std::begin(theirs_), std::end(theirs_), false);
    ours_[telnet::OPT_ECHO] = true;
    ours_[telnet::OPT_SGA] = true;
}

bool telnet_filter::feed(uint8_t byte, uint8_t& data) {
    using namespace telnet;
    switch (state_) {
    case state::after_cr:
        state_ = state::data;
        // The CR went out as data when it arrived, so its NUL or LF is dropped here. Any other
        // byte is handled as ordinary data: CR CR LF gives two CRs, and CR IAC starts a command.
        if (byte == 0 || byte == '\n') return false;
        [[fallthrough]];
    case state::data:
        if (byte == IAC) {
            state_ = state::iac;
            return false;
        }
        if (byte == '\r') state_ = state::after_cr;
        data = byte;
        return true;
    case state::iac:
        if (byte == IAC) {
            state_ = state::data;
            data = IAC;
            return true;
        }
        // IAC was taken above, so this leaves 251 to 254, the four verbs that carry an option
        // byte.
        if (byte >= WILL) {
            verb_ = byte;
            state_ = state::option;
        } else if (byte == SB) {
            state_ = state::sub;
            sub_length_ = 0;
        } else {
            state_ = state::data;  // NOP, GA, AYT, IP and the other one-byte commands
        }
        return false;
    case state::option:
        state_ = state::data;
        negotiate(verb_, byte);
        return false;
    case state::sub:
        if (sub_length_ >= max_subnegotiation) {
            state_ = state::data;  // never ended: over, and this byte is data again
            // The state is already data, so this call goes one level deep and the byte is not
            // lost.
            return feed(byte, data);
        }
        ++sub_length_;
        if (byte == IAC) state_ = state::sub_iac;
        return false;
    case state::sub_iac:
        if (byte == SE) {
            state_ = state::data;
        } else if (byte == IAC) {
            // A doubled IAC inside a subnegotiation counts as two bytes towards the limit.
            ++sub_length_;
            state_ = state::sub;
        } else {
            // Any other command ends the subnegotiation and is taken as such.
            state_ = state::iac;
            return feed(byte, data);
        }
        return false;
    }
    return false;
}

void telnet_filter::negotiate(uint8_t verb, uint8_t option) {
    using namespace telnet;
    bool ours_supported = option == OPT_ECHO || option == OPT_SGA || option == OPT_BINARY;
    bool theirs_supported = option == OPT_SGA || option == OPT_BINARY;
    switch (verb) {
    case DO:
        // Logout is not recorded in ours_, so a repeated request is answered again.
        if (option == OPT_LOGOUT) {
            logout_ = true;
            reply(WILL, option);
            break;
        }
        // A request for what already holds gets no answer, which keeps two ends from acknowledging
        // each other forever. A refused option stays off, so each new DO for it gets another WONT.
        if (ours_[option]) break;
        if (ours_supported) {
            ours_[option] = true;
            reply(WILL, option);
        } else {
            reply(WONT, option);
        }
        break;
    case DONT:
        if (!ours_[option]) break;
        ours_[option] = false;
        reply(WONT, option);
        break;
    case WILL:
        if (theirs_[option]) break;
        if (theirs_supported) {
            theirs_[option] = true;
            reply(DO, option);
        } else {
            reply(DONT, option);
        }
        break;
    case WONT:
        if (!theirs_[option]) break;
        theirs_[option] = false;
        reply(DONT, option);
        break;
    }
}

void telnet_filter::reply(uint8_t verb, uint8_t option) {
    replies_ += static_cast<char>(telnet::IAC);
    replies_ += static_cast<char>(verb);
    replies_ += static_cast<char>(option);
}

std::string telnet_filter::take_replies() {
    std::string out;
    // The swap leaves replies_ empty, so each answer is handed out once.
    out.swap(replies_);
    return out;
}

}  // namespace platform::linux_backend
