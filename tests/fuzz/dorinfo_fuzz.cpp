// Fuzz target: DORINFO1.DEF as the input's bytes, the board's only drop file: read at
// session start, written back at its end; see drop_harness.h.
#include "drop_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_drop_session({{"DORINFO1.DEF", std::string(reinterpret_cast<const char*>(data), size)}},
                             fuzz::digit_port);
    return 0;
}
