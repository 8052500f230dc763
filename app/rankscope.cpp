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
#include "usage.h"
#include "userbase.h"

char node[6];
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

constexpr long most_nodes = 65535;

// A node argument: decimal digits only, 1 to 65535 (leading zeros allowed,
// as a board that pads its node numbers means the same node); nothing else.
std::optional<uint16_t> node_number(const char* text) {
    long value = 0;
    if (*text == '\0') return std::nullopt;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return std::nullopt;
        value = value * 10 + (*text - '0');
        if (value > most_nodes) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// The node argument: the third, or the second when the board left out the
// unused one between (`rankscope DIR 5`); a lone "-" there is that unused
// one. Null when none is given.
const char* node_argument(int argc, char** argv) {
    if (argc > 3) return argv[3];
    if (argc == 3 && std::strcmp(argv[2], "-") != 0) return argv[2];
    return nullptr;
}

// The drop files this node may be given, for the message that refuses another.
std::string readable_drop_files() {
    unsigned n = od_control.od_rbbs_node;
    std::string own = n >= 2 && n <= 15 ? std::string("DORINFO") + "0123456789ABCDEF"[n] + ".DEF, " : "";
    return own + "DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS or DOOR32.SYS";
}

void set_node_text(uint16_t number) { std::snprintf(node, sizeof node, "%u", static_cast<unsigned>(number)); }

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

}  // namespace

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

namespace {

// The drop-file directory of this run, and whether its first log line is out.
std::string board_directory;
bool start_logged = false;

void log_start() {
    if (start_logged) return;
    start_logged = true;
    log_session_start();
}

// A session that ends inside od_init (a local session whose input is gone
// already) still logs its start before its end: the user base it would
// have read is found for the line.
void log_start_before_early_end() {
    if (start_logged) return;
    find_ra_base(board_directory.c_str());
    userbase::choose_default(board_directory);
    log_start();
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

bool ra_config_loaded() { return config_read; }

void take_command_line(int argc, char** argv) {
    // Program-start values, so the door can also run more than once in one process (tests).
    node[0] = '\0';
    key_hit = 0;
    last_ranking = callers;
    drawing = redraw_pending = false;
    config_read = false;
    start_logged = false;
    const char* board_dir = argc > 1 ? argv[1] : "";
    board_directory = board_dir;
    std::snprintf(od_program_name, sizeof od_program_name, "%s", program_name);
    // A longer directory would be cut to another one (node12 to node1) and
    // that node's drop file read and written back: refused instead.
    if (std::strlen(board_dir) >= sizeof od_control.info_path) {
        refuse_to_start("the drop-file directory \"" + std::string(board_dir) + "\" is longer than " +
                        std::to_string(sizeof od_control.info_path - 1) + " characters");
    }
    if (argc > 1) std::snprintf(od_control.info_path, sizeof od_control.info_path, "%s", board_dir);
    // The node picks the drop file, the monitor's socket and the log's
    // lines: a node argument that is no node number is refused, never read
    // as some other node. None given: the drop file may name it, else 1.
    od_control.od_rbbs_node = 0;
    set_node_text(1);
    if (const char* given = node_argument(argc, argv)) {
        std::optional<uint16_t> number = node_number(given);
        log_node(*given != '\0' ? given : "?");
        if (!number) {
            refuse_to_start("the node argument \"" + std::string(given) + "\" is not a node number from 1 to " +
                            std::to_string(most_nodes));
        }
        od_control.od_rbbs_node = *number;
        set_node_text(*number);
    }
    log_node(node);
    // Started with no directory (a sysop trying it at a shell): the usage
    // goes with the message should no drop file be here.
    od_set_missing_hint(argc > 1 ? nullptr : usage_line().c_str());
}

std::optional<int16_t> take_settings() {
    // A user base named but not there ends the door before the session starts.
    std::string error;
    if (!userbase::choose(error)) refuse_to_start(error);
    std::optional<int16_t> inactivity = inactivity_setting(error);
    if (!error.empty()) refuse_to_start(error);
    // The drop file named outright, for boards that want no guessing.
    if (std::optional<std::string> named = settings::get("dropfile"); named && !named->empty()) {
        if (!od_set_drop_file(named->c_str())) {
            refuse_to_start(settings::origin("dropfile") + ": \"" + *named + "\" is not a drop file node " +
                            node + " reads (" + readable_drop_files() + ")");
        }
    }
    return inactivity;
}

void take_user_base(std::vector<boards::board_user>* users, size_t* left_out) {
    find_ra_base(board_directory.c_str());
    userbase::choose_default(board_directory);
    std::string error;
    if (users == nullptr) {
        if (!userbase::readable(error)) refuse_to_start(error);
        return;
    }
    if (!userbase::readable(*users, error, left_out)) refuse_to_start(error);
}

std::string sysop_name() {
    if (od_control.sysop_name[0] != '\0') return od_control.sysop_name;
    // A setting is typed on Linux, in UTF-8; names on the charts are CP437.
    if (std::optional<std::string> named = settings::get("sysop"); named && !named->empty())
        return platform::cp437::cp437_from_utf8(*named);
    return userbase::configured_sysop(config_read ? cfg : nullptr);
}

int rankscope_main(int argc, char** argv) {
    take_command_line(argc, argv);
    std::optional<int16_t> inactivity = take_settings();

    od_control.od_before_exit = log_start_before_early_end;
    od_init();
    if (inactivity) od_control.od_inactivity = *inactivity;
    // DOOR.SYS or DOOR32.SYS may have named the node when the command line did not.
    if (std::strcmp(node, std::to_string(od_control.od_rbbs_node).c_str()) != 0) {
        set_node_text(od_control.od_rbbs_node);
        log_node(node);
    }
    od_control.od_cafter_chat = redraw_screen;
    od_control.od_cafter_shell = redraw_screen;
    // A user base that cannot be read is the sysop's to fix, not a board of
    // empty charts for the caller.
    take_user_base(nullptr);
    log_start();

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
