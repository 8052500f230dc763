// The door runtime's public interface, installed as <rankscope/door.h>: the
// door control block od_control, the user record and BBS configuration
// records, and every od_ function an application may call. Plain C (C11 and
// C++17 and up alike); the runtime's private state is in door_internal.h.
#ifndef RANKSCOPE_DOOR_H
#define RANKSCOPE_DOOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define OD_NORETURN [[noreturn]]
#define OD_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define OD_NORETURN _Noreturn
#define OD_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#if defined(__GNUC__)
#define OD_PRINTF_FORMAT(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define OD_PRINTF_FORMAT(format_index, first_arg)
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Bits of od_control.od_disable.
#define DIS_INFOFILE 0x01  // read no drop file
#define DIS_CARRIERDETECT 0x02  // no carrier check
#define DIS_TIMEOUT 0x04  // no time-limit warning or enforcement
// Change no file of the board's (a check of the set-up): what a killed
// write-back left beside the drop files is not removed, and nothing is
// written back at the end.
#define DIS_BOARD_WRITES 0x08

// Default sysop key codes: scan code high, character 0 low.
#define KEY_ALT_H 0x2300
#define KEY_ALT_D 0x2000
#define KEY_ALT_J 0x2400
#define KEY_ALT_C 0x2E00
#define KEY_ALT_N 0x3100
#define KEY_ALT_L 0x2600
#define KEY_F9 0x4300
#define KEY_F1 0x3B00
#define KEY_ALT_K 0x2500
#define KEY_UP 0x4800
#define KEY_DOWN 0x5000

// Values of od_control.od_info_type: where the session's data came from.
#define INFO_NONE (-1)
#define INFO_DORINFO 0
#define INFO_EXITINFO 1
#define INFO_RA_EXITINFO 2
#define INFO_CHAINTXT 3
#define INFO_SFDOORSDAT 4
#define INFO_CALLINFO 5
#define INFO_DOORSYS_LONG 6
#define INFO_DOORSYS_SHORT 7
#define INFO_DOOR32 8

typedef void (*od_callback)(void);

// The door control block: everything known about the caller's session.
typedef struct _od_control {
    // Caller and system.
    char info_path[60];
    int8_t port;
    uint32_t baud;  // bits per second; 32 bits, so 57600 and 115200 fit
    char system_name[40];
    char sysop_name[40];
    int32_t system_calls;
    char system_last_caller[36];
    char timelog_start_date[9];
    int16_t timelog_busyperhour[24];
    int16_t timelog_busyperday[7];

    // User.
    char user_name[36];
    char user_location[26];
    char user_password[16];
    char user_dataphone[13];
    char user_homephone[13];
    char user_lasttime[6];
    char user_lastdate[9];
    uint8_t user_attribute;
    uint8_t user_flags[4];
    uint16_t user_credit;
    uint16_t user_pending;
    uint16_t user_messages;
    uint16_t user_lastread;
    uint16_t user_security;
    uint16_t user_numcalls;
    uint16_t user_uploads;
    uint16_t user_downloads;
    uint16_t user_upk;
    uint16_t user_downk;
    uint16_t user_todayk;
    uint16_t user_time_used;
    uint16_t user_screen_length;
    uint8_t user_last_pwdchange;
    uint8_t user_attrib2;

    // Next system event.
    uint8_t event_status;
    char event_starttime[6];
    uint8_t event_errorlevel;
    uint8_t event_days;
    uint8_t event_force;
    char event_last_run[9];

    // Caller session.
    uint8_t caller_netmailentered;
    uint8_t caller_echomailentered;
    char caller_logintime[6];
    char caller_logindate[9];
    int16_t caller_timelimit;
    int32_t caller_loginsec;
    int32_t caller_credit;
    int16_t caller_userrecord;
    int16_t caller_readthru;
    int16_t caller_numpages;
    int16_t caller_downlimit;
    char caller_timeofcreation[6];
    char caller_logonpassword[16];
    uint8_t caller_wantchat;
    uint8_t caller_ansi;

    // Extended caller information.
    int16_t ra_deducted_time;
    char ra_menustack[50][9];
    uint8_t ra_menustackpointer;
    char ra_userhandle[36];
    char ra_comment[81];
    char ra_firstcall[9];
    uint8_t ra_combinedrecord[25];
    char ra_birthday[9];
    char ra_subdate[9];
    int8_t ra_screenwidth;
    uint8_t ra_error_free;
    uint8_t ra_sysop_next;
    uint8_t ra_emsi_session;
    char ra_emsi_crtdef[41];
    char ra_emsi_protocols[41];
    char ra_emsi_capabilities[41];
    char ra_emsi_requests[41];
    char ra_emsi_software[41];
    uint8_t ra_hold_attr1;
    uint8_t ra_hold_attr2;
    uint8_t ra_hold_len;

    // Runtime options, callbacks and texts.
    uint8_t od_status_on;
    uint8_t od_okaytopage;
    int16_t od_pagestartmin;
    int16_t od_pageendmin;
    od_callback od_before_exit;
    od_callback od_cbefore_chat;
    od_callback od_cafter_chat;
    od_callback od_cbefore_shell;
    od_callback od_cafter_shell;
    uint8_t od_extended_info;
    uint8_t od_ra_info;
    int16_t od_inactivity;
    uint8_t od_clear_on_exit;
    uint8_t od_user_keyboard_on;
    uint8_t od_chat_color1;
    uint8_t od_chat_color2;
    uint8_t od_list_title_col;
    uint8_t od_list_name_col;
    uint8_t od_list_size_col;
    uint8_t od_list_comment_col;
    uint8_t od_list_offline_col;
    int8_t od_num_keys;
    int16_t od_hot_key[16];
    int16_t od_last_hot;
    const char* od_before_shell;
    const char* od_after_shell;
    const char* od_help_text;
    const char* od_before_chat;
    const char* od_after_chat;
    uint8_t od_avatar;
    int8_t od_info_type;
    int8_t od_page_len;
    uint8_t od_disable;
    uint16_t od_rbbs_node;  // 1 to 65535; 16 bits, as boards run hundreds of nodes; 0: not given
    int16_t caller_usernum;
    char caller_callsign[12];
    char caller_sex;

    // Sysop key codes, compared with the whole 16-bit local key code.
    uint16_t key_hangup;
    uint16_t key_drop2bbs;
    uint16_t key_dosshell;
    uint16_t key_chat;
    uint16_t key_sysopnext;
    uint16_t key_lockout;
    uint16_t key_help;
    uint16_t key_nohelp;
    uint16_t key_keyboardoff;
    uint16_t key_moretime;
    uint16_t key_lesstime;
} _od_control;

extern _od_control od_control;

// The application's name and version, set before od_init.
extern char od_program_name[40];

// The application's settings file (the caller's line, the sysop's terminal,
// the monitor, the character set, the log), read by od_init when the
// application installed no platform of its own. Set before od_init; null or
// "" for none. The environment's DOOR_ variables win over the file.
void od_set_ini(const char* path);

// Session start and end.
void od_init(void);
OD_NORETURN void od_exit(int16_t errorlevel, uint8_t term_call);
// The drop file od_init read, as the Linux path it was found at (empty before
// od_init or when none was read); for the sysop's log.
const char* drop_file_read(void);
// A line added below the message that ends the door when no drop file is
// found (the program's usage, when it was given no directory); null: none.
void od_set_missing_hint(const char* text);
// Names the session's drop file outright, before od_init: a file name in the
// drop-file directory (DOOR32.SYS, door.sys, DORINFO1.DEF, ...; any case),
// read instead of searching for the one the board wrote last. Set
// od_rbbs_node first: a DORINFOn.DEF must be this node's or DORINFO1.DEF.
// 0 when the name is no drop file the runtime reads (nothing is changed
// then); an empty name goes back to the search.
int od_set_drop_file(const char* name);

// Output.
void od_disp(const char* buffer, int16_t size, char local_echo);
void od_disp_str(const char* text);
void od_printf(const char* format, ...) OD_PRINTF_FORMAT(1, 2);

// Terminal control sequences, on the caller's terminal and the local screen.
void od_clr_scr(void);
void od_set_cursor(int row, int column);
void od_set_attrib(int attribute);
void od_clr_line(void);
void od_repeat(char character, uint8_t count);
// The local screen only: blank from the cursor to the window's right edge
// (column 80 included, which od_clr_line never writes); nothing is sent.
void od_clr_local_eol(void);

// Keys.
int od_get_key(int wait);
void od_clear_keybuffer(void);

// One turn of the runtime's housekeeping.
void od_kernal(void);

// Page, chat and the line editor.
void od_page(void);
void od_input_str(char* buffer, int max_length, uint8_t lowest, uint8_t highest);

// One user of USERS.BBS joined with its USERSXI.BBS record.
typedef struct user_rec {
    // USERS.BBS
    char name[36];
    char location[26];
    char password[16];
    char data_phone[13];
    char voice_phone[13];
    char last_time[6];
    char last_date[9];
    uint8_t attrib1;
    uint8_t flag[4];
    uint16_t netmail_credit;
    uint16_t credit_pending;
    uint16_t msgs_posted;
    uint16_t last_read;
    uint16_t security;
    uint16_t num_calls;
    uint16_t uploads;
    uint16_t downloads;
    uint16_t upload_k;
    uint16_t download_k;
    uint16_t today_k;
    int16_t elapsed_time;
    uint16_t screen_length;
    uint8_t last_pwd_change;
    uint8_t attrib2;
    uint8_t group;
    uint16_t xi_record;
    uint8_t space[3];
    // USERSXI.BBS
    char handle[36];
    char comment[81];
    char first_date[9];
    uint8_t combined_areas[25];
    char birth_date[9];
    char expiry_date[9];
    uint8_t screen_width;
    uint8_t extra_space[83];
} user_rec;

extern user_rec* user_record;

int od_open_users(const char* directory);
int od_read_user(int16_t number);
int od_write_user(void);
int od_add_user(void);
int od_close_users(void);

// CONFIG.RA as held in memory: the file's 3186 bytes in their layout (string
// fields zero-terminated in place), then two fields of our own.
#pragma pack(push, 1)
typedef struct config_address {
    int16_t zone;
    int16_t net;
    int16_t node;
    int16_t point;
} config_address;

typedef struct config {
    uint16_t version_id;
    int8_t commport;
    int32_t baud;
    int8_t init_tries;
    char init_str[71];
    char busy_str[71];
    char init_resp[41];
    char busy_resp[41];
    char connect_300[41];
    char connect_1200[41];
    char connect_2400[41];
    char connect_4800[41];
    char connect_9600[41];
    char connect_19k[41];
    char connect_38k[41];
    int8_t answer_phone;
    char ring_str[21];
    char answer_str[21];
    int8_t flush_buffer;
    int16_t modem_delay;
    int16_t minimum_baud;
    int16_t graphics_baud;
    int16_t transfer_baud;
    char slow_baud_time_start[6];
    char slow_baud_time_end[6];
    char download_time_start[6];
    char download_time_end[6];
    char paging_time_start[6];
    char paging_time_end[6];
    char loading_msg[71];
    char list_prompt[71];
    int16_t pwd_expiry;
    char menu_path[61];
    char text_path[61];
    char net_path[61];
    char nodelist_path[61];
    char msg_base_path[61];
    char sys_path[61];
    char external_ed_cmd[61];
    config_address address[10];
    char system_name[31];
    uint16_t new_security;
    int16_t new_credit;
    uint8_t new_flags[4];
    char origin_line[61];
    char quote_string[16];
    char sysop[36];
    char log_file_name[61];
    int8_t fast_logon;
    int8_t allow_sys_rem;
    int8_t mono_mode;
    int8_t strict_pwd_checking;
    int8_t direct_write;
    int8_t show_check;
    int16_t credit_factor;
    int16_t user_time_out;
    int16_t logon_time;
    int16_t password_tried;
    int16_t max_page;
    int16_t page_length;
    int8_t check_for_multi_logon;
    int8_t exclude_sysop_from_list;
    int8_t one_word_names;
    int8_t check_mail;
    int8_t ask_voice_phone;
    int8_t ask_data_phone;
    int8_t do_full_mail_check;
    int8_t allow_file_shells;
    int8_t fix_upload_dates;
    int8_t show_file_dates;
    int8_t ansi;
    int8_t clear_screen;
    int8_t more_prompt;
    int8_t upload_msgs;
    int8_t kill_sent;
    uint16_t crash_ask_sec;
    uint8_t crash_ask_flags[4];
    uint16_t crash_sec;
    uint8_t crash_flags[4];
    uint16_t f_attach_sec;
    uint8_t f_attach_flags[4];
    int8_t norm_fore;
    int8_t norm_back;
    int8_t stat_fore;
    int8_t stat_back;
    int8_t hi_back;
    int8_t hi_fore;
    int8_t wind_fore;
    int8_t wind_back;
    int8_t exit_local;
    int8_t exit_300;
    int8_t exit_1200;
    int8_t exit_2400;
    int8_t exit_4800;
    int8_t exit_9600;
    int8_t exit_19k;
    int8_t exit_38k;
    int8_t multi_line;
    int8_t min_pwd_len;
    uint16_t min_up_space;
    int8_t hot_keys;
    int8_t border_fore;
    int8_t border_back;
    int8_t bar_fore;
    int8_t bar_back;
    int8_t log_style;
    int8_t multi_tasker;
    int8_t pwd_board;
    uint16_t buffer_size;
    char f_keys[10][61];
    int8_t why_page;
    int8_t leave_msg;
    int8_t show_missing_files;
    char missing_string[11];
    int8_t allow_netmail_replies;
    char logon_prompt[41];
    int8_t check_new_files;
    char reply_header[61];
    int8_t blank_secs;
    uint8_t protocol_attrib[6];
    char error_free_string[16];
    uint8_t default_combined[25];
    uint16_t renum_threshold;
    int8_t left_bracket;
    int8_t right_bracket;
    int8_t ask_for_handle;
    int8_t ask_for_birthdate;
    uint16_t unused;
    int8_t confirm_msg_deletes;
    char location_prompt[61];
    char page_prompt[61];
    char user_file_prompt[41];
    int8_t new_user_group;
    int8_t avatar;
    int8_t bad_pwd_area;
    char location[41];
    int8_t do_after_action;
    char cr_prompt[41];
    int8_t cr_fore;
    int8_t cr_back;
    char continue_prompt[41];
    int8_t send_break;
    char list_path[61];
    int8_t full_msg_view;
    int8_t emsi_enable;
    int8_t emsi_new_user;
    uint8_t future_expansion[492];

    // Not part of the file.
    char config_path[80];
    int8_t config_type;
} config;
#pragma pack(pop)

// CONFIG.RA's size: the record up to config_path.
#define OD_CONFIG_FILE_SIZE 3186
OD_STATIC_ASSERT(offsetof(config, init_str) == 8, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, answer_phone) == 519, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, pwd_expiry) == 749, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, msg_base_path) == 995, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, address) == 1178, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, system_name) == 1258, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, sysop) == 1374, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, credit_factor) == 1477, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, crash_ask_sec) == 1504, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, buffer_size) == 1550, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, f_keys) == 1552, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, why_page) == 2162, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, reply_header) == 2219, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, renum_threshold) == 2328, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, location_prompt) == 2337, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, location) == 2503, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, list_path) == 2630, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, future_expansion) == 2694, "CONFIG.RA layout");
OD_STATIC_ASSERT(offsetof(config, config_path) == OD_CONFIG_FILE_SIZE, "CONFIG.RA layout");

extern config* cfg;

int od_read_config(void);
int od_write_config(void);
// For a program that reads no drop file (DIS_INFOFILE): names the directory
// in which CONFIG.RA, and the user base when CONFIG.RA names none, are looked
// for, as the drop-file directory does in a session. 0 when it does not fit
// (59 characters at most); nothing is changed then.
int od_set_data_path(const char* directory);

#ifdef __cplusplus
}
#endif

#endif
