// The user base, USERS.BBS with USERSXI.BBS (placeholder until built).
#include "door_internal.h"

user_rec* user_record;
int16_t user_handle = -1;
int16_t userxi_handle = -1;
uint8_t user_type;
int16_t num_users;
int16_t user_number = -1;

void reset_user_base() {}
int od_open_users(const char*) { return 0; }
int od_read_user(int16_t) { return 0; }
int od_write_user() { return 0; }
int od_add_user() { return 0; }
int od_close_users() { return 0; }
