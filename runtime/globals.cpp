// Definitions of the door control block, the session state shared by the
// runtime's files and the constant texts of the output files, and the reset
// that puts them back to their program-start values for tests.
#include "door_internal.h"

using namespace runtime;

_od_control od_control;
char od_program_name[40];

namespace runtime {

session_state session;

const uint8_t ibm2ansii[8] = {30, 34, 32, 36, 31, 35, 33, 37};
const char ansi_clear[3] = {0x1B, '[', 'K'};
const char avatar_clear[2] = {0x16, 0x07};
const char clearit[2] = {0x0C, '\0'};
const char ansi_clear_screen[7] = {0x1B, '[', '2', 'J', 0x1B, '[', 'H'};
const char backstr[4] = "\b \b";
const uint8_t block[2] = {0x20, 0x70};

}  // namespace runtime

void od_reset_runtime() {
    // The public records: the user record and CONFIG.RA point into the session's storage.
    od_control = {};
    std::memset(od_program_name, 0, sizeof od_program_name);
    user_record = nullptr;
    cfg = nullptr;
    // Everything private, files closed and records freed with it.
    session = {};
}
