// Fuzz target: the key decoder of the sysop's terminal. The input is what a
// terminal sends, with time marks: a byte FEh followed by n lets n
// milliseconds pass (FEh FEh is the byte itself). Every key comes from bytes
// fed (never more keys than bytes), and once the escape timeout has passed
// after the last byte nothing is left waiting for more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::terminal::key_decoder decoder;
    uint64_t now = 0;
    size_t fed = 0;
    size_t keys = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t byte = data[i];
        if (byte == 0xFE && i + 1 < size) {
            uint8_t next = data[++i];
            if (next != 0xFE) {
                now += next;
                decoder.expire(now);
                continue;
            }
        }
        decoder.feed(byte, now);
        ++fed;
        while (decoder.has_key()) {
            if (decoder.pop() == 0) std::abort();  // has_key promised a key
            ++keys;
        }
    }
    decoder.expire(now + platform::terminal::escape_timeout_ms + 1);
    if (decoder.pending()) std::abort();
    while (decoder.has_key()) {
        decoder.pop();
        ++keys;
    }
    if (keys > fed) std::abort();
    return 0;
}
