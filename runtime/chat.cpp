// Sysop page, chat and the line editor (placeholder until built).
#include "door_internal.h"

void reset_chat() {}
void chat() {}
void od_page() {}
void od_input_str(char* buffer, int, uint8_t, uint8_t) { buffer[0] = '\0'; }
