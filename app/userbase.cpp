// The choice of user base (see userbase.h) and reading it at a screen, every
// kind through its source in boards/.
#include "userbase.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "boards/ra2.h"
#include "platform/dos_file.h"
#include "platform/log.h"
#include "rankscope.h"
#include "runtime/door.h"
#include "settings.h"
#include "state.h"

namespace userbase {

namespace {

userbase::choice& chosen = app.userbase;

const boards::base_kind& kind() { return *boards::find_kind(chosen.where.kind); }

// msg_path, where the board's own RA 1.1x base is; nothing when it could not
// hold CONFIG.RA's directory.
const std::optional<std::string>& home() { return app.msg_path; }

boards::user_source& source() {
    if (chosen.source == nullptr || chosen.home != home()) {
        chosen.home = home();
        chosen.source = boards::open(chosen.where, chosen.home);
        chosen.ranked.reset();
    }
    return *chosen.source;
}

void log_not_read(const std::string& error) {
    if (!error.empty()) platform::log::line("user base " + source().describe_read() + " not read: " + error);
}

}  // namespace

bool choose(std::string& error) {
    chosen = {};
    std::optional<settings::named_base> named = settings::userbase();
    if (!named) {
        // Synchronet sets SBBSDATA for every external program it runs.
        const char* data = std::getenv("SBBSDATA");
        if (data == nullptr || *data == '\0') return true;
        named = settings::named_base{"synchronet", data, data, "SBBSDATA"};
    }
    std::string reason;
    boards::base_location where;
    if (!boards::locate(named->kind, named->path, where, reason)) {
        error = named->origin + " \"" + named->value + "\": " + reason;
        return false;
    }
    chosen.where = std::move(where);
    chosen.named = true;
    if (!notice().empty()) platform::log::line("user base " + describe() + ": " + notice());
    return true;
}

void choose_default(const std::string& drop_dir) {
    if (chosen.named) return;
    const std::string dir = drop_dir.empty() ? "." : drop_dir;
    if (!boards::is_ra2_config(dir)) return;  // RA 1.1x in msg_path
    std::string reason;
    // A 2.50 CONFIG.RA whose base is not there leaves nothing to read.
    chosen.located = boards::locate("ra2", dir, chosen.where, reason);
    if (!chosen.located) chosen.not_located = "RA 2.50's CONFIG.RA in " + dir + ", but " + reason;
    chosen.source.reset();
}

namespace {

// "Permission denied" and the like, for a file or directory of the base
// that is there but does not open; empty when it opens or is not there.
std::string open_problem(const std::string& path, bool directory = false) {
    std::string why = platform::dos::read_problem(path, directory);
    return why == std::strerror(ENOENT) ? std::string() : why;
}

// The board's own RA 1.1x base that cannot be read: what the sysop must fix.
std::string own_ra_base_problem() {
    if (!home()) return "the user base directory CONFIG.RA names is longer than the 58 characters RA 1.1x takes";
    std::string dir = home()->empty() ? std::string(".") : *home();
    std::string users_bbs = dir + "/USERS.BBS";
    if (std::string why = open_problem(dir, true); !why.empty())
        return "the user base directory " + platform::dos::resolve(dir) + " cannot be read (" + why + ")";
    if (std::string why = open_problem(users_bbs); !why.empty())
        return platform::dos::resolve(users_bbs) + " cannot be read (" + why + ")";
    if (!ra_config_loaded())
        return "no user base: " + platform::dos::resolve(dir) +
               " holds no CONFIG.RA or USERS.BBS of an RA board; set userbase (DOOR_USERBASE) to KIND:PATH of the "
               "board's user base, KIND one of " + boards::kind_list();
    return "no USERS.BBS in " + platform::dos::resolve(dir) + " (the message base path of the board's CONFIG.RA)";
}

}  // namespace

namespace {

// A sink that keeps nothing: a read to see that the base can be read, in
// memory that does not grow with the base (no user's names are decoded).
class counting_sink : public boards::user_sink {
public:
    counting_sink() {
        by_figures_ = true;
        floor_.fill(UINT64_MAX);
    }
    void start() override {}
    void take(const boards::board_user&, uint64_t) override {}
    void shown(std::vector<uint64_t>&) override {}
    bool retake(uint64_t, const boards::board_user*) override { return false; }
    // It ranks nothing: a source that finds each figure's best itself
    // reads as little as it can.
    size_t keeps() const override { return 1; }
    bool settled_above(size_t, uint64_t, uint64_t) const override { return true; }
};

// The read of `read` (true, or false with its reason in `why`) turned into
// what the sysop must fix.
bool read_or_say_why(const std::function<bool(std::string&)>& read, std::string& error, size_t* left_out) {
    if (left_out != nullptr) *left_out = 0;
    if (!chosen.located) {
        error = !chosen.not_located.empty() ? chosen.not_located
                                            : "no " + chosen.where.kind + " user base in " + chosen.where.path;
        return false;
    }
    std::string why;
    if (read(why)) {
        if (left_out != nullptr) *left_out = source().left_out();
        return true;
    }
    if (!chosen.named) {
        error = own_ra_base_problem();
        return false;
    }
    for (const std::string& file : chosen.where.files) {
        if (std::string problem = open_problem(file); !problem.empty()) {
            error = "user base " + describe() + ": " + file + " cannot be read (" + problem + ")";
            return false;
        }
    }
    error = "user base " + describe() + " cannot be read: " + why;
    return false;
}

}  // namespace

bool readable(std::vector<boards::board_user>& users, std::string& error, size_t* left_out) {
    users.clear();
    bool ok = read_or_say_why([&](std::string& why) { return source().read(users, why); }, error, left_out);
    if (!ok) users.clear();
    return ok;
}

bool readable(std::string& error) {
    counting_sink sink;
    return read_or_say_why([&](std::string& why) { return source().stream(sink, why); }, error, nullptr);
}

std::vector<std::string> files() {
    if (!chosen.where.files.empty() || chosen.named || !home()) return chosen.where.files;
    std::string dir = home()->empty() ? std::string(".") : *home();
    std::vector<std::string> found;
    for (const char* name : {"USERS.BBS", "USERSXI.BBS"}) {
        std::string path = platform::dos::resolve(dir + "/" + name);
        if (platform::dos::read_problem(path).empty()) found.push_back(path);
    }
    return found;
}

std::vector<boards::board_user> read() {
    std::vector<boards::board_user> users;
    std::string error;
    if (chosen.located &&
        !source().read_for_screen(users, [](std::span<const boards::board_user>, std::vector<size_t>&) {}, error)) {
        log_not_read(error);
        users.clear();
    }
    return users;
}

bool read(std::vector<boards::board_user>& users, std::string& error) {
    users.clear();
    if (!chosen.located) {
        error = "no " + chosen.where.kind + " user base in " + chosen.where.path;
        return false;
    }
    return source().read(users, error);
}

bool read(ranking::board_ranking& ranked, std::string& error) {
    ranked.show_all();
    ranked.start();
    if (!chosen.located) {
        error = "no " + chosen.where.kind + " user base in " + chosen.where.path;
        return false;
    }
    if (source().stream(ranked, error)) return true;
    ranked.start();
    return false;
}

ranking::result rank(ranking::figure what, const ranking::people& who) {
    if (!chosen.located) return ranking::rank({}, what, who);
    boards::user_source& base = source();
    if (chosen.ranked == nullptr || chosen.ranked->who() != who) chosen.ranked = std::make_unique<ranking::board_ranking>(who);
    ranking::board_ranking& ranked = *chosen.ranked;
    ranked.show(what);
    if (base.reads_every_screen()) ranked.rank_shown_only();
    std::string error;
    if (!base.stream_for_screen(ranked, error)) {
        log_not_read(error);
        ranked.start();  // nothing held: the next screen reads afresh
        return ranking::rank({}, what, who);
    }
    return ranked.rank(what);
}

std::string configured_sysop(const config* ra_config) {
    if (kind().reads_config_ra) return ra_config != nullptr ? ra_config->sysop : "";
    return chosen.located ? source().configured_sysop() : std::string();
}

const std::string& notice() { return chosen.where.notice; }

bool is_ra() { return kind().reads_config_ra; }

bool exact_names() { return kind().exact_names; }

std::string describe() {
    return chosen.located ? source().describe() : chosen.where.kind + ":" + chosen.where.path;
}

}  // namespace userbase
