// Fuzz target: the keys of a caller on a UTF-8 terminal. The input is what
// the terminal sends. Every key comes from the bytes (never more keys than
// bytes); whatever came before, an ASCII key is never held back; CP437 text
// sent as UTF-8 comes back as the same bytes; and the cursor position
// reports of the `auto` question take bytes out without inventing any or
// changing the order of the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/caller_charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::utf8_key_decoder decoder;
    size_t keys = 0;
    for (size_t i = 0; i < size; ++i) {
        platform::utf8_key_decoder probe = decoder;
        if (probe.feed('A') != 'A') std::abort();  // a broken sequence never holds the next key
        if (decoder.feed(data[i])) ++keys;
    }
    if (keys > size) std::abort();

    platform::utf8_key_decoder round_trip;
    std::string encoded;
    for (size_t i = 0; i < size; ++i) {
        encoded.clear();
        platform::append_caller_utf8(data[i], false, encoded);
        std::optional<uint8_t> back;
        for (char c : encoded) {
            if (back) std::abort();  // one character, one key
            back = round_trip.feed(static_cast<uint8_t>(c));
        }
        if (back != data[i]) std::abort();
    }

    platform::position_reports reports;
    std::deque<uint8_t> rest;
    for (size_t i = 0; i < size; ++i) reports.feed(data[i], rest);
    reports.give_up(rest);
    size_t at = 0;
    for (uint8_t byte : rest) {
        while (at < size && data[at] != byte) ++at;
        if (at == size) std::abort();  // not a subsequence of the input
        ++at;
    }
    size_t finals = 0;
    for (size_t i = 0; i < size; ++i) finals += data[i] == 'R';
    if (reports.taken().size() > finals) std::abort();
    return 0;
}
