// The door's entry and menu loop: command line into the control block, the
// runtime started, the user base directory found, title bar and menu drawn,
// then one ranking screen per menu key until the caller quits. After chat
// and the sysop's shell the whole screen is drawn again.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "rankscope.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "runtime/door.h"
#include "platform/log.h"
#include "session_log.h"
#include "settings.h"
#include "userbase.h"

char node[2];
char msg_path[59];
int16_t key_hit;
bool msg_path_fits = true;

namespace {

constexpr char program_name[] = "RANKSCOPE 2.00";
constexpr char title_name[] = " RANKSCOPE 2.00 ";
constexpr char title_notice[] = "   TOP TEN  CALLS UPLOADS DOWNLOADS MESSAGES   ";
constexpr char menu_line[] = " SELECT:  1 - UPLOADERS  2 - DOWNLOADERS  3 - MESSAGES  4 - CALLERS  Q - QUIT ";
static_assert(sizeof title_name - 1 == 16 && sizeof title_notice - 1 == 47 && sizeof menu_line - 1 == 78);

constexpr int escape = 0x1B;

// Whether the latest find_ra_base loaded CONFIG.RA.
bool config_read = false;

// The leading decimal digits of a text; 0 when there are none.
int leading_number(const char* text) {
    int value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return value;
}

// Take a directory into msg_path whole, or refuse it: cutting it short would
// name a different directory.
void set_msg_path(const char* directory) {
    msg_path_fits = std::strlen(directory) < sizeof msg_path;
    std::snprintf(msg_path, sizeof msg_path, "%s", msg_path_fits ? directory : "");
}

void draw_title() {
    od_clr_scr();
    draw_title_bar();
    od_set_cursor(2, 1);
    od_set_attrib(0x0F);
    // A board that names no sysop gets the node alone, not an empty "SysOp:".
    // A name from a setting or a damaged file is held to the drop files'
    // 39 characters, its control characters shown as blanks.
    std::string sysop = sysop_name().substr(0, sizeof od_control.sysop_name - 1);
    for (char& c : sysop)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
    if (!sysop.empty())
        od_printf(" SysOp: %s     Node: %s", sysop.c_str(), node);
    else
        od_printf(" Node: %s", node);
    od_set_cursor(4, 1);
    od_set_attrib(0x0E);
    od_disp_str(menu_line);
}

// The title drawn again: cleared in the attribute the first time had, not
// in the last one a screen set (the number-one line's white on red).
void draw_title_again() {
    od_set_attrib(0x07);
    draw_title();
}

// The ranking screen last shown, and whether one is being drawn.
int16_t (*last_ranking)() = callers;
bool drawing = false;
bool redraw_pending = false;

void show(int16_t (*ranking)()) {
    last_ranking = ranking;
    drawing = true;
    ranking();
    drawing = false;
    // Chat or the shell ended while it was drawn: draw it all again.
    while (redraw_pending) {
        redraw_pending = false;
        drawing = true;
        draw_title_again();
        ranking();
        drawing = false;
    }
}

// After chat and the sysop's shell, which leave their own text on both
// screens: the title, the menu and the ranking last shown, drawn again. A
// screen in the middle of being drawn is finished first, then drawn again.
void redraw_screen() {
    if (drawing) {
        redraw_pending = true;
        return;
    }
    draw_title_again();
    show(last_ranking);
}

// Before the session starts: the reason logged and told on the sysop's
// side, and the door ended with exit code 0.
void refuse_to_start(const std::string& why) {
    std::string message = "Critical Error [RANKSCOPE]: " + why;
    platform::log::line(message);
    message += "\n";
    platform::sys().put_line(message.c_str());
    platform::sys().exit(0);
}

// The inactivity limit the sysop set (`inactivity`, DOOR_INACTIVITY), in
// seconds. The kernel forms the limit in ticks as a 16-bit product, so 1820
// seconds is the most it can hold; under 10 the warning would come at once.
constexpr long min_inactivity = 10;
constexpr long max_inactivity = 1820;

std::optional<int16_t> inactivity_setting(std::string& error) {
    error.clear();
    std::optional<std::string> value = settings::get("inactivity");
    if (!value || value->empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long seconds = std::strtol(value->c_str(), &end, 10);
    if (errno != 0 || end == value->c_str() || *end != '\0' || seconds < min_inactivity || seconds > max_inactivity) {
        std::string shown;
        for (char c : *value) shown += (c < 0x20 || c > 0x7E) ? '?' : c;
        error = settings::origin("inactivity") + " \"" + shown + "\" is not a number of seconds from " +
                std::to_string(min_inactivity) + " to " + std::to_string(max_inactivity);
        return std::nullopt;
    }
    return static_cast<int16_t>(seconds);
}

}  // namespace

void draw_title_bar() {
    od_set_cursor(1, 1);
    od_set_attrib(0x4F);
    od_disp_str(title_name);
    od_set_attrib(0x30);
    od_disp_str(title_notice);
}

bool find_ra_base(const char* board_dir) {
    config_read = od_read_config() != 0;
    set_msg_path(config_read ? cfg->msg_base_path : board_dir);
    return config_read;
}

std::string sysop_name() {
    if (od_control.sysop_name[0] != '\0') return od_control.sysop_name;
    // A setting is typed on Linux, in UTF-8; names on the charts are CP437.
    if (std::optional<std::string> named = settings::get("sysop"); named && !named->empty())
        return platform::cp437::cp437_from_utf8(*named);
    return userbase::configured_sysop(config_read ? cfg : nullptr);
}

int rankscope_main(int argc, char** argv) {
    // Program-start values, so the door can also run more than once in one process (tests).
    node[0] = '\0';
    key_hit = 0;
    last_ranking = callers;
    drawing = redraw_pending = false;
    config_read = false;
    const char* board_dir = argc > 1 ? argv[1] : "";
    std::snprintf(od_program_name, sizeof od_program_name, "%s", program_name);
    // A longer directory would be cut to another one (node12 to node1) and
    // that node's drop file read and written back: refused instead.
    if (std::strlen(board_dir) >= sizeof od_control.info_path) {
        refuse_to_start("the drop-file directory \"" + std::string(board_dir) + "\" is longer than " +
                        std::to_string(sizeof od_control.info_path - 1) + " characters");
    }
    if (argc > 1) std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", board_dir);
    if (argc > 3) {
        node[0] = argv[3][0];
        node[1] = '\0';
    }
    if (leading_number(node) < 2) std::snprintf(node, sizeof node, "1");
    od_control.od_rbbs_node = static_cast<int8_t>(leading_number(node));
    log_node(node);

    // A user base named but not there ends the door before the session starts.
    std::string error;
    if (!userbase::choose(error)) refuse_to_start(error);
    std::optional<int16_t> inactivity = inactivity_setting(error);
    if (!error.empty()) refuse_to_start(error);

    od_init();
    if (inactivity) od_control.od_inactivity = *inactivity;
    od_control.od_cafter_chat = redraw_screen;
    od_control.od_cafter_shell = redraw_screen;
    find_ra_base(board_dir);
    userbase::choose_default(board_dir);
    log_session_start();

    draw_title();
    show(callers);
    for (;;) {
        key_hit = static_cast<int16_t>(od_get_key(TRUE));
        if (key_hit == '4') show(callers);
        else if (key_hit == '1') show(uploaders);
        else if (key_hit == '2') show(downloaders);
        else if (key_hit == '3') show(message);
        else if (key_hit == 'q' || key_hit == 'Q' || key_hit == escape) break;
    }
    od_disp_str(" Returning to BBS! ");
    od_exit(0, FALSE);
}
