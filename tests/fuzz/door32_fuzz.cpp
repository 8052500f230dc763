// Fuzz target: DOOR32.SYS as the input's bytes, the board's only drop file: read at
// session start, written back at its end (never: it is read only); see drop_harness.h.
#include "drop_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_drop_session({{"door32.sys", std::string(reinterpret_cast<const char*>(data), size)}}, fuzz::any_port);
    return 0;
}
