// The kernel (placeholder until built): one turn of housekeeping per output
// call and key poll, guarded against re-entry.
#include "door_internal.h"
#include "platform/platform.h"

void reset_kernel() {}

void od_kernal() {
    if (kernal_active) return;
    kernal_active = 1;
    ++kernel_turns;
    kernal_active = 0;
}
