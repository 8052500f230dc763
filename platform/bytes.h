// Little-endian fields of binary records (user bases, EXITINFO.BBS,
// CONFIG.RA, other boards' files) and the bounded Pascal-string copy, read
// and written at byte offsets so no struct layout or host byte order leaks in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::bytes {

inline uint16_t get_u16(const uint8_t* raw, size_t at) {
    return static_cast<uint16_t>(raw[at] | raw[at + 1] << 8);
}
inline uint32_t get_u32(const uint8_t* raw, size_t at) {
    return get_u16(raw, at) | uint32_t{get_u16(raw, at + 2)} << 16;
}
inline uint64_t get_u64(const uint8_t* raw, size_t at) {
    return get_u32(raw, at) | uint64_t{get_u32(raw, at + 4)} << 32;
}
inline int16_t get_i16(const uint8_t* raw, size_t at) { return static_cast<int16_t>(get_u16(raw, at)); }
inline int32_t get_i32(const uint8_t* raw, size_t at) { return static_cast<int32_t>(get_u32(raw, at)); }

inline void put_u16(uint8_t* raw, size_t at, uint16_t value) {
    raw[at] = static_cast<uint8_t>(value);
    raw[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline void put_u32(uint8_t* raw, size_t at, uint32_t value) {
    put_u16(raw, at, static_cast<uint16_t>(value));
    put_u16(raw, at + 2, static_cast<uint16_t>(value >> 16));
}

// A Pascal String[capacity] at `at` (length byte, then `capacity` bytes): its
// text, the length byte capped at the capacity so a damaged record never
// reads past the field. The view is of the record's bytes.
inline std::string_view pascal_view(const uint8_t* raw, size_t at, size_t capacity) {
    size_t length = std::min<size_t>(raw[at], capacity);
    return std::string_view(reinterpret_cast<const char*>(raw + at + 1), length);
}
inline std::string get_pascal(const uint8_t* raw, size_t at, size_t capacity) {
    return std::string(pascal_view(raw, at, capacity));
}

// A NUL-padded char[capacity] at `at`: the bytes before the first NUL, at most
// `capacity` of them.
inline std::string_view cstr_view(const uint8_t* raw, size_t at, size_t capacity) {
    const char* text = reinterpret_cast<const char*>(raw + at);
    return std::string_view(text, static_cast<size_t>(std::find(text, text + capacity, '\0') - text));
}
inline std::string get_cstr(const uint8_t* raw, size_t at, size_t capacity) {
    return std::string(cstr_view(raw, at, capacity));
}

}  // namespace platform::bytes
