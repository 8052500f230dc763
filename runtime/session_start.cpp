// Session start: od_init gives the control block its defaults, reads the
// drop file, prepares the local screen and status line, stamps the session
// timers and opens the caller's line. Start-up failures end the process here.
#include <cstdlib>

#include "door_internal.h"
#include "platform/log.h"
#include "platform/platform.h"

using namespace runtime;

namespace {

struct line_code {
    uint32_t bps;
    uint8_t code;
};

// DOS line-control bytes: speed bits, 8 data bits, no parity, 1 stop bit.
// 57600 and 115200 (what Linux boards write for telnet callers) have no DOS
// code; they get the 38400 code, the fastest a DOS driver knows, and the line
// sets the real speed from the bps it is given.
constexpr line_code line_codes[] = {
    {300, 0x43},   {600, 0x63},   {1200, 0x83},  {2400, 0xA3},  {4800, 0xC3},
    {9600, 0xE3},  {19200, 0x03}, {38400, 0x23}, {57600, 0x23}, {115200, 0x23},
};

void early_defaults() {
    od_control.od_list_title_col = 15;
    od_control.od_list_name_col = 14;
    od_control.od_list_size_col = 13;
    od_control.od_list_comment_col = 3;
    od_control.od_list_offline_col = 12;
    od_control.caller_wantchat = 0;
    od_control.caller_ansi = 0;
    od_control.od_user_keyboard_on = 1;
    od_control.ra_sysop_next = 0;
    od_control.od_avatar = 0;
    od_control.user_attribute = 6;
    od_control.od_page_len = 15;
    od_control.user_screen_length = 23;
    od_control.key_hangup = KEY_ALT_H;
    od_control.key_drop2bbs = KEY_ALT_D;
    od_control.key_dosshell = KEY_ALT_J;
    od_control.key_chat = KEY_ALT_C;
    od_control.key_sysopnext = KEY_ALT_N;
    od_control.key_lockout = KEY_ALT_L;
    od_control.key_help = KEY_F9;
    od_control.key_nohelp = KEY_F1;
    od_control.key_keyboardoff = KEY_ALT_K;
    od_control.key_moretime = KEY_UP;
    od_control.key_lesstime = KEY_DOWN;
}

void late_defaults() {
    od_control.od_status_on = 1;
    od_control.od_okaytopage = 1;
    od_control.od_pagestartmin = 480;
    od_control.od_pageendmin = 1320;
    od_control.od_cbefore_chat = nullptr;
    od_control.od_cafter_chat = nullptr;
    od_control.od_cbefore_shell = nullptr;
    od_control.od_cafter_shell = nullptr;
    od_control.od_inactivity = 200;
    od_control.od_clear_on_exit = 1;
    od_control.od_chat_color1 = 12;
    od_control.od_chat_color2 = 15;
    od_control.od_num_keys = 0;
    od_control.od_last_hot = 0;
    od_control.od_before_shell = "\n\rPlease wait a moment...\n\r";
    od_control.od_after_shell = "\n\r...Thanks for waiting\n\r\n\r";
    od_control.od_help_text =
        "  Alt: [C]hat [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS          ";
    od_control.od_before_chat = "\n\rSysop breaking in for chat...\n\r\n\r";
    od_control.od_after_chat = "\n\rChat mode ended...\n\r\n\r";
}

void open_line() {
    auto& line = platform::line();
    if (!line.open(od_control.port)) startup_failure("Critical Error [RANKSCOPE]: Fossil driver not installed.\n");
    for (const auto& entry : line_codes) {
        if (entry.bps == od_control.baud) {
            line.set_speed(od_control.port, entry.code, entry.bps);
            return;
        }
    }
    startup_failure("Critical Error [RANKSCOPE]: Invalid Baud rate\n");
}

}  // namespace

void runtime::startup_failure(const char* message) {
    // One line in the log: what follows the first (a hint for the sysop at
    // a shell) is for the terminal only.
    std::string_view logged = message;
    logged = logged.substr(0, logged.find('\n'));
    platform::log::line(logged);
    auto& sys = platform::sys();
    sys.put_line(message);
    sys.exit(0);
    std::abort();  // a host exit that returned
}

const char* drop_file_read() { return session.drop_file.c_str(); }

void od_set_missing_hint(const char* text) { session.missing_hint = text != nullptr ? text : ""; }

namespace {

platform::caller_terminal caller_terminal_mode() {
    return {od_control.caller_ansi != 0, od_control.od_avatar != 0};
}

// The shell key is refused from a node monitor, whatever key the door gave it.
bool refused_from_monitor(uint16_t key) { return key == od_control.key_dosshell; }

// A program that installed no platform gets the operating system's, set up
// from its settings.
void install_default_platform() {
    if (platform::installed().line != nullptr) return;
    platform::default_request request;
    request.settings_file = session.settings_file.c_str();
    request.drop_dir = od_control.info_path;
    request.caller_mode = caller_terminal_mode;
    request.refused_from_monitor = refused_from_monitor;
    platform::install_default(request);
}

}  // namespace

void od_set_ini(const char* path) { session.settings_file = path != nullptr ? path : ""; }

void od_init() {
    if (session.inited) return;
    install_default_platform();
    session.inited = 1;
    // No multitasker to ask on this platform.
    early_defaults();
    if (od_control.od_disable & DIS_INFOFILE) {
        // Nothing read, so nothing may be written back at exit.
        od_control.od_info_type = INFO_NONE;
        od_control.od_extended_info = 0;
        od_control.od_ra_info = 0;
    } else {
        read_drop_files();
    }
    late_defaults();

    uint32_t now = platform::ticks().ticks();
    session.last_activity = now;
    session.last_minute = now;
    session.last_statup = now;
    session.start_tick = now;

    auto& console = platform::console();
    console.textattr(0x07);
    console.window(1, 1, 80, 25);
    console.clrscr();
    console.window(1, 1, 80, 23);
    console.gotoxy(1, 1);
    status_create();

    if (od_control.baud != 0) open_line();
    od_set_attrib(7);
}
