// CP437, the PC's character set, against Unicode: every byte's glyph as the
// PC's text screen shows it (the control range included: 01h is a smiley),
// UTF-8 encoding for the sysop's terminal, and the way back for typed text;
// the case of its letters, for names; and UTF-8 names of other boards' bases
// as CP437.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cp437 {

// The code point of the glyph the PC shows for a byte (00h shows as a blank).
char32_t to_unicode(uint8_t byte);

// The byte 80h to FFh whose glyph is this code point, if there is one.
std::optional<uint8_t> from_unicode(char32_t code_point);

// Append the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t code_point);

// The glyph of a byte as UTF-8.
std::string glyph_utf8(uint8_t byte);

// A letter's small or capital form: ASCII and CP437's accented Latin letters
// that have both forms (9Ah, U umlaut, and 81h, its small form, ...); any
// other byte as it is.
uint8_t to_lower(uint8_t byte);
uint8_t to_upper(uint8_t byte);

// UTF-8 text as CP437 bytes: ASCII as it is, every other character as the
// byte that shows its glyph, '?' for a character CP437 lacks and for each
// byte that is not part of a well-formed UTF-8 sequence.
std::string cp437_from_utf8(std::string_view utf8);

}  // namespace platform::cp437
