// UTF-8 text back to CP437 bytes: the glyph table the sysop's terminal uses,
// and strict UTF-8 (broken, overlong and surrogate forms are not characters).
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace {

TEST(cp437_from_utf8, characters_by_glyph_and_faults_as_question_marks) {
    struct text_case {
        const char* utf8;
        const char* cp437;
    };
    const text_case cases[] = {
        {"Ab 1", "Ab 1"},
        {"\xC3\xA9t\xC3\xA9", "\x82t\x82"},           // é
        {"\xE2\x96\x88\xE2\x94\x80", "\xDB\xC4"},     // full block, horizontal line
        {"\xC2\xA0", "\xFF"},                         // no-break space is the last byte
        {"\xE2\x82\xAC", "?"},                        // the euro sign has no glyph
        {"\xF0\x9F\x98\x80!", "?!"},                  // nor has an emoji: one mark for the character
        {"\xC3" "A", "?A"},                           // broken off by the next character
        {"\xE2\x96" "A", "??A"},
        {"\x80\xBF", "??"},                           // stray continuation bytes
        {"\xC0\x81", "??"},                           // overlong forms
        {"\xE0\x80\x80", "???"},
        {"\xED\xA0\x80", "???"},                      // a surrogate
        {"\xF4\x90\x80\x80", "????"},                 // past 10FFFFh
        {"\xFF", "?"},
        {"\xC3\xA9\xE2\x96", "\x82??"},               // cut off at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(platform::cp437::cp437_from_utf8(c.utf8), c.cp437);
    }
}

// Every glyph of 80h to FFh comes back as its byte.
TEST(cp437_from_utf8, every_high_glyph_round_trips) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        auto byte = static_cast<uint8_t>(b);
        EXPECT_EQ(platform::cp437::cp437_from_utf8(platform::cp437::glyph_utf8(byte)), std::string(1, static_cast<char>(byte)))
            << std::hex << b;
    }
}

}  // namespace
