// make-sample-board DIR: writes a small, realistic board into DIR for trying
// the door and for tests: USERS.BBS and USERSXI.BBS with forty users,
// CONFIG.RA whose message base path is DIR ("." when DIR's full path is too
// long for it), and DORINFO1.DEF (CR LF lines) for a local session of one of
// those users. The user base and CONFIG.RA go through the runtime's writers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "runtime/door.h"

namespace {

struct sample_user {
    const char* name;
    const char* location;
    uint16_t calls;
    uint16_t uploads;
    uint16_t upload_k;
    uint16_t downloads;
    uint16_t download_k;
    uint16_t msgs;
    uint16_t security;
};

constexpr char sysop_first[] = "Martin";
constexpr char sysop_last[] = "Kowalski";
constexpr char system_name[] = "Midnight Modem BBS";
constexpr int caller = 3;  // the user of the local session in DORINFO1.DEF

// Record 0 is the sysop. Bob Tanaka and Carla Reyes tie on uploaded
// kilobytes; record 17 lost its name; Ed Fischer has over 65,000 calls.
constexpr sample_user users[] = {
    {"Martin Kowalski", "Springfield, IL", 4210, 512, 48210, 96, 9120, 3120, 255},
    {"Bob Tanaka", "Chicago, IL", 812, 140, 12800, 310, 20410, 402, 50},
    {"Carla Reyes", "Peoria, IL", 655, 122, 12800, 210, 15002, 951, 50},
    {"Alice Brown", "Decatur, IL", 1203, 64, 5120, 540, 41200, 1270, 100},
    {"Ed Fischer", "Urbana, IL", 65123, 33, 2048, 1902, 60122, 220, 100},
    {"Dana Whitfield", "Champaign, IL", 388, 12, 640, 96, 7410, 88, 30},
    {"Gus Pappas", "Joliet, IL", 2048, 201, 20311, 77, 6102, 604, 50},
    {"Helen Ocampo", "Aurora, IL", 97, 0, 0, 12, 880, 15, 20},
    {"Ivan Petrov", "Rockford, IL", 1450, 310, 31020, 401, 28100, 1802, 80},
    {"Jos\x82 Garc\xA1" "a", "Elgin, IL", 502, 18, 1210, 65, 4800, 300, 30},
    {"Karen Holt", "Naperville, IL", 260, 4, 220, 33, 2520, 61, 20},
    {"Larry Nguyen", "Evanston, IL", 3321, 88, 7720, 612, 52330, 2240, 100},
    {"Mona Sato", "Skokie, IL", 74, 1, 31, 8, 415, 2, 10},
    {"Nick Brennan", "Cicero, IL", 1180, 45, 3960, 220, 18870, 733, 50},
    {"Olga Lindqvist", "Waukegan, IL", 905, 51, 4410, 180, 14025, 516, 50},
    {"Pete Alvarez", "Bloomington, IL", 17, 0, 0, 2, 96, 0, 10},
    {"Quinn Murphy", "Normal, IL", 633, 29, 2300, 143, 11880, 402, 30},
    {"", "", 3, 0, 0, 0, 0, 0, 0},
    {"Rita Castellano", "Galesburg, IL", 1990, 140, 11410, 390, 30770, 1504, 80},
    {"Sam Whitaker", "Quincy, IL", 44, 2, 150, 14, 1003, 9, 10},
    {"Tina Kovacs", "Moline, IL", 820, 66, 5830, 201, 16640, 688, 50},
    {"Uwe Becker", "Danville, IL", 311, 9, 702, 58, 4470, 143, 30},
    {"Vera Oyelaran", "Kankakee, IL", 1502, 77, 6230, 330, 27110, 1020, 80},
    {"Walt Duchene", "Carbondale, IL", 2780, 402, 39900, 180, 15300, 880, 100},
    {"Xavier Roux", "Alton, IL", 155, 3, 180, 41, 3300, 27, 20},
    {"Yolanda Price", "Belleville, IL", 990, 50, 4100, 260, 21950, 1190, 50},
    {"Zack Morrow", "Effingham, IL", 58, 0, 0, 9, 612, 4, 10},
    {"Abe Lindgren", "Mattoon, IL", 1733, 99, 8800, 415, 33210, 970, 80},
    {"Bea Hollister", "Ottawa, IL", 444, 21, 1675, 77, 6200, 301, 30},
    {"Cal Dempsey", "Pekin, IL", 2210, 150, 13990, 503, 40010, 2630, 100},
    {"Dee Rasmussen", "Lincoln, IL", 120, 5, 390, 27, 2100, 48, 20},
    {"Eli Goldstein", "Macomb, IL", 860, 44, 3500, 199, 15870, 707, 50},
    {"Fay Okonkwo", "Dixon, IL", 301, 11, 905, 61, 5030, 154, 30},
    {"Gil Marchetti", "Sterling, IL", 1299, 70, 6010, 298, 24440, 1133, 80},
    {"Hal Brubaker", "Freeport, IL", 35, 1, 64, 6, 402, 3, 10},
    {"Ida Szabo", "Kewanee, IL", 702, 37, 2990, 155, 12620, 588, 50},
    {"Jay Rutherford", "Canton, IL", 1544, 91, 7450, 344, 27780, 1402, 80},
    {"Kim Albrecht", "Litchfield, IL", 266, 8, 630, 44, 3610, 120, 30},
    {"Lou Ferreira", "Centralia, IL", 3890, 260, 24100, 720, 59870, 3305, 100},
    {"May Donnelly", "Marion, IL", 512, 24, 2011, 122, 9900, 377, 30},
};

// A bounded copy into a fixed-capacity field of the runtime's records.
template <size_t N>
void set_field(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

int fail(const char* what) {
    std::fprintf(stderr, "make-sample-board: %s\n", what);
    return 1;
}

bool create_empty(const char* name, size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << std::string(size, '\0');
    return static_cast<bool>(out);
}

// Upper case, as a BBS writes names into its drop files.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool write_users() {
    if (!od_open_users(".")) return false;
    for (size_t i = 0; i < std::size(users); ++i) {
        const sample_user& s = users[i];
        user_rec& u = *user_record;
        u = user_rec{};
        set_field(u.name, s.name);
        set_field(u.location, s.location);
        set_field(u.password, "SECRET");
        set_field(u.data_phone, "217-555-0100");
        set_field(u.voice_phone, "217-555-0199");
        set_field(u.last_time, i % 2 ? "21:47" : "08:15");
        set_field(u.last_date, "11-03-94");
        u.attrib1 = i == 0 ? 0x01 : 0x00;
        u.msgs_posted = s.msgs;
        u.security = s.security;
        u.num_calls = s.calls;
        u.uploads = s.uploads;
        u.downloads = s.downloads;
        u.upload_k = s.upload_k;
        u.download_k = s.download_k;
        u.elapsed_time = static_cast<int16_t>(i * 3 % 60);
        u.screen_length = 24;
        u.group = 1;
        u.xi_record = static_cast<uint16_t>(i);
        const std::string name(s.name);
        set_field(u.handle, name.substr(0, name.find(' ')).c_str());  // the first name
        set_field(u.first_date, "06-12-91");
        set_field(u.birth_date, "01-01-70");
        u.screen_width = 80;
        if (!od_add_user()) return false;
    }
    return od_close_users() == 1;
}

bool write_config(const std::string& board) {
    if (!create_empty("CONFIG.RA", OD_CONFIG_FILE_SIZE)) return false;
    // No session started: CONFIG.RA is read from the current directory, which is the board.
    if (!od_read_config()) return false;
    config& c = *cfg;
    c.version_id = 0x0110;
    c.commport = 1;
    c.baud = 38400;
    c.init_tries = 3;
    set_field(c.init_str, "ATZ|~~~AT&C1&D2S0=0|");
    set_field(c.init_resp, "OK");
    set_field(c.busy_str, "ATH1|");
    set_field(c.ring_str, "RING");
    set_field(c.answer_str, "ATA|");
    set_field(c.connect_2400, "CONNECT 2400");
    set_field(c.connect_9600, "CONNECT 9600");
    set_field(c.connect_19k, "CONNECT 19200");
    set_field(c.connect_38k, "CONNECT 38400");
    set_field(c.msg_base_path, board.c_str());
    set_field(c.sys_path, board.c_str());
    set_field(c.system_name, system_name);
    std::string sysop = std::string(sysop_first) + " " + sysop_last;
    set_field(c.sysop, sysop.c_str());
    set_field(c.location, "Springfield, IL");
    set_field(c.quote_string, " > ");
    c.address[0] = {1, 2410, 105, 0};
    c.new_security = 10;
    c.user_time_out = 5;
    c.page_length = 24;
    c.ansi = 1;
    c.avatar = 1;
    c.norm_fore = 7;
    c.hi_fore = 15;
    return od_write_config() == 1;
}

bool write_dorinfo() {
    const sample_user& u = users[caller];
    std::string name(u.name);
    size_t blank = name.find(' ');
    std::string text = upper(system_name) + "\r\n" + upper(sysop_first) + "\r\n" + upper(sysop_last) + "\r\n" +
                       "COM0\r\n0 BAUD,N,8,1\r\n0\r\n" + upper(name.substr(0, blank)) + "\r\n" +
                       upper(name.substr(blank + 1)) + "\r\n" + upper(u.location) + "\r\n1\r\n100\r\n60\r\n";
    std::ofstream out("DORINFO1.DEF", std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    // An option (--help) is not a directory to fill with a board.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make-sample-board DIR\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    std::filesystem::path board = std::filesystem::absolute(argv[1], ec);
    if (ec || !std::filesystem::is_directory(board)) return fail("cannot create the directory");
    std::string board_text = board.lexically_normal().string();
    while (board_text.size() > 1 && board_text.back() == '/') board_text.pop_back();
    // CONFIG.RA holds 60 characters of path. A board deeper than that (a long
    // checkout) names its message base ".", the board directory itself as
    // the door sees it when started there, as `make run` does.
    std::string base_text = board_text.size() <= 60 ? board_text : ".";
    std::filesystem::current_path(board, ec);
    if (ec) return fail("cannot enter the directory");

    if (!create_empty("USERS.BBS", 0) || !create_empty("USERSXI.BBS", 0)) return fail("cannot create USERS.BBS");
    if (!write_users()) return fail("cannot write the user base");
    if (!write_config(base_text)) return fail("cannot write CONFIG.RA");
    if (!write_dorinfo()) return fail("cannot write DORINFO1.DEF");
    std::printf("make-sample-board: %zu users, CONFIG.RA and DORINFO1.DEF in %s\n", std::size(users),
                board_text.c_str());
    return 0;
}
