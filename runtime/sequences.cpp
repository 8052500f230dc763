// Terminal control sequences (placeholder until built): screen clear, cursor,
// colour, line clear and repeat, for AVATAR, ANSI and plain callers.
#include "door_internal.h"
#include "platform/platform.h"

void od_clr_scr() {
    if (!inited) od_init();
}
void od_set_cursor(int, int) {}
void od_set_attrib(int) {}
void od_clr_line() {}
void od_repeat(char, uint8_t) {}
