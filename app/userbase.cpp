// The choice of user base (see userbase.h) and reading it at a screen: RA
// 1.1x from one read of USERS.BBS (ra_users.cpp), every other kind through
// its reader in boards/.
#include "userbase.h"

#include <cstdlib>
#include <optional>
#include <span>

#include "boards/base_files.h"
#include "boards/ra2.h"
#include "platform/log.h"
#include "ra_users.h"
#include "rankscope.h"
#include "runtime/door.h"
#include "settings.h"

namespace userbase {

namespace {

// The longest directory od_open_users takes.
constexpr size_t ra_dir_capacity = 60;

struct chosen_base {
    boards::base_kind kind = boards::base_kind::ra;
    std::string ra_dir;           // RA 1.1x named with a PATH; empty: msg_path
    boards::base_location where;  // every other kind
    bool located = false;         // false: nothing there to read (the empty board)
};

chosen_base chosen;

std::string kind_list() {
    std::string list;
    for (auto kind : {boards::base_kind::ra, boards::base_kind::ra2, boards::base_kind::synchronet,
                      boards::base_kind::enigma, boards::base_kind::mystic, boards::base_kind::wwiv,
                      boards::base_kind::talisman, boards::base_kind::maximus})
        list += std::string(list.empty() ? "" : ", ") + boards::kind_name(kind);
    return list;
}

// An RA 1.1x base named by the sysop: a directory holding USERS.BBS.
bool locate_ra(const std::string& dir, std::string& error) {
    if (dir.empty()) return true;  // as the drop file's board says (msg_path)
    if (dir.size() > ra_dir_capacity) {
        error = "the directory is longer than the " + std::to_string(ra_dir_capacity) + " characters RA 1.1x takes";
        return false;
    }
    if (!boards::files::find(dir, "USERS.BBS")) {
        error = "no USERS.BBS in " + dir;
        return false;
    }
    chosen.ra_dir = dir;
    return true;
}

void log_not_read(const char* dir) {
    if (dir != nullptr) platform::log::line(std::string("user base ra:") + dir + " not read: USERS.BBS does not open");
}

// The directory of the chosen RA 1.1x base; null when msg_path could not
// hold CONFIG.RA's.
const char* ra_dir() {
    if (!chosen.ra_dir.empty()) return chosen.ra_dir.c_str();
    return msg_path_fits ? msg_path : nullptr;
}

// A base that does not open where it was named is looked for where the
// runtime's od_read_user would look next: the drop file's board, msg_path.
bool open_ra(ra_users::base& base) {
    const char* dir = ra_dir();
    if (dir != nullptr && base.open(dir)) return true;
    if (dir != msg_path && msg_path_fits && base.open(msg_path)) return true;
    log_not_read(dir);
    return false;
}

}  // namespace

bool choose(std::string& error) {
    reset();
    std::string origin;
    std::string value;
    std::string kind_word;
    std::string path;
    if (std::optional<std::string> named = settings::get("userbase"); named && !named->empty()) {
        origin = settings::origin("userbase");
        value = *named;
        size_t colon = value.find(':');
        kind_word = value.substr(0, colon);
        path = colon == std::string::npos ? "" : value.substr(colon + 1);
    } else if (const char* data = std::getenv("SBBSDATA"); data != nullptr && *data != '\0') {
        // Synchronet sets SBBSDATA for every external program it runs.
        origin = "SBBSDATA";
        value = data;
        kind_word = "synchronet";
        path = data;
    } else {
        return true;
    }
    const std::string quoted = origin + " \"" + value + "\"";
    std::optional<boards::base_kind> kind = boards::parse_kind(kind_word);
    if (!kind) {
        error = quoted + ": unknown kind \"" + kind_word + "\" (not one of " + kind_list() + ")";
        return false;
    }
    chosen.kind = *kind;
    std::string reason;
    bool found = *kind == boards::base_kind::ra ? locate_ra(path, reason)
                                                : boards::locate(*kind, path, chosen.where, reason);
    if (!found) {
        reset();
        error = quoted + ": " + reason;
        return false;
    }
    chosen.located = true;
    if (!notice().empty()) platform::log::line("user base " + describe() + ": " + notice());
    return true;
}

void choose_default(const std::string& drop_dir) {
    if (chosen.located) return;  // named by the sysop
    const std::string dir = drop_dir.empty() ? "." : drop_dir;
    if (!boards::is_ra2_config(dir)) return;  // RA 1.1x in msg_path
    chosen.kind = boards::base_kind::ra2;
    std::string reason;
    // A 2.50 CONFIG.RA whose base is not there leaves nothing to read.
    chosen.located = boards::locate(boards::base_kind::ra2, dir, chosen.where, reason);
}

std::vector<boards::board_user> read() {
    if (chosen.kind == boards::base_kind::ra) {
        ra_users::base base;
        if (!open_ra(base)) return {};
        return base.users();
    }
    std::vector<boards::board_user> users;
    std::string error;
    if (!chosen.located || !boards::read_users(chosen.where, users, error)) {
        if (chosen.located) platform::log::line("user base " + describe() + " not read: " + error);
        users.clear();
    }
    return users;
}

bool read(std::vector<boards::board_user>& users, std::string& error) {
    users.clear();
    if (chosen.kind == boards::base_kind::ra) {
        if (chosen.ra_dir.empty() && !msg_path_fits) {
            error = "the user base directory CONFIG.RA names is longer than RA 1.1x takes";
            return false;
        }
        const char* dir = chosen.ra_dir.empty() ? msg_path : chosen.ra_dir.c_str();
        ra_users::base base;
        if (!base.open(dir)) {
            error = std::string("no USERS.BBS in ") + (dir[0] != '\0' ? dir : ".") + " (or it cannot be opened for reading)";
            return false;
        }
        users = base.users();
        return true;
    }
    if (!chosen.located) {
        error = std::string("no ") + boards::kind_name(chosen.kind) + " user base in " + chosen.where.path;
        return false;
    }
    return boards::read_users(chosen.where, users, error);
}

ranking::result rank(ranking::figure what, const ranking::people& who) {
    ranking::result r;
    if (chosen.kind == boards::base_kind::ra) {
        const char* dir = ra_dir();
        if ((dir != nullptr && ra_users::rank(dir, what, who, r)) ||
            (dir != msg_path && msg_path_fits && ra_users::rank(msg_path, what, who, r)))
            return r;
        log_not_read(dir);
        return ranking::rank({}, what, who);
    }
    if (!chosen.located) return ranking::rank({}, what, who);
    // Ranked as read; the shown records read again where another node may
    // be rewriting them (boards::read_users_for_screen), ranked again each
    // time one has changed.
    std::vector<boards::board_user> users;
    std::string error;
    auto shown = [&](std::span<const boards::board_user> now, std::vector<size_t>& records) {
        r = ranking::rank(now, what, who);
        for (const auto& p : r.places) records.push_back(p.record);
    };
    if (!boards::read_users_for_screen(chosen.where, users, shown, error)) {
        platform::log::line("user base " + describe() + " not read: " + error);
        return ranking::rank({}, what, who);
    }
    return r;
}

std::string configured_sysop(const config* ra_config) {
    if (chosen.kind == boards::base_kind::ra) return ra_config != nullptr ? ra_config->sysop : "";
    if (chosen.kind == boards::base_kind::ra2 && chosen.located) return boards::ra2_sysop(chosen.where);
    return {};
}

const std::string& notice() { return chosen.where.notice; }

bool is_ra() { return chosen.kind == boards::base_kind::ra; }

bool exact_names() { return chosen.kind == boards::base_kind::ra; }

std::string describe() {
    std::string text = boards::kind_name(chosen.kind);
    if (chosen.kind == boards::base_kind::ra) return chosen.ra_dir.empty() ? text : text + ":" + chosen.ra_dir;
    return text + ":" + chosen.where.path;
}

void reset() { chosen = chosen_base{}; }

}  // namespace userbase
