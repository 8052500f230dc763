// Drop files (placeholder until built): the directory, the search, the shared
// text rules and DORINFOn.DEF.
#include "door_internal.h"

void read_drop_files() { startup_failure("Critical Error [RANKSCOPE]: Door caller information file missing.\n"); }
void write_drop_files() {}
