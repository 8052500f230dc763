// Text drop files as data: each format is a table of lines, and each line
// says how it is read into the control block and how it is written back.
// drop_files.cpp holds the one reader and writer, the search and DORINFOn.DEF;
// other_drop_files.cpp the other classic text formats, door32_drop_file.cpp
// DOOR32.SYS; exitinfo.cpp EXITINFO.BBS.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "door_internal.h"

namespace runtime::drop {

// A string field and its capacity, terminator included.
struct text_ref {
    char* where = nullptr;
    uint16_t capacity = 0;

    constexpr text_ref() = default;
    template <size_t N>
    constexpr text_ref(char (&field)[N]) : where(field), capacity(N) {}
};

// An integer field of any width; set() stores the low bits of the value.
struct number_ref {
    void* where = nullptr;
    uint8_t width = 0;
    bool is_signed = false;

    constexpr number_ref() = default;
    template <typename T>
        requires std::is_integral_v<T>
    constexpr number_ref(T& field) : where(&field), width(sizeof(T)), is_signed(std::is_signed_v<T>) {}

    int64_t get() const;
    void set(int32_t value) const;
};

enum class line_kind : uint8_t {
    skipped,       // read and ignored
    held,          // kept in storestr[slot], written back unchanged
    name,          // first `size` characters, name-cased; written as it is
    straight,      // read with a limit of `size` counting the line end, name-cased
    text,          // first `size` characters of the text, as they are
    first_name,    // name, then one blank; written: the field's first word
    last_name,     // name appended to the field; written: the words after the first
    number,        // number into the field, kept when the line has none
    number_or_0,   // number into the field, 0 when the line has none
    flag,          // `match` (keyword, or first character) gives `if_match`; written on/off
    letter,        // the text's first character; written back as that character
    com_port,      // port = fourth character - '1' (COM1 is port 0); written port + 1
    port_digit,    // port = first character - '1'; written port + 1
    port_number,   // port = number - 1; written port + 1
    speed_or_local,  // baud = 0 when port is -1, else the number
    speed_keyword,   // baud = 0 for the keyword `match`, else the number
    seconds,       // caller_timelimit = seconds / 60; written minutes * 60
    online,        // skipped; written "1" when baud is not 0, else "0"
};

// One line of a format. Values are written as prefix, decimal, suffix, or as
// `local` instead when that is given and baud is 0.
struct line_rule {
    line_kind kind = line_kind::skipped;
    uint8_t size = 0;  // cut, straight limit or held slot
    text_ref text{};
    number_ref number{};
    const char* match = nullptr;
    bool first_char = false;
    uint8_t if_match = 0;
    const char* on = nullptr;
    const char* off = nullptr;
    const char* prefix = "";
    const char* suffix = "";
    const char* local = nullptr;
};

constexpr line_rule skipped() { return {.kind = line_kind::skipped}; }
constexpr line_rule held(uint8_t slot) { return {.kind = line_kind::held, .size = slot}; }
constexpr line_rule name(text_ref field, uint8_t cut) { return {.kind = line_kind::name, .size = cut, .text = field}; }
constexpr line_rule straight(text_ref field, uint8_t limit) {
    return {.kind = line_kind::straight, .size = limit, .text = field};
}
constexpr line_rule text(text_ref field, uint8_t cut) { return {.kind = line_kind::text, .size = cut, .text = field}; }
constexpr line_rule first_name(text_ref field, uint8_t cut) {
    return {.kind = line_kind::first_name, .size = cut, .text = field};
}
constexpr line_rule last_name(text_ref field, uint8_t cut) {
    return {.kind = line_kind::last_name, .size = cut, .text = field};
}
constexpr line_rule number(number_ref field, const char* prefix = "", const char* suffix = "") {
    return {.kind = line_kind::number, .number = field, .prefix = prefix, .suffix = suffix};
}
constexpr line_rule number_or_0(number_ref field) { return {.kind = line_kind::number_or_0, .number = field}; }
// A whole-line keyword flag.
constexpr line_rule keyword_flag(number_ref field, const char* keyword, uint8_t if_match, const char* on,
                                 const char* off) {
    return {.kind = line_kind::flag, .number = field, .match = keyword, .if_match = if_match, .on = on, .off = off};
}
// A flag decided by the line's first character.
constexpr line_rule letter_flag(number_ref field, const char* letter, uint8_t if_match, const char* on = nullptr,
                                const char* off = nullptr) {
    return {.kind = line_kind::flag,
            .number = field,
            .match = letter,
            .first_char = true,
            .if_match = if_match,
            .on = on,
            .off = off};
}
constexpr line_rule letter(number_ref field) { return {.kind = line_kind::letter, .number = field}; }
constexpr line_rule com_port(const char* suffix = "", const char* local = nullptr) {
    return {.kind = line_kind::com_port, .prefix = "COM", .suffix = suffix, .local = local};
}
constexpr line_rule port_digit(const char* local) { return {.kind = line_kind::port_digit, .local = local}; }
constexpr line_rule port_number() { return {.kind = line_kind::port_number}; }
constexpr line_rule speed_or_local() { return {.kind = line_kind::speed_or_local}; }
constexpr line_rule speed_keyword(const char* keyword) {
    return {.kind = line_kind::speed_keyword, .match = keyword, .local = keyword};
}
constexpr line_rule seconds(const char* prefix, const char* suffix) {
    return {.kind = line_kind::seconds, .prefix = prefix, .suffix = suffix};
}
constexpr line_rule online() { return {.kind = line_kind::online}; }

struct text_format {
    const char* file_name;  // as searched for (DORINFOn.DEF: by the node, drop_files.cpp)
    int8_t info_type;
    std::span<const line_rule> lines;
    bool written = true;                 // false: read only, never written back
    void (*before_write)() = nullptr;    // run on the control block before writing
    void (*after_read)() = nullptr;      // run once every line has been read
    // For a file with more than one form: the form its first line shows.
    const text_format* (*choose)(const char* first_line) = nullptr;
    uint8_t node_line = 0;  // the line (from 1) that names the node, 0 for none
};

// For a format's after_read: line `number` of the file (counted from 1),
// one of those after the format's own lines, read by `rule` when the file
// has it; nothing happens when it has not. The line still goes back as it came.
void read_carried_line(size_t number, const line_rule& rule);

// The formats of other_drop_files.cpp.
extern const text_format chain_txt;
extern const text_format sfdoors_dat;
extern const text_format door_sys_long;
extern const text_format door_sys_short;
extern const text_format callinfo_bbs;
// DOOR32.SYS (door32_drop_file.cpp), read only.
extern const text_format door32_sys;

// EXITINFO.BBS (exitinfo.cpp): read after the text file, written before it.
void read_exitinfo();
void write_exitinfo();

}  // namespace runtime::drop
