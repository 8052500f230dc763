// The registry of user base kinds: one row a kind, in the order --help and
// the man page list them. A new kind is its reader's file (its locate and
// open) and one row here.
#include "user_source.h"

#include <strings.h>

#include <array>

#include "enigma.h"
#include "maximus.h"
#include "mystic.h"
#include "ra.h"
#include "ra2.h"
#include "synchronet.h"
#include "talisman.h"
#include "wwiv.h"

namespace boards {

namespace {

const std::array registry{
    base_kind{"ra", locate_ra, open_ra, true, true},
    base_kind{"ra2", locate_ra2, open_ra2},
    base_kind{"synchronet", locate_synchronet, open_synchronet},
    base_kind{"enigma", locate_enigma, open_enigma},
    base_kind{"mystic", locate_mystic, open_mystic},
    base_kind{"wwiv", locate_wwiv, open_wwiv},
    base_kind{"talisman", locate_talisman, open_talisman},
    base_kind{"maximus", locate_maximus, open_maximus},
};

}  // namespace

bool user_source::read_for_screen(std::vector<board_user>& users, const shown_records& shown, std::string& error) {
    if (!read(users, error)) return false;
    std::vector<size_t> picked;
    shown(users, picked);
    return true;
}

std::span<const base_kind> kinds() { return registry; }

const base_kind* find_kind(std::string_view word) {
    for (const base_kind& kind : registry)
        if (word.size() == std::string_view(kind.name).size() && strncasecmp(word.data(), kind.name, word.size()) == 0)
            return &kind;
    return nullptr;
}

std::string kind_list(std::string_view separator) {
    std::string list;
    for (const base_kind& kind : registry) list += (list.empty() ? "" : std::string(separator)) + kind.name;
    return list;
}

bool locate(std::string_view word, const std::string& path, base_location& where, std::string& error) {
    const base_kind* kind = find_kind(word);
    if (kind == nullptr) {
        error = "unknown kind \"" + std::string(word) + "\" (not one of " + kind_list() + ")";
        return false;
    }
    where = base_location{kind->name, path, {}, {}};
    return kind->locate(path, where, error);
}

std::unique_ptr<user_source> open(const base_location& where, const std::optional<std::string>& home) {
    const base_kind* kind = find_kind(where.kind);
    return kind == nullptr ? nullptr : kind->open(where, home);
}

}  // namespace boards
