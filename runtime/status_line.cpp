// The status line on rows 24 and 25 of the local screen (placeholder until built).
#include "door_internal.h"
#include "platform/platform.h"

void store_cursor() { platform::console().gettextinfo(&user_text); }
void restore_cursor() {}
void status_create() {}
void status_refresh() {}
void status_help() {}
