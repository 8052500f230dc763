// Definitions of the door control block and the session globals shared by the
// runtime's files, and the reset that puts them back to their program-start
// values for tests. Each file's own state is reset by its reset_ function.
#include "door_internal.h"

_od_control od_control;
char od_program_name[40];

uint8_t inited;
uint8_t kernal_active;
uint8_t in_chat;
uint8_t warned;
uint8_t help_line;
uint32_t last_activity;
uint32_t last_minute;
uint32_t last_statup;
uint8_t last_status;
char input_buffer[64];
int16_t b_head;
int16_t b_tail;
uint8_t sysop_key;
uint8_t sysop_color;
uint8_t chatted;
uint8_t yet;
uint8_t cur_attrib = 0xFF;
const uint8_t ibm2ansii[8] = {30, 34, 32, 36, 31, 35, 33, 37};
const char ansi_clear[3] = {0x1B, '[', 'K'};
const char avatar_clear[2] = {0x16, 0x07};
const char clearit[2] = {0x0C, '\0'};
const char backstr[4] = "\b \b";
const uint8_t block[2] = {0x20, 0x70};
platform::text_info user_text;
uint8_t screen_buffer[4000];
char ipath[250];
char default_path[60];
uint8_t exitinfo[476];
uint8_t ext_exitinfo[1017];
char storestr[15][81];
int16_t is_sysop;
int16_t is_cosys;
uint32_t kernel_turns;

void od_reset_runtime() {
    od_control = {};
    std::memset(od_program_name, 0, sizeof od_program_name);
    inited = 0;
    kernal_active = 0;
    in_chat = 0;
    warned = 0;
    help_line = 0;
    last_activity = 0;
    last_minute = 0;
    last_statup = 0;
    last_status = 0;
    std::memset(input_buffer, 0, sizeof input_buffer);
    b_head = 0;
    b_tail = 0;
    sysop_key = 0;
    sysop_color = 0;
    chatted = 0;
    yet = 0;
    cur_attrib = 0xFF;
    user_text = {};
    std::memset(screen_buffer, 0, sizeof screen_buffer);
    std::memset(ipath, 0, sizeof ipath);
    std::memset(default_path, 0, sizeof default_path);
    std::memset(exitinfo, 0, sizeof exitinfo);
    std::memset(ext_exitinfo, 0, sizeof ext_exitinfo);
    std::memset(storestr, 0, sizeof storestr);
    is_sysop = 0;
    is_cosys = 0;
    kernel_turns = 0;
    reset_user_base();
    reset_config();
    reset_chat();
    reset_output();
    reset_kernel();
    reset_drop_files();
    reset_keys();
}
