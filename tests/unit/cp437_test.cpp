// UTF-8 names as CP437: each character as the byte that shows its glyph,
// '?' for what CP437 lacks and for malformed UTF-8.
#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

using platform::cp437::cp437_from_utf8;

TEST(cp437_from_utf8, maps_characters_to_their_glyph_bytes_and_the_rest_to_question_marks) {
    struct {
        const char* utf8;
        const char* cp437;
    } cases[] = {
        {"Bob Tanaka", "Bob Tanaka"},
        {"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", "Zo\x89 \x8Fngstr\x94m"},
        {"\xE2\x96\x88\xE2\x95\x90 \xCE\xB1\xC3\x9F", "\xDB\xCD \xE0\xE1"},  // block, double line, alpha, sharp s
        {"\xC2\xA0", "\xFF"},                                                  // no-break space
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},                                    // two CJK characters
        {"smile \xF0\x9F\x98\x80!", "smile ?!"},                               // outside the BMP
        {"\x1B[2J", "\x1B[2J"},                                                // controls are the ranking's to blank
        {"cut \xC3", "cut ?"},                                                 // sequence cut off at the end
        {"\xC3(", "?("},                                                       // lead byte without its continuation
        {"\xE2\x96(", "?\?("},                                                 // a mark for each byte broken off
        {"\xC3\xA9\xE2\x96", "\x82??"},                                        // cut off after a character
        {"\xE0\x80\x80", "???"},                                               // overlong in three bytes
        {"\x80x", "?x"},                                                       // stray continuation byte
        {"\xC0\xAF", "??"},                                                    // overlong '/'
        {"\xED\xA0\x80", "???"},                                               // surrogate
        {"\xF4\x90\x80\x80", "????"},                                          // above U+10FFFF
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_from_utf8(c.utf8), c.cp437) << c.utf8;
}

TEST(cp437_from_utf8, every_high_glyph_comes_back_to_its_byte) {
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        EXPECT_EQ(cp437_from_utf8(platform::cp437::glyph_utf8(static_cast<uint8_t>(byte))),
                  std::string(1, static_cast<char>(byte)))
            << byte;
}

}  // namespace
