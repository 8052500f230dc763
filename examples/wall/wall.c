// wall: a wall of one-liners that callers add to, a door written in C with
// the RANKSCOPE door kit. The wall is WALL.TXT beside the drop file; each
// line a caller adds also counts as a message in the board's user base
// (a caller the base does not know is added to it), and the sysop can make
// the newest line the board's origin line in CONFIG.RA. The sysop's keys
// (Alt-C chat, Alt-H hang up, ...) work here as in any door on the kit.
//
//   wall DROP-DIRECTORY [NODE]
//
// Settings (DOOR_LINE, DOOR_LOCAL, ...) come from the environment and from
// wall.ini in the working directory.
#include <rankscope/door.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WALL_SHOWN 10  // the newest lines on the screen
#define LINE_TEXT 60   // what a caller may write

static char wall_path[sizeof od_control.info_path + 16];

// Case-insensitive, as boards write names in capitals or as typed.
static int same_name(const char* a, const char* b) {
    while (*a && toupper((unsigned char)*a) == toupper((unsigned char)*b)) ++a, ++b;
    return *a == '\0' && *b == '\0';
}

static void rule(void) {
    od_set_attrib(0x08);
    od_repeat('\xC4', 79);
    od_disp_str("\n\r");
}

// The newest WALL_SHOWN lines, oldest first; how many there are.
static int newest_lines(char lines[WALL_SHOWN][128]) {
    char line[128];
    int count = 0;
    FILE* file = fopen(wall_path, "r");
    if (file == NULL) return 0;
    while (fgets(line, sizeof line, file) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0') continue;
        if (count == WALL_SHOWN) {
            memmove(lines[0], lines[1], sizeof lines[0] * (WALL_SHOWN - 1));
            --count;
        }
        strcpy(lines[count++], line);  // both 128 bytes
    }
    fclose(file);
    return count;
}

static void show_wall(void) {
    char lines[WALL_SHOWN][128];
    int count = newest_lines(lines);
    od_clr_scr();
    od_set_attrib(0x1F);
    od_printf(" THE WALL of %-66.66s\n\r", od_control.system_name);
    rule();
    for (int i = 0; i < count; ++i) {
        od_set_attrib(i == count - 1 ? 0x0F : 0x07);
        od_printf(" %s\n\r", lines[i]);
    }
    if (count == 0) od_disp_str(" (nothing on the wall yet)\n\r");
    rule();
}

// One more message to the caller's name in the board's user base, or the
// caller added to it with one.
static void count_message(void) {
    int16_t number = 0;
    // The user base CONFIG.RA names, else the drop file's directory.
    if (!od_open_users(od_read_config() ? cfg->msg_base_path : od_control.info_path)) return;
    while (od_read_user(number)) {
        if (same_name(user_record->name, od_control.user_name)) {
            user_record->msgs_posted++;
            od_write_user();
            od_close_users();
            return;
        }
        ++number;
    }
    memset(user_record, 0, sizeof *user_record);
    snprintf(user_record->name, sizeof user_record->name, "%s", od_control.user_name);
    snprintf(user_record->location, sizeof user_record->location, "%s", od_control.user_location);
    user_record->security = cfg != NULL && cfg->config_type == 0 ? cfg->new_security : 10;
    user_record->num_calls = 1;
    user_record->msgs_posted = 1;
    user_record->xi_record = (uint16_t)number;  // the extension file grows with the user file
    user_record->screen_width = 80;
    od_add_user();
    od_close_users();
}

static void add_line(void) {
    char text[LINE_TEXT + 1];
    od_set_attrib(0x0E);
    od_disp_str("\n\rYour line: ");
    od_set_attrib(0x07);
    od_input_str(text, LINE_TEXT, ' ', '~');
    if (text[0] == '\0') return;
    FILE* file = fopen(wall_path, "a");
    if (file == NULL) {
        od_disp_str("The wall cannot be written to just now.\n\r");
        return;
    }
    fprintf(file, "%s: %s\r\n", od_control.user_name, text);
    if (fclose(file) == 0) count_message();
}

// The sysop's: the newest line's words become the board's origin line.
static void set_origin(void) {
    char lines[WALL_SHOWN][128];
    int count = newest_lines(lines);
    const char* text = count > 0 ? strstr(lines[count - 1], ": ") : NULL;
    if (text == NULL || !od_read_config()) return;
    snprintf(cfg->origin_line, sizeof cfg->origin_line, "%s", text + 2);
    od_disp_str(od_write_config() ? "\n\rThe origin line is set.\n\r" : "\n\rCONFIG.RA was not written.\n\r");
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: wall DROP-DIRECTORY [NODE]\n");
        return 2;
    }
    snprintf(od_control.info_path, sizeof od_control.info_path, "%s", argv[1]);
    od_control.od_rbbs_node = (uint16_t)(argc > 2 ? atoi(argv[2]) : 1);
    snprintf(od_program_name, sizeof od_program_name, "WALL 1.0");
    snprintf(wall_path, sizeof wall_path, "%s/WALL.TXT", od_control.info_path);
    od_set_ini("wall.ini");
    od_init();

    int sysop = od_read_config() && same_name(cfg->sysop, od_control.user_name);
    for (;;) {
        show_wall();
        od_set_attrib(0x0B);
        od_disp_str(sysop ? " [A]dd a line  [P]age the sysop  [O]rigin line  [Q]uit: "
                          : " [A]dd a line  [P]age the sysop  [Q]uit: ");
        int key = toupper(od_get_key(TRUE) & 0xFF);
        if (key == 'A') add_line();
        if (key == 'P') od_page();
        if (key == 'O' && sysop) set_origin();
        if (key == 'Q' || key == 27) break;
    }
    od_set_attrib(0x07);
    od_disp_str("\n\rThe wall stays up. Bye!\n\r");
    od_exit(0, FALSE);
}
