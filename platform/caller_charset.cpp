// The caller's line in UTF-8 or CP437 (see caller_charset.h): the encoder,
// the key decoder, the cursor position reports that answer the `auto`
// question, and the line that puts them around the real one.
#include "caller_charset.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// Saves the cursor, asks for its position, writes a C with cedilla (two
// bytes in UTF-8, one column on a UTF-8 terminal, two on a CP437 one; a
// character of the same width in every locale) and asks again.
constexpr char question[] = "\x1b[s\x1b[6n\xC3\x87\x1b[6n";
// Back to the saved place, blank what the character took, back again.
constexpr char erase_utf8[] = "\x1b[u \x1b[u";
constexpr char erase_cp437[] = "\x1b[u  \x1b[u";

constexpr char ansi_clear_and_home[] = "\x1b[2J\x1b[H";

void send_all(serial_line& line, int8_t port, std::string_view bytes) {
    for (char c : bytes) line.send(port, static_cast<uint8_t>(c));
}

// SGR parameters with every 2 made 22.
std::string intensity_as_sgr22(std::string_view params) {
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t end = std::min(params.find(';', start), params.size());
        std::string_view p = params.substr(start, end - start);
        out += p == "2" ? std::string_view("22") : p;
        if (end == params.size()) return out;
        out += ';';
        start = end + 1;
    }
}

}  // namespace

std::optional<caller_charset> parse_caller_charset(std::string_view value) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "cp437") return caller_charset::cp437;
    if (lower == "utf8") return caller_charset::utf8;
    if (lower == "auto") return caller_charset::automatic;
    return std::nullopt;
}

void append_caller_utf8(uint8_t byte, bool ansi, std::string& out) {
    if (byte == 0x0C && ansi) {
        out += ansi_clear_and_home;
    } else if (byte < 0x80) {
        out += static_cast<char>(byte);
    } else {
        cp437::append_utf8(out, cp437::to_unicode(byte));
    }
}

std::optional<uint8_t> utf8_key_decoder::feed(uint8_t byte) {
    std::optional<uint8_t> key;
    utf8_.feed(byte, [&key](char32_t cp) {
        if (cp < 0x80)
            key = static_cast<uint8_t>(cp);
        else if (auto ch = cp437::from_unicode(cp))
            key = *ch;
    });
    return key;
}

void position_reports::feed(uint8_t byte, std::deque<uint8_t>& keys) {
    if (held_.empty()) {
        if (byte != 0x1B) {
            keys.push_back(byte);
            return;
        }
        held_ += static_cast<char>(byte);
        row_ = column_ = 0;
        return;
    }
    bool in_column = held_.find(';') != std::string::npos;
    int& number = in_column ? column_ : row_;
    if (held_.size() == 1) {
        if (byte == '[') {
            held_ += '[';
            return;
        }
    } else if (byte >= '0' && byte <= '9' && number < 1000) {  // no screen has 10000 rows
        held_ += static_cast<char>(byte);
        number = number * 10 + (byte - '0');
        return;
    } else if (byte == ';' && !in_column && held_.size() > 2) {
        held_ += ';';
        return;
    } else if (byte == 'R' && in_column && held_.back() != ';') {
        taken_.push_back({row_, column_});
        held_.clear();
        return;
    }
    // Not a report after all: what was held is keys, and this byte starts afresh.
    give_up(keys);
    feed(byte, keys);
}

void position_reports::give_up(std::deque<uint8_t>& keys) {
    for (char c : held_) keys.push_back(static_cast<uint8_t>(c));
    held_.clear();
}

charset_line::charset_line(serial_line& inner, caller_charset setting, caller_terminal (*terminal)())
    : inner_(inner), in_use_(setting), terminal_(terminal) {}

void charset_line::set_speed(int8_t port, uint8_t line_code, uint32_t bps) {
    inner_.set_speed(port, line_code, bps);
    if (in_use_ == caller_charset::automatic) ask_terminal(port);
}

// Session start of an `auto` line. Only an ANSI caller is asked (an AVATAR
// terminal is a CP437 terminal); no answer within the time means CP437.
// Bytes that come meanwhile and are no answer are kept as keys, in order.
void charset_line::ask_terminal(int8_t port) {
    caller_terminal t = terminal_();
    if (!t.ansi || t.avatar) {
        in_use_ = caller_charset::cp437;
        return;
    }
    send_all(inner_, port, question);
    inner_.flush();
    answers_.emplace();
    uint32_t start = ticks().ticks();
    for (;;) {
        // A turn's worth of bytes at a time, so a flood cannot outlast the
        // time given; typed-ahead keys beyond that many are dropped, as a
        // full key ring drops them.
        for (size_t read = 0; read < max_collect && answers_->taken().size() < 2 && inner_.status(port).data_ready; ++read)
            answers_->feed(inner_.receive(port), raw_);
        if (raw_.size() > max_collect) raw_.resize(max_collect);
        if (answers_->taken().size() >= 2) break;
        if (!inner_.status(port).carrier) break;
        if (static_cast<int32_t>(ticks().ticks() - start) >= static_cast<int32_t>(answer_ticks)) break;
        ticks().wait_for_input();
    }
    bool one_column = false;
    if (answers_->taken().size() >= 2) {
        const auto& before = answers_->taken()[0];
        const auto& after = answers_->taken()[1];
        one_column = after.row == before.row && after.column == before.column + 1;
        answers_.reset();
    }
    in_use_ = one_column ? caller_charset::utf8 : caller_charset::cp437;
    send_all(inner_, port, one_column ? erase_utf8 : erase_cp437);
}

// Bytes that need no conversion go to the real line as they are.
void charset_line::send_block(int8_t port, const uint8_t* bytes, size_t count) {
    if (in_use_ == caller_charset::utf8) {
        serial_line::send_block(port, bytes, count);
        return;
    }
    port_ = port;
    inner_.send_block(port, bytes, count);
}

void charset_line::send(int8_t port, uint8_t byte) {
    port_ = port;
    if (in_use_ != caller_charset::utf8 ||
        (sequence_.empty() && byte < 0x80 && byte != 0x0C && byte != 0x1B)) {
        inner_.send(port, byte);
        return;
    }
    caller_terminal t = terminal_();
    if (t.avatar) {
        flush_sequence(port);
        inner_.send(port, byte);
        return;
    }
    if (t.ansi && hold_sequence(port, byte)) return;
    out_.clear();
    append_caller_utf8(byte, t.ansi, out_);
    send_all(inner_, port, out_);
}

// An ANSI control sequence is held until its final byte, so that a colour
// sequence's 2 (bright off to a BBS terminal, faint to the others, which keep
// bold) goes out as 22, normal intensity. False when the byte is not part of one.
bool charset_line::hold_sequence(int8_t port, uint8_t byte) {
    if (byte == 0x1B) {
        flush_sequence(port);
        sequence_ = "\x1b";
        return true;
    }
    if (sequence_.empty()) return false;
    if (sequence_.size() == 1) {
        if (byte == '[') {
            sequence_ += '[';
            return true;
        }
        flush_sequence(port);
        return false;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        if (byte == 'm') sequence_ = "\x1b[" + intensity_as_sgr22(std::string_view(sequence_).substr(2));
        sequence_ += static_cast<char>(byte);
        flush_sequence(port);
        return true;
    }
    if (byte < 0x20 || byte > 0x3F || sequence_.size() >= max_sequence) {
        flush_sequence(port);
        return false;
    }
    sequence_ += static_cast<char>(byte);
    return true;
}

void charset_line::flush_sequence(int8_t port) {
    if (sequence_.empty()) return;
    send_all(inner_, port, sequence_);
    sequence_.clear();
}

void charset_line::flush() {
    if (!sequence_.empty()) flush_sequence(port_);
    inner_.flush();
}

void charset_line::take_key(uint8_t byte, const caller_terminal& t) {
    if (!speaks_utf8(t)) {
        keys_.push_back(byte);
        return;
    }
    if (auto key = decoder_.feed(byte)) keys_.push_back(*key);
}

// Reads until a key is ready or the real line has nothing more, and no more
// than a turn's worth of bytes: a flood of bytes that make no key (broken
// UTF-8) cannot hold the door here. A report still open when the line runs
// dry was a key (an Esc typed alone).
void charset_line::collect(int8_t port) {
    caller_terminal t = terminal_();
    for (size_t read = 0; keys_.empty() && read < max_collect; ++read) {
        if (!raw_.empty()) {
            uint8_t byte = raw_.front();
            raw_.pop_front();
            take_key(byte, t);
            continue;
        }
        if (!inner_.status(port).data_ready) {
            if (!answers_ || !answers_->partial()) return;
            answers_->give_up(raw_);
            continue;
        }
        uint8_t byte = inner_.receive(port);
        if (!answers_) {
            take_key(byte, t);
            continue;
        }
        answers_->feed(byte, raw_);
        if (answers_->taken().size() >= 2) answers_.reset();
    }
}

line_status charset_line::status(int8_t port) {
    collect(port);
    return {inner_.status(port).carrier, !keys_.empty()};
}

uint8_t charset_line::receive(int8_t port) {
    if (keys_.empty()) collect(port);
    if (keys_.empty()) return 0;
    uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void charset_line::purge_input(int8_t port) {
    inner_.purge_input(port);
    keys_.clear();
    raw_.clear();
    decoder_.reset();
    if (answers_) {
        std::deque<uint8_t> discarded;
        answers_->give_up(discarded);
    }
}

}  // namespace platform
