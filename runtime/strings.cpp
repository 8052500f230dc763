// String and path helpers shared by the file readers and writers: joining a
// directory and a file name, length-prefixed strings to and from terminated
// ones, splitting a full name, and giving a name read from a drop file its
// capitalisation.
#include <algorithm>

#include "door_internal.h"
#include "platform/cp437.h"

using namespace runtime;

namespace {
constexpr char empty_string[] = "";

// Letters change case as CP437 spells them: ASCII and the accented Latin
// letters with both forms ("J\x9aRGEN" gives "J\x81rgen").
char upper(char c) { return static_cast<char>(platform::cp437::to_upper(static_cast<uint8_t>(c))); }
char lower(char c) { return static_cast<char>(platform::cp437::to_lower(static_cast<uint8_t>(c))); }
}  // namespace

// The directory, a backslash unless it already ends in one, and the file
// name, in one static buffer of 79 characters; a longer join is cut there.
char* runtime::makepath(const char* directory, const char* filename) {
    char(&path)[80] = session.made_path;
    size_t dir_len = std::strlen(directory);
    size_t n = std::min(dir_len, sizeof path - 1);
    std::memmove(path, directory, n);
    if (dir_len > 0 && directory[dir_len - 1] != '\\' && n < sizeof path - 1) path[n++] = '\\';
    size_t name_len = std::min(std::strlen(filename), sizeof path - 1 - n);
    std::memmove(path + n, filename, name_len);
    path[n + name_len] = '\0';
    return path;
}

// Length byte (the source's length cut to max_length), then the characters;
// the rest of the field keeps what it held. Reads at most max_length
// characters of the source, so an unterminated field is safe to convert.
char* runtime::c2pasc(char* dest, uint8_t max_length, const char* source) {
    size_t length = bounded_length(source, max_length);
    dest[0] = static_cast<char>(length);
    std::memmove(dest + 1, source, length);
    return dest;
}

// The characters after the length byte and a terminator; a length byte above
// max_length gives the empty string.
char* runtime::pasc2c(char* dest, const char* source, uint8_t max_length) {
    auto length = static_cast<uint8_t>(source[0]);
    if (length > max_length) {
        dest[0] = '\0';
        return dest;
    }
    std::memmove(dest, source + 1, length);
    dest[length] = '\0';
    return dest;
}

// The characters before the first blank, or the whole name.
char* runtime::first_word(const char* full_name, char* dest) {
    const char* blank = std::strchr(full_name, ' ');
    size_t length = blank == nullptr ? std::strlen(full_name) : static_cast<size_t>(blank - full_name);
    std::memmove(dest, full_name, length);
    dest[length] = '\0';
    return dest;
}

// What follows the first blank and the blanks after it, or "".
const char* runtime::other_words(const char* full_name) {
    const char* blank = std::strchr(full_name, ' ');
    if (blank == nullptr) return empty_string;
    while (*blank == ' ') ++blank;
    return *blank == '\0' ? empty_string : blank;
}

// Lower case, then upper case for the first character and every character
// after a blank; a final line feed is removed.
void runtime::toname(char* name) {
    for (char* p = name; *p != '\0'; ++p) *p = lower(*p);
    name[0] = upper(name[0]);
    size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '\n') name[length - 1] = '\0';
    for (char* p = name; *p != '\0'; ++p)
        if (*p == ' ' && p[1] != '\0') p[1] = upper(p[1]);
}
