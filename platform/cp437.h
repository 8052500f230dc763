// CP437, the PC's character set, against Unicode: every byte's glyph as the
// PC's text screen shows it (the control range included: 01h is a smiley),
// UTF-8 encoding for the sysop's terminal and UTF-8 callers, and the way back
// for typed text; the case of its letters, for names; and UTF-8 names of
// other boards' bases as CP437.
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

// UTF-8 read a byte at a time, strictly: an overlong form, a surrogate, a
// code point past 10FFFFh, a stray continuation byte or a sequence broken
// off by another byte gives `invalid` once for each byte it took, and the
// byte that broke a sequence off starts afresh.
class utf8_decoder {
public:
    static constexpr char32_t invalid = 0xFFFD;

    // Take one byte; `emit` gets each code point (or `invalid`) it completes.
    template <typename Emit>
    void feed(uint8_t byte, Emit&& emit) {
        if (have_ != 0 && !continues(byte)) {
            for (int i = 0; i < have_; ++i) emit(invalid);
            have_ = 0;
        }
        if (have_ == 0) {
            start(byte, emit);
            return;
        }
        cp_ = cp_ << 6 | (byte & 0x3F);
        if (++have_ == need_) {
            have_ = 0;
            emit(cp_);
        }
    }

    // End of input: a sequence left open gives `invalid` for each byte it took.
    template <typename Emit>
    void finish(Emit&& emit) {
        for (int i = 0; i < have_; ++i) emit(invalid);
        have_ = 0;
    }

    // Forget a sequence left open.
    void reset() { have_ = 0; }
    // Whether a sequence is open, waiting for more bytes.
    bool pending() const { return have_ != 0; }

private:
    // Whether the byte may come next in the open sequence (the second byte
    // of E0, ED, F0 and F4 sequences is narrower: no overlong forms, no
    // surrogates, nothing past 10FFFFh).
    bool continues(uint8_t byte) const {
        if (have_ == 1) {
            if (lead_ == 0xE0) return byte >= 0xA0 && byte <= 0xBF;
            if (lead_ == 0xED) return byte >= 0x80 && byte <= 0x9F;
            if (lead_ == 0xF0) return byte >= 0x90 && byte <= 0xBF;
            if (lead_ == 0xF4) return byte >= 0x80 && byte <= 0x8F;
        }
        return byte >= 0x80 && byte <= 0xBF;
    }

    template <typename Emit>
    void start(uint8_t byte, Emit& emit) {
        if (byte < 0x80) {
            emit(static_cast<char32_t>(byte));
            return;
        }
        if (byte >= 0xC2 && byte <= 0xDF)
            need_ = 2;
        else if (byte >= 0xE0 && byte <= 0xEF)
            need_ = 3;
        else if (byte >= 0xF0 && byte <= 0xF4)
            need_ = 4;
        else {
            emit(invalid);  // a continuation byte, C0h, C1h or F5h to FFh
            return;
        }
        lead_ = byte;
        cp_ = byte & (0x7F >> need_);
        have_ = 1;
    }

    uint8_t lead_ = 0;
    char32_t cp_ = 0;
    int need_ = 0;
    int have_ = 0;
};

// UTF-8 text as CP437 bytes: ASCII as it is, every other character as the
// byte that shows its glyph, '?' for a character CP437 lacks and for each
// byte that is not part of a well-formed UTF-8 sequence.
std::string cp437_from_utf8(std::string_view utf8);

}  // namespace platform::cp437
