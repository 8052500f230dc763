// The bulletins command (see bulletins.h): a platform with no caller, the
// board read once, each of the four screens ranked and drawn into the screen
// model by the door's own drawing code, and the files made from the model.
#include "bulletins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "app/bulletin_files.h"
#include "app/rankscope.h"
#include "app/settings.h"
#include "app/session_log.h"
#include "app/userbase.h"
#include "platform/cp437.h"
#include "platform/log.h"
#include "platform/null_backends.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "runtime/door.h"

namespace bulletins {

namespace {

namespace fs = std::filesystem;

// What one bulletin is: the figure ranked, its file name, its key in
// TOPTEN.JSON, its SAUCE title and the unit of its figures.
struct bulletin_kind {
    ranking::figure what;
    const char* file;
    const char* key;
    const char* title;
    const char* unit;
};

constexpr bulletin_kind kinds[] = {
    {ranking::figure::calls, "TOPCALL", "calls", "TOP TEN CALLERS", "calls"},
    {ranking::figure::uploads, "TOPUP", "uploads", "TOP TEN UPLOADERS", "kilobytes"},
    {ranking::figure::downloads, "TOPDOWN", "downloads", "TOP TEN DOWNLOADERS", "kilobytes"},
    {ranking::figure::messages, "TOPMSG", "messages", "TOP TEN MESSAGE WRITERS", "messages"},
};

constexpr uint8_t board_line_colour = 0x0F;  // as the door's sysop line on row 2
constexpr char as_of[] = "     as of ";
// Row 2 holds the name, "     as of " and the date from column 2.
constexpr int board_name_room = platform::screen_cols - 1 - (sizeof as_of - 1) - 10;

// Start-up messages on standard error, and the process's own exit.
class bulletins_host : public platform::quiet_host {
public:
    void put_line(const char* text) override { std::fprintf(stderr, "%s\n", text); }
    [[noreturn]] void exit(int code) override { std::exit(code); }
};

// Today's date, local, in the given strftime form.
std::string date_text(std::chrono::system_clock::time_point now, const char* format) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local = *std::localtime(&t);
    char text[16];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// A name for row 2 and the SAUCE group: control characters as blanks.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<uint8_t>(c) < 0x20) c = ' ';
    return out;
}

ranking_summary summary_of(const bulletin_kind& kind, const ranking::result& r) {
    ranking_summary s;
    s.key = kind.key;
    s.title = kind.title;
    s.unit = kind.unit;
    for (size_t i = 0; i < r.places.size(); ++i)
        s.places.push_back({static_cast<int>(i) + 1, r.places[i].name, r.places[i].figure});
    s.total = r.total;
    return s;
}

struct options {
    std::string outdir;
    std::string base_dir;
    std::string name;
    bool name_given = false;
};

// OUTDIR may be left out (a nightly timer gives only the settings file):
// the `bulletins` setting names it then.
bool parse(int argc, char** argv, options& o, std::string& error) {
    int i = 2;
    if (argc > 2 && std::string_view(argv[2]).rfind("--", 0) != 0) {
        if (argv[2][0] == '\0') {
            error = "--bulletins needs the directory to write into (see rankscope --help)";
            return false;
        }
        o.outdir = argv[i++];
    }
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--base-dir" && has_value) {
            o.base_dir = argv[++i];
        } else if (arg == "--name" && has_value) {
            o.name = platform::cp437::cp437_from_utf8(argv[++i]);  // a Linux command line is UTF-8
            o.name_given = true;
        } else {
            error = "unexpected argument " + std::string(arg) + " (see rankscope --help)";
            return false;
        }
    }
    return true;
}

// What the command line left out, from the settings: the directory and the board's name.
bool complete_from_settings(options& o, std::string& error) {
    if (o.outdir.empty()) {
        if (auto dir = settings::get("bulletins"); dir && !dir->empty()) o.outdir = *dir;
    }
    if (o.outdir.empty()) {
        error = "--bulletins needs the directory to write into: give OUTDIR, or set bulletins in "
                "rankscope.ini (DOOR_BULLETINS); see rankscope --help";
        return false;
    }
    if (!o.name_given) {
        if (std::optional<std::string> name = settings::board_name()) {
            o.name = *name;
            o.name_given = true;
        }
    }
    return true;
}

}  // namespace

void start_without_caller() {
    od_control.od_disable |= DIS_INFOFILE | DIS_TIMEOUT;
    od_init();
    od_control.caller_ansi = 1;  // cursor moves and colours act on the local screen
    od_control.od_status_on = 0;
}

void draw(const ranking::result& r, std::string_view board_name, std::string_view date) {
    od_set_attrib(0x07);
    od_clr_scr();
    draw_title_bar();
    od_set_cursor(2, 1);
    od_set_attrib(board_line_colour);
    std::string name = printable(board_name.substr(0, board_name_room));
    if (name.empty())
        od_printf(" as of %.10s", std::string(date).c_str());
    else
        od_printf(" %s%s%.10s", name.c_str(), as_of, std::string(date).c_str());
    ranking::draw(r, false);
}

bool write_all(const fs::path& outdir, const std::vector<boards::board_user>& users, const ranking::people& who,
               std::string_view board_name, std::chrono::system_clock::time_point now, std::string& error,
               int new_mode) {
    ranking::board_ranking ranked(who);
    ranked.start();
    for (size_t i = 0; i < users.size(); ++i) ranked.take(users[i], i);
    return write_all(outdir, ranked, board_name, now, error, new_mode);
}

bool write_all(const fs::path& outdir, const ranking::board_ranking& ranked, std::string_view board_name,
               std::chrono::system_clock::time_point now, std::string& error, int new_mode) {
    std::error_code ec;
    if (!fs::is_directory(outdir, ec)) {
        error = "cannot write into " + outdir.string() + ": " +
                (fs::exists(outdir, ec) ? "not a directory" : "no such directory");
        return false;
    }
    remove_stale_temporaries(outdir);
    auto write_file = [&](const fs::path& path, std::string_view bytes, std::string& why) {
        return bulletins::write_file(path, bytes, why, new_mode);
    };
    std::string date = date_text(now, "%Y-%m-%d");
    sauce_fields sauce{"", printable(board_name), date_text(now, "%Y%m%d")};
    std::vector<ranking_summary> summaries;
    for (const auto& kind : kinds) {
        ranking::result r = ranked.rank(kind.what);
        draw(r, board_name, date);
        const platform::screen& screen = platform::console();
        sauce.title = kind.title;
        fs::path base = outdir / kind.file;
        fs::path ans = base;
        ans += ".ANS";
        std::string png;
        if (!write_file(ans, ansi_file(screen, sauce), error) ||
            !write_file(fs::path(base) += ".AVT", avatar_file(screen), error) ||
            !write_file(fs::path(base) += ".ASC", ascii_file(screen), error) || !render_png(ans, png, error) ||
            !write_file(fs::path(base) += ".PNG", png, error))
            return false;
        summaries.push_back(summary_of(kind, r));
    }
    return write_file(outdir / "TOPTEN.JSON", topten_json(board_name, now, summaries), error);
}

int run(int argc, char** argv) {
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "rankscope --bulletins: %s\n", message.c_str());
        platform::log::line("failed: " + message);
        return 1;
    };
    options o;
    std::string error;
    if (!parse(argc, argv, o, error)) return fail(error);
    if (!settings::load(argc > 0 ? argv[0] : nullptr, error)) return fail(error);
    if (!complete_from_settings(o, error)) return fail(error);
    int new_mode = default_mode;
    if (!settings::read_bulletin_mode(new_mode, error)) return fail(error);

    static platform::screen model;
    // No caller, no keys, a clock that stands still (no session timer ever
    // runs out) and a host for the environment: only the console is used.
    static platform::no_line line;
    static bulletins_host host;
    platform::install_without_caller(line, host, model);

    // The base as the door chooses it: named by the sysop, else the RA base
    // of the board directory, found as from a drop-file directory.
    if (!userbase::choose(error)) return fail(error);
    // A board with no users yet gets its empty charts, and the sysop is told why.
    if (!userbase::notice().empty()) std::fprintf(stderr, "rankscope --bulletins: %s\n", userbase::notice().c_str());
    const char* board_dir = o.base_dir.c_str();
    if (!od_set_data_path(board_dir)) return fail("the board directory " + o.base_dir + " is too long");
    start_without_caller();
    bool config = find_ra_base(board_dir);
    userbase::choose_default(o.base_dir);
    bool ra_config = config && userbase::is_ra();  // a 2.50 CONFIG.RA has another layout
    platform::log::line("start: into " + o.outdir + ", user base " + user_base_in_use());
    // No drop file: the sysop is the `sysop` setting, else CONFIG.RA's (rankscope.h).
    ranking::people who = ranking::session_people();
    who.caller.clear();  // nobody is looking: no line is anybody's own
    // The base read once, the four figures ranked as it streams by.
    ranking::board_ranking ranked(who);
    if (!userbase::read(ranked, error)) return fail("cannot read the user base: " + error);

    std::string board_name = o.name_given ? o.name : ra_config ? cfg->system_name : "";
    if (!write_all(o.outdir, ranked, board_name, std::chrono::system_clock::now(), error, new_mode)) return fail(error);
    platform::log::line("end: the four charts of " + std::to_string(ranked.users()) + " users written into " + o.outdir);
    return 0;
}

}  // namespace bulletins
