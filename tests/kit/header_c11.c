// The public header as a C door sees it: built as C11 with -pedantic, every
// constant and record used as C code uses them, and the records' layout
// reported for the C++ side to compare with its own.
#include <rankscope/door.h>

#include "header_layout.h"

static void before_exit(void) {}

// Constants usable where C wants constant expressions.
static const int sysop_keys[] = {KEY_ALT_H, KEY_ALT_D, KEY_ALT_J, KEY_ALT_C, KEY_ALT_N, KEY_ALT_L,
                                 KEY_F9,    KEY_F1,    KEY_ALT_K, KEY_UP,    KEY_DOWN};
OD_STATIC_ASSERT(sizeof sysop_keys / sizeof sysop_keys[0] == 11, "every sysop key");

// What the header gives a C door to call, taken by address so each must be declared as named.
void (*const c_door_calls[])(void) = {
    od_init, od_clr_scr, od_clr_line, od_clr_local_eol, od_clear_keybuffer, od_kernal, od_page,
};

void c_door_uses_the_interface(void) {
    od_set_ini("door.ini");
    if (!od_set_drop_file("DOOR32.SYS")) return;
    od_control.od_before_exit = before_exit;
    od_control.od_disable |= DIS_INFOFILE | DIS_CARRIERDETECT | DIS_TIMEOUT;
    if (od_control.od_info_type == INFO_NONE || od_control.od_info_type == INFO_DOOR32) od_control.baud = 0;
    od_disp("x", 1, TRUE);
    od_printf("%s %d\n\r", od_control.user_name, od_control.user_numcalls);
    od_set_cursor(1, 1);
    od_set_attrib(0x1F);
    od_repeat('\xC4', 10);
    char line[20];
    od_input_str(line, 19, ' ', 126);
    if (od_get_key(FALSE) == 0 && drop_file_read()[0] == '\0') od_disp_str(od_program_name);
    if (od_open_users(od_control.info_path) && od_read_user(0)) {
        user_record->num_calls++;
        od_write_user();
        od_add_user();
        od_close_users();
    }
    if (od_set_data_path(".") && od_read_config()) {
        cfg->config_type = 1;
        od_write_config();
    }
    od_exit(0, FALSE);
}

const size_t c_header_layout[] = {HEADER_LAYOUT};
