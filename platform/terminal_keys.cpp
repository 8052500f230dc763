// The terminal key decoder (see terminal_keys.h): a small state machine over
// ESC, CSI, SS3 and UTF-8 sequences, and the PC keyboard's code tables.
#include "terminal_keys.h"

#include <array>
#include <string_view>
#include <vector>

#include "cp437.h"

namespace platform::terminal {

namespace {

// The US PC keyboard's printable keys by scan code, unshifted and shifted.
struct key_row {
    uint8_t first_scan;
    std::string_view plain, shifted;
};
constexpr key_row key_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

constexpr std::array<uint8_t, 128> make_scan_table() {
    std::array<uint8_t, 128> scan{};
    for (const key_row& r : key_rows)
        for (size_t i = 0; i < r.plain.size(); ++i) {
            scan[static_cast<uint8_t>(r.plain[i])] = static_cast<uint8_t>(r.first_scan + i);
            scan[static_cast<uint8_t>(r.shifted[i])] = static_cast<uint8_t>(r.first_scan + i);
        }
    return scan;
}
constexpr std::array<uint8_t, 128> scan_of = make_scan_table();

constexpr uint16_t key(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }

// Cursor-pad keys: plain, with Ctrl, with Alt.
enum nav { up, down, right, left, home, end, insert, del, page_up, page_down };
constexpr uint16_t nav_codes[][3] = {
    {0x4800, 0x8D00, 0x9800}, {0x5000, 0x9100, 0xA000}, {0x4D00, 0x7400, 0x9D00}, {0x4B00, 0x7300, 0x9B00},
    {0x4700, 0x7700, 0x9700}, {0x4F00, 0x7500, 0x9F00}, {0x5200, 0x9200, 0xA200}, {0x5300, 0x9300, 0xA300},
    {0x4900, 0x8400, 0x9900}, {0x5100, 0x7600, 0xA100},
};

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
constexpr bool mod_alt(int mod) { return mod > 1 && ((mod - 1) & (2 | 8)) != 0; }
constexpr bool mod_ctrl(int mod) { return mod > 1 && ((mod - 1) & 4) != 0; }
constexpr bool mod_shift(int mod) { return mod > 1 && ((mod - 1) & 1) != 0; }

uint16_t nav_key(nav k, int mod) { return nav_codes[k][mod_alt(mod) ? 2 : mod_ctrl(mod) ? 1 : 0]; }

// The modifier parameter with Alt added.
constexpr int with_alt(int mod) { return 1 + ((mod > 1 ? mod - 1 : 0) | 2); }

// F1 to F12 with the PC's Shift, Ctrl and Alt variants.
uint16_t function_key(int n, int mod) {
    if (n < 1 || n > 12) return 0;
    int base = n <= 10 ? (mod_alt(mod) ? 0x68 : mod_ctrl(mod) ? 0x5E : mod_shift(mod) ? 0x54 : 0x3B) + n - 1
                       : (mod_alt(mod) ? 0x8B : mod_ctrl(mod) ? 0x89 : mod_shift(mod) ? 0x87 : 0x85) + n - 11;
    return key(static_cast<uint8_t>(base), 0);
}

// Numbers of a CSI or SS3 parameter string ("1;5" gives 1, 5); empty ones are 0.
std::vector<int> numbers(const std::string& params) {
    std::vector<int> out(1, 0);
    for (char c : params) {
        if (c == ';')
            out.push_back(0);
        else if (out.back() < 100000)
            out.back() = out.back() * 10 + (c - '0');
    }
    return out;
}

int param(const std::vector<int>& p, size_t i) { return i < p.size() ? p[i] : 0; }

// A key reported by code point and modifiers (CSI u, xterm's modifyOtherKeys).
uint16_t other_key(int code, int mod) {
    if (code <= 0 || code >= 0x80) return 0;
    auto ch = static_cast<uint8_t>(code);
    if (mod_alt(mod)) return alt_key(ch);
    if (mod_ctrl(mod)) {
        if (ch == ' ' || ch == '@' || ch == '2') return 0x0300;
        if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') return plain_key(static_cast<uint8_t>(ch & 0x1F));
    }
    return plain_key(ch);
}

constexpr size_t max_params = 32;

}  // namespace

uint16_t plain_key(uint8_t ch) {
    switch (ch) {
    case 0x00: return 0x0300;  // Ctrl-2 / Ctrl-space
    case 0x08: return 0x0E08;  // Backspace, as Ctrl-H terminals send it
    case 0x09: return 0x0F09;
    case 0x0A: return 0x240A;  // Ctrl-J
    case 0x0D: return 0x1C0D;
    case 0x1B: return 0x011B;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    case 0x7F: return 0x0E08;  // Backspace, as most terminals send it
    default: break;
    }
    if (ch < 0x1B) return key(scan_of['a' + ch - 1], ch);  // Ctrl-letter
    if (ch < 0x7F) return key(scan_of[ch], ch);
    return 0;
}

uint16_t alt_key(uint8_t ch) {
    switch (ch) {
    case ' ': return 0x3920;
    case 0x08:
    case 0x7F: return 0x0E00;
    case 0x09: return 0xA500;
    case 0x0D: return 0x1C00;
    case 0x1B: return 0x0100;
    default: break;
    }
    if (ch < 0x20 || ch >= 0x7F) return plain_key(ch);
    uint8_t scan = scan_of[ch];
    if (scan >= 0x02 && scan <= 0x0D) return key(static_cast<uint8_t>(scan + 0x76), 0);  // Alt-1 is 7800h
    return key(scan, 0);
}

uint16_t key_decoder::pop() {
    if (keys_.empty()) return 0;
    uint16_t code = keys_.front();
    keys_.pop_front();
    return code;
}

void key_decoder::push(uint16_t code) {
    // A bound on memory only: the terminal's reader feeds more bytes only
    // while few keys wait, so a burst stays in the terminal until it is read.
    constexpr size_t max_keys = 4096;
    if (code != 0 && keys_.size() < max_keys) keys_.push_back(code);
}

// A byte with the Meta bit: the key with Alt.
void key_decoder::meta(uint8_t ch) { push(alt_key(ch & 0x7F)); }

void key_decoder::feed(uint8_t byte, uint64_t now_ms) {
    expire(now_ms);
    process(byte);
    if (state_ != state::ground) deadline_ = now_ms + timeout_;
}

void key_decoder::expire(uint64_t now_ms) {
    if (state_ != state::ground && now_ms >= deadline_) settle();
}

void key_decoder::start_sequence(state s, bool after_esc, bool alt) {
    state_ = s;
    params_.clear();
    after_esc_ = after_esc;
    alt_ = alt;
    linux_fkey_ = false;
    odd_sequence_ = false;
}

void key_decoder::process(uint8_t b) {
    switch (state_) {
    case state::ground:
        if (b == 0x1B) {
            state_ = state::esc;
        } else if (b < 0x80) {
            push(plain_key(b));
        } else if (b == 0x9B) {  // 8-bit CSI and SS3 (VT220 in 8-bit mode)
            start_sequence(state::csi, false);
        } else if (b == 0x8F) {
            start_sequence(state::ss3, false);
        } else if (b >= 0xC2 && b <= 0xF4) {  // a UTF-8 lead byte, or Meta with a letter
            state_ = state::utf8;
            utf8_bytes_[0] = b;
            utf8_have_ = 1;
            utf8_need_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        } else {
            meta(b);
        }
        return;

    case state::esc:
        if (b == '[') {
            start_sequence(state::csi, true);
        } else if (b == 'O') {
            start_sequence(state::ss3, true);
        } else if (b == 0x1B) {
            state_ = state::esc_esc;  // Alt-Esc, or Alt with a key's sequence
        } else if (b < 0x80) {
            push(alt_key(b));
            state_ = state::ground;
        } else {
            push(0x011B);
            state_ = state::ground;
            process(b);
        }
        return;

    case state::esc_esc:
        if (b == '[') {
            start_sequence(state::csi, true, true);
        } else if (b == 'O') {
            start_sequence(state::ss3, true, true);
        } else {
            push(alt_key(0x1B));
            state_ = state::ground;
            process(b);
        }
        return;

    case state::ss3:
    case state::csi:
        if (state_ == state::csi && b == '[' && params_.empty() && !linux_fkey_ && !odd_sequence_) {
            linux_fkey_ = true;
        } else if (linux_fkey_) {
            if (b >= 'A' && b <= 'E') push(function_key(b - 'A' + 1, alt_ ? with_alt(1) : 0));
            state_ = state::ground;
        } else if (b >= 0x30 && b <= 0x3F) {
            if (b > ';' || params_.size() >= max_params)
                odd_sequence_ = true;
            else
                params_ += static_cast<char>(b);
        } else if (b >= 0x20 && b <= 0x2F) {
            odd_sequence_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
            bool csi = state_ == state::csi;
            state_ = state::ground;
            if (odd_sequence_) return;
            if (csi)
                finish_csi(b);
            else
                finish_ss3(b);
        } else {
            // A control byte or a non-ASCII byte breaks the sequence off; it counts by itself.
            state_ = state::ground;
            process(b);
        }
        return;

    case state::utf8:
        if (b >= 0x80 && b <= 0xBF) {
            utf8_bytes_[utf8_have_++] = b;
            if (utf8_have_ == utf8_need_) finish_utf8();
        } else {
            settle();
            process(b);
        }
        return;
    }
}

// An unfinished sequence whose next byte is overdue, or broken off.
void key_decoder::settle() {
    state s = state_;
    state_ = state::ground;
    switch (s) {
    case state::ground: return;
    case state::esc: push(0x011B); return;
    case state::esc_esc: push(alt_key(0x1B)); return;
    case state::csi:
        if (after_esc_ && !alt_ && params_.empty() && !linux_fkey_ && !odd_sequence_) push(alt_key('['));
        return;
    case state::ss3:
        if (after_esc_ && !alt_ && params_.empty() && !odd_sequence_) push(alt_key('O'));
        return;
    case state::utf8: {
        // Not UTF-8 after all: the lead byte was Meta with a key, and so on.
        for (int i = 0; i < utf8_have_; ++i) meta(utf8_bytes_[i]);
        return;
    }
    }
}

// A complete UTF-8 character: the CP437 character of that glyph, if any, with
// no scan code (as Alt with the numeric pad types it on the PC).
void key_decoder::finish_utf8() {
    state_ = state::ground;
    char32_t cp = utf8_bytes_[0] & (0x7F >> utf8_need_);
    for (int i = 1; i < utf8_need_; ++i) cp = cp << 6 | (utf8_bytes_[i] & 0x3F);
    constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[utf8_need_] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        utf8_have_ = utf8_need_;
        state_ = state::utf8;
        settle();
        return;
    }
    if (auto ch = cp437::from_unicode(cp)) push(*ch);
}

void key_decoder::finish_ss3(uint8_t final) {
    std::vector<int> p = numbers(params_);
    int mod = p.size() > 1 ? p[1] : p[0];
    if (alt_) mod = with_alt(mod);
    switch (final) {
    case 'P': case 'Q': case 'R': case 'S': push(function_key(final - 'P' + 1, mod)); return;
    case 'A': push(nav_key(up, mod)); return;
    case 'B': push(nav_key(down, mod)); return;
    case 'C': push(nav_key(right, mod)); return;
    case 'D': push(nav_key(left, mod)); return;
    case 'H': push(nav_key(home, mod)); return;
    case 'F': push(nav_key(end, mod)); return;
    case 'a': push(nav_codes[up][1]); return;  // rxvt's Ctrl-arrows
    case 'b': push(nav_codes[down][1]); return;
    case 'c': push(nav_codes[right][1]); return;
    case 'd': push(nav_codes[left][1]); return;
    case 'M': push(0x1C0D); return;  // keypad Enter
    case 'X': push(plain_key('=')); return;
    default: break;
    }
    if (final >= 'j' && final <= 'y') push(plain_key(static_cast<uint8_t>("*+,-./0123456789"[final - 'j'])));
}

void key_decoder::finish_csi(uint8_t final) {
    std::vector<int> p = numbers(params_);
    int mod = param(p, 1);
    if (alt_) mod = with_alt(mod);
    switch (final) {
    case 'A': case 'a': push(nav_key(up, mod)); return;
    case 'B': case 'b': push(nav_key(down, mod)); return;
    case 'C': case 'c': push(nav_key(right, mod)); return;
    case 'D': case 'd': push(nav_key(left, mod)); return;
    case 'H': push(nav_key(home, mod)); return;
    case 'F': push(nav_key(end, mod)); return;
    case 'Z': push(0x0F00); return;  // Shift-Tab
    case 'P': case 'Q': case 'R': case 'S': push(function_key(final - 'P' + 1, mod)); return;
    case 'u': push(other_key(p[0], mod)); return;
    case '~': break;
    default: return;
    }
    switch (p[0]) {
    case 1: case 7: push(nav_key(home, mod)); return;
    case 2: push(nav_key(insert, mod)); return;
    case 3: push(nav_key(del, mod)); return;
    case 4: case 8: push(nav_key(end, mod)); return;
    case 5: push(nav_key(page_up, mod)); return;
    case 6: push(nav_key(page_down, mod)); return;
    case 11: case 12: case 13: case 14: case 15: push(function_key(p[0] - 10, mod)); return;
    case 17: case 18: case 19: case 20: case 21: push(function_key(p[0] - 11, mod)); return;
    case 23: case 24: push(function_key(p[0] - 12, mod)); return;
    case 27: push(other_key(param(p, 2), mod)); return;  // modifyOtherKeys: 27;mod;code~
    default: return;
    }
}

}  // namespace platform::terminal
