// Fuzz target: EXITINFO.BBS as the input's bytes, beside a local DORINFO1.DEF.
// Besides the common drop-file checks (drop_harness.h): the record is
// written back in place, at its length, every byte as read except in a
// string field the reader could not keep whole and the want-chat flag that
// a record without its extended part clears.
#include <cstring>

#include "drop_harness.h"

namespace {

constexpr char dorinfo[] =
    "MIDNIGHT MODEM BBS\r\nMARTIN\r\nKOWALSKI\r\nCOM0\r\n0 BAUD,N,8,1\r\n 0\r\nALICE\r\nBROWN\r\n"
    "DECATUR, IL\r\n1\r\n100\r\n60\r\n";

constexpr size_t base_size = 476;
constexpr size_t full_size = 476 + 1017;
constexpr size_t want_chat_at = 475;

struct string_field {
    size_t offset;
    uint8_t capacity;
};
constexpr string_field base_strings[] = {{6, 35},   {170, 8},  {241, 35}, {277, 25}, {303, 15},
                                         {319, 12}, {332, 12}, {345, 5},  {351, 8},  {400, 5},
                                         {409, 8},  {420, 5},  {426, 8},  {453, 5},  {459, 15}};
constexpr string_field extended_strings[] = {{453, 35}, {489, 80}, {570, 8},  {604, 8},  {613, 8},
                                             {709, 40}, {750, 40}, {791, 40}, {832, 40}, {873, 40}};
constexpr size_t menu_stack_at = 2;  // 50 strings of capacity 8

bool loose_string(const std::string& file, size_t start, uint8_t capacity, size_t at) {
    if (at < start || at > start + capacity) return false;
    auto length = static_cast<uint8_t>(file[start]);
    return length > capacity || std::memchr(file.data() + start + 1, '\0', length) != nullptr;
}

// Whether the write-back may change the byte at `at`.
bool may_change(const std::string& file, size_t at) {
    for (const auto& f : base_strings)
        if (loose_string(file, f.offset, f.capacity, at)) return true;
    if (file.size() < full_size) return at == want_chat_at;
    for (const auto& f : extended_strings)
        if (loose_string(file, base_size + f.offset, f.capacity, at)) return true;
    for (size_t i = 0; i < 50; ++i)
        if (loose_string(file, base_size + menu_stack_at + 9 * i, 8, at)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string exitinfo(reinterpret_cast<const char*>(data), size);
    fuzz::board_files files{{"DORINFO1.DEF", dorinfo}, {"exitinfo.bbs", exitinfo}};
    fuzz::check_drop_session(files, fuzz::any_port);

    fuzz::drop_run once = fuzz::run_session(files);
    if (!once.started) return 0;
    FUZZ_CHECK(once.info_type == (size >= full_size   ? INFO_RA_EXITINFO
                                  : size >= base_size ? INFO_EXITINFO
                                                      : INFO_DORINFO));
    const std::string* after = fuzz::file_in(once.after, "exitinfo.bbs");
    FUZZ_CHECK(after != nullptr && after->size() == exitinfo.size());
    for (size_t i = 0; i < size; ++i) {
        if ((*after)[i] == exitinfo[i]) continue;
        FUZZ_CHECK(size >= base_size && may_change(exitinfo, i));
        if (i == want_chat_at) FUZZ_CHECK((*after)[i] == 0);
    }
    return 0;
}
