// Writing binary records for test bases: little-endian integers, Pascal
// strings and NUL-padded C strings put at a byte offset of a std::string
// that already holds the record's zeros. Written apart from the readers'
// helpers so a fault in one is not hidden by the same fault in the other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fixture {

inline void put_u8(std::string& raw, size_t at, uint8_t value) { raw[at] = static_cast<char>(value); }
inline void put_u16(std::string& raw, size_t at, uint16_t value) {
    raw[at] = static_cast<char>(value & 0xFF);
    raw[at + 1] = static_cast<char>(value >> 8);
}
inline void put_u32(std::string& raw, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
// A String[capacity]: length byte, then the text (cut to the capacity).
inline void put_pascal(std::string& raw, size_t at, const std::string& text, size_t capacity) {
    size_t length = std::min(text.size(), capacity);
    raw[at] = static_cast<char>(length);
    raw.replace(at + 1, length, text, 0, length);
}
// A char[capacity]: the text, cut to leave room for one NUL.
inline void put_cstr(std::string& raw, size_t at, const std::string& text, size_t capacity) {
    size_t length = std::min(text.size(), capacity - 1);
    raw.replace(at, length, text, 0, length);
}

// Writes a file, making the directories on the way.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace fixture
