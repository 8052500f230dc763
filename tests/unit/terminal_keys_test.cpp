// The terminal key decoder: byte sequences from xterm, tmux, the Linux
// console, VT220 and rxvt turned into BIOS codes, with the Esc timeout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal_keys.h"
#include "runtime/door.h"

namespace {

using platform::terminal::escape_timeout_ms;
using platform::terminal::key_decoder;

// Bytes that reach the decoder together, all stamped with the same time.
struct chunk {
    uint64_t at_ms;
    std::string bytes;
};

// `expected` holds the BIOS codes in the order they are popped; an empty list means that the input
// must give no key at all.
struct key_case {
    const char* what;
    std::vector<chunk> input;
    std::vector<uint16_t> expected;
};

// Feed the chunks, let every timeout pass, and take all keys.
std::vector<uint16_t> decode(const std::vector<chunk>& input) {
    // A new decoder for each case, so an unfinished sequence cannot leak into the next one.
    key_decoder d;
    uint64_t last = 0;
    for (const chunk& c : input) {
        // expire is not called between chunks, so when a chunk comes after the timeout, feed has
        // to settle the waiting Esc from the time it is given. The cast keeps bytes from 80h up
        // positive where char is signed.
        for (char b : c.bytes) d.feed(static_cast<uint8_t>(b), c.at_ms);
        last = c.at_ms;
    }
    // The timeout runs from the last byte, so this is the earliest moment at which whatever is
    // still waiting must be settled as a key or dropped.
    d.expire(last + escape_timeout_ms);
    std::vector<uint16_t> keys;
    while (d.has_key()) keys.push_back(d.pop());
    return keys;
}

// Keys are compared as text so that a failure prints the codes in hex: {0x011B, 0x2368} becomes
// "011B 2368 ". One code takes four digits, a space and the terminating zero, 6 of the 8 bytes in
// buf.
std::string hex(const std::vector<uint16_t>& keys) {
    std::string out;
    for (uint16_t k : keys) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X ", k);
        out += buf;
    }
    return out;
}

// EXPECT_EQ lets the remaining cases run after a failure, and `what` tells which one failed.
void check(const std::vector<key_case>& cases) {
    for (const key_case& c : cases) EXPECT_EQ(hex(decode(c.input)), hex(c.expected)) << c.what;
}

// The high byte is the scan code of the key on a US keyboard, the low byte the character. Shift
// and Ctrl change only the low byte here: a is 1E61h, A is 1E41h and Ctrl-A is 1E01h.
TEST(terminal_keys, plain_keys_carry_us_scan_codes) {
    // Ctrl-space is built with std::string(1, '\0') because a "\0" literal would convert to an
    // empty string and feed nothing.
    check({
        {"a", {{0, "a"}}, {0x1E61}},
        {"A", {{0, "A"}}, {0x1E41}},
        {"z", {{0, "z"}}, {0x2C7A}},
        {"1", {{0, "1"}}, {0x0231}},
        {"! (shifted 1)", {{0, "!"}}, {0x0221}},
        {"0", {{0, "0"}}, {0x0B30}},
        {"=", {{0, "="}}, {0x0D3D}},
        {"[", {{0, "["}}, {0x1A5B}},
        {"' and \"", {{0, "'\""}}, {0x2827, 0x2822}},
        {"` and ~", {{0, "`~"}}, {0x2960, 0x297E}},
        {"\\ and |", {{0, "\\|"}}, {0x2B5C, 0x2B7C}},
        {"/ and ?", {{0, "/?"}}, {0x352F, 0x353F}},
        {"space", {{0, " "}}, {0x3920}},
        {"Enter", {{0, "\r"}}, {0x1C0D}},
        {"Backspace as DEL", {{0, "\x7f"}}, {0x0E08}},
        {"Backspace as BS", {{0, "\b"}}, {0x0E08}},
        {"Tab", {{0, "\t"}}, {0x0F09}},
        {"Ctrl-A", {{0, "\x01"}}, {0x1E01}},
        {"Ctrl-C", {{0, "\x03"}}, {0x2E03}},
        {"Ctrl-Z", {{0, "\x1a"}}, {0x2C1A}},
        {"Ctrl-space", {{0, std::string(1, '\0')}}, {0x0300}},
        {"a string in order", {{0, "Q1q"}}, {0x1051, 0x0231, 0x1071}},
    });
}

// Most Alt codes are the scan code with a zero low byte; digits have codes of their own, and
// Alt-space keeps its character. Meta sets bit 7: h is 68h, so Meta-h is E8h. That byte can also
// lead a three-byte UTF-8 character, so it is settled only by the timeout or by a next byte that
// does not continue one, such as x.
TEST(terminal_keys, sysop_alt_keys_by_esc_prefix_and_meta) {
    // Literals such as "\x1b" "d" are split because a hex escape takes in every hex digit that
    // follows; h, j and n are not hex digits and need no split. In the modifier parameter, 3 is 1
    // + 2 for Alt and 5 is 1 + 4 for Ctrl. With both Alt and Ctrl on an arrow, the Alt code is the
    // one given.
    check({
        {"Alt-H", {{0, "\x1bh"}}, {KEY_ALT_H}},
        {"Alt-D", {{0, "\x1b" "d"}}, {KEY_ALT_D}},
        {"Alt-J", {{0, "\x1bj"}}, {KEY_ALT_J}},
        {"Alt-C", {{0, "\x1b" "c"}}, {KEY_ALT_C}},
        {"Alt-N", {{0, "\x1bn"}}, {KEY_ALT_N}},
        {"Alt-L", {{0, "\x1bl"}}, {KEY_ALT_L}},
        {"Alt-K", {{0, "\x1bk"}}, {KEY_ALT_K}},
        {"Alt-Shift-H is Alt-H", {{0, "\x1bH"}}, {KEY_ALT_H}},
        {"Alt-1", {{0, "\x1b" "1"}}, {0x7800}},
        {"Alt-0", {{0, "\x1b" "0"}}, {0x8100}},
        {"Alt-space", {{0, "\x1b "}}, {0x3920}},
        {"Alt-Backspace", {{0, "\x1b\x7f"}}, {0x0E00}},
        {"Meta-h (8th bit)", {{0, "\xe8"}}, {KEY_ALT_H}},
        {"Meta-d", {{0, "\xe4"}}, {KEY_ALT_D}},
        {"Meta-j", {{0, "\xea"}}, {KEY_ALT_J}},
        {"Meta-c", {{0, "\xe3"}}, {KEY_ALT_C}},
        {"Meta-n", {{0, "\xee"}}, {KEY_ALT_N}},
        {"Meta-l", {{0, "\xec"}}, {KEY_ALT_L}},
        {"Meta-k", {{0, "\xeb"}}, {KEY_ALT_K}},
        {"Meta-H (no UTF-8 lead)", {{0, "\xc8"}}, {KEY_ALT_H}},
        {"Meta-h then x, at once", {{0, "\xe8x"}}, {KEY_ALT_H, 0x2D78}},
        {"Meta-h then Meta-a", {{0, "\xe8\xe1"}}, {KEY_ALT_H, 0x1E00}},
        {"Alt-H from modifyOtherKeys", {{0, "\x1b[27;3;104~"}}, {KEY_ALT_H}},
        {"Alt-H from CSI u", {{0, "\x1b[104;3u"}}, {KEY_ALT_H}},
        // PuTTY and rxvt send Alt with a cursor or function key as ESC and the key's sequence.
        {"Alt-Up, PuTTY", {{0, "\x1b\x1b[A"}}, {0x9800}},
        {"Alt-Down, application mode", {{0, "\x1b\x1bOB"}}, {0xA000}},
        {"Alt-Home, PuTTY", {{0, "\x1b\x1b[1~"}}, {0x9700}},
        {"Alt-F1, PuTTY", {{0, "\x1b\x1b[11~"}}, {0x6800}},
        {"Alt-F1, Linux console", {{0, "\x1b\x1b[[A"}}, {0x6800}},
        {"Alt-Ctrl-Left", {{0, "\x1b\x1b[1;5D"}}, {0x9B00}},
    });
}

// One key has several spellings: F1 comes as ESC O P, ESC [ 11 ~ or ESC [ [ A, and each must give
// 3B00h. In the Linux console form the second [ must not end the sequence, though it could be a
// final byte. The numbers have gaps, with F5 at 15 and F6 at 17, so they cannot be mapped by
// simple subtraction.
TEST(terminal_keys, function_keys_of_every_terminal) {
    check({
        {"xterm F1-F4", {{0, "\x1bOP\x1bOQ\x1bOR\x1bOS"}}, {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
        {"xterm F5-F10",
         {{0, "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}},
         {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
        {"VT220 / rxvt F1-F4", {{0, "\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}}, {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
        {"Linux console F1-F5",
         {{0, "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}},
         {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
        {"F9 and F1, the help keys", {{0, "\x1b[20~\x1bOP"}}, {KEY_F9, KEY_F1}},
        {"8-bit SS3 and CSI", {{0, "\x8fP\x9b" "20~"}}, {KEY_F1, KEY_F9}},
        {"F11, F12", {{0, "\x1b[23~\x1b[24~"}}, {0x8500, 0x8600}},
        {"Shift-F1 (xterm)", {{0, "\x1b[1;2P"}}, {0x5400}},
        {"Ctrl-F9", {{0, "\x1b[20;5~"}}, {0x6600}},
        {"Alt-F10", {{0, "\x1b[21;3~"}}, {0x7100}},
    });
}

// The arrows are sent as A, B, D, C, so the codes read up, down, left, right. A 3 means Delete as
// the first parameter before ~, but Alt as the second one in ESC [ 1;3 A.
TEST(terminal_keys, cursor_keys_in_normal_and_application_mode) {
    check({
        {"arrows (CSI)", {{0, "\x1b[A\x1b[B\x1b[D\x1b[C"}}, {KEY_UP, KEY_DOWN, 0x4B00, 0x4D00}},
        {"arrows (SS3, application mode)", {{0, "\x1bOA\x1bOB\x1bOD\x1bOC"}}, {KEY_UP, KEY_DOWN, 0x4B00, 0x4D00}},
        {"Home, End (xterm)", {{0, "\x1b[H\x1b[F"}}, {0x4700, 0x4F00}},
        {"Home, End (VT220, tmux)", {{0, "\x1b[1~\x1b[4~"}}, {0x4700, 0x4F00}},
        {"Insert, Delete, PgUp, PgDn", {{0, "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}}, {0x5200, 0x5300, 0x4900, 0x5100}},
        {"Ctrl-Left", {{0, "\x1b[1;5D"}}, {0x7300}},
        {"Alt-Up", {{0, "\x1b[1;3A"}}, {0x9800}},
        {"Shift-Tab", {{0, "\x1b[Z"}}, {0x0F00}},
        {"keypad Enter", {{0, "\x1bOM"}}, {0x1C0D}},
    });
}

// ESC [ and ESC O are both the start of a sequence and an Alt key, and only the timeout tells them
// apart. Once a parameter has arrived, as in ESC [ 20, no Alt key fits any more and the timeout
// drops it all.
TEST(terminal_keys, lone_esc_and_broken_sequences) {
    // After two Escs a cursor sequence may still follow; h shows that none does, so Alt-Esc is
    // given first and h stays a plain key. Dropped input must not swallow what comes after it: x,
    // Enter and a still arrive.
    check({
        {"lone Esc", {{0, "\x1b"}}, {0x011B}},
        {"Esc, then h after the timeout", {{0, "\x1b"}, {escape_timeout_ms + 10, "h"}}, {0x011B, 0x2368}},
        {"Esc Esc is Alt-Esc", {{0, "\x1b\x1b"}}, {0x0100}},
        {"Esc, then Esc after the timeout", {{0, "\x1b"}, {escape_timeout_ms + 10, "\x1b"}}, {0x011B, 0x011B}},
        {"Alt-Esc, then h", {{0, "\x1b\x1bh"}}, {0x0100, 0x2368}},
        {"Esc, then an arrow after the timeout", {{0, "\x1b"}, {escape_timeout_ms + 10, "\x1b[A"}}, {0x011B, KEY_UP}},
        {"ESC [ alone is Alt-[", {{0, "\x1b["}}, {0x1A00}},
        {"ESC O alone is Alt-O", {{0, "\x1bO"}}, {0x1800}},
        {"a sequence split over reads", {{0, "\x1b"}, {20, "[2"}, {40, "0~"}}, {KEY_F9}},
        {"ESC [ then A too late", {{0, "\x1b["}, {escape_timeout_ms + 10, "A"}}, {0x1A00, 0x1E41}},
        {"unknown sequence dropped", {{0, "\x1b[99~x"}}, {0x2D78}},
        {"terminal replies dropped", {{0, "\x1b[?1;2c\x1b[>0;95;0c"}}, {}},
        {"control byte breaks a sequence", {{0, "\x1b[1\r"}}, {0x1C0D}},
        {"unfinished sequence dropped at timeout", {{0, "\x1b[20"}}, {}},
        {"overlong parameters dropped", {{0, "\x1b[" + std::string(100, '1') + "~a"}}, {0x1E61}},
    });
}

// Characters decoded from UTF-8 carry no scan code, so e acute is 0082h. The euro sign is valid
// UTF-8 without a CP437 glyph and goes as a whole, not as three Meta keys.
TEST(terminal_keys, utf8_text_becomes_cp437_characters) {
    // Bytes that are not valid UTF-8 are read as Meta keys, bit 7 taken off each: E0 80 A1 becomes
    // 60h, 00h and 21h, that is Alt-`, Meta with Ctrl-space (0300h) and Alt-1 (7800h).
    check({
        {"e acute", {{0, "\xc3\xa9"}}, {0x0082}},
        {"full block", {{0, "\xe2\x96\x88"}}, {0x00DB}},
        {"no CP437 glyph: dropped", {{0, "\xe2\x82\xac" "a"}}, {0x1E61}},
        {"C1 never leads UTF-8: Meta-A, Meta-Ctrl-A", {{0, "\xc1\x81"}}, {0x1E00, 0x1E01}},
        {"overlong form is not UTF-8", {{0, "\xe0\x80\xa1"}}, {0x2900, 0x0300, 0x7800}},
    });
}

// key_waiting must not see an Esc that may still be an Alt prefix.
TEST(terminal_keys, esc_is_not_reported_before_its_timeout) {
    key_decoder d;
    d.feed(0x1B, 1000);
    // One millisecond before the deadline nothing may be given yet; at exactly the deadline,
    // below, the Esc must come out.
    d.expire(1000 + escape_timeout_ms - 1);
    EXPECT_FALSE(d.has_key());
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(d.deadline(), 1000 + escape_timeout_ms);
    d.expire(1000 + escape_timeout_ms);
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.pop(), 0x011B);
    EXPECT_FALSE(d.pending());

    // Each byte of a sequence gives the next one the full timeout again.
    d.feed(0x1B, 2000);
    // Fed 1 ms before the Esc would time out, which moves the deadline to 2000 + 2 *
    // escape_timeout_ms - 1. The expire that follows is past the old deadline but not the new one,
    // so Alt-[ must not appear.
    d.feed('[', 2000 + escape_timeout_ms - 1);
    d.expire(2000 + escape_timeout_ms + 5);
    EXPECT_FALSE(d.has_key());
    d.feed('A', 2000 + escape_timeout_ms + 10);
    // No expire is needed here: the final byte completes the sequence and the key is ready at
    // once.
    EXPECT_EQ(d.pop(), KEY_UP);
}

}  // namespace
