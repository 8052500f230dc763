// CONFIG.RA, the BBS configuration (placeholder until built).
#include "door_internal.h"

config* cfg;
uint8_t config_loaded;

void reset_config() {}
int od_read_config() { return 0; }
int od_write_config() { return 0; }
