// Choosing a board's reader by kind: the dispatch for locate and read_users.
// Each board's reader lives in its own file beside this one.
#include "user_source.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <utility>

#include "enigma.h"
#include "fixed_records.h"
#include "maximus.h"
#include "mystic.h"
#include "ra2.h"
#include "synchronet.h"
#include "talisman.h"
#include "wwiv.h"

namespace boards {

namespace {

constexpr std::array<std::pair<const char*, base_kind>, 8> kind_names{{
    {"ra", base_kind::ra},
    {"ra2", base_kind::ra2},
    {"synchronet", base_kind::synchronet},
    {"enigma", base_kind::enigma},
    {"mystic", base_kind::mystic},
    {"wwiv", base_kind::wwiv},
    {"talisman", base_kind::talisman},
    {"maximus", base_kind::maximus},
}};

// The layout reader of a kind whose base is of fixed-size records (RA 2.50,
// Mystic, WWIV, Maximus): read by fixed_records.h. Null for the other kinds.
using layout_reader = bool (*)(const base_location& where, fixed::layout& form, std::string& error);
layout_reader fixed_layout(base_kind kind) {
    switch (kind) {
        case base_kind::ra2: return layout_ra2;
        case base_kind::mystic: return layout_mystic;
        case base_kind::wwiv: return layout_wwiv;
        case base_kind::maximus: return layout_maximus;
        default: return nullptr;
    }
}

}  // namespace

std::optional<base_kind> parse_kind(std::string_view word) {
    for (const auto& [name, kind] : kind_names)
        if (word.size() == std::strlen(name) && strncasecmp(word.data(), name, word.size()) == 0) return kind;
    return std::nullopt;
}

const char* kind_name(base_kind kind) {
    for (const auto& [name, k] : kind_names)
        if (k == kind) return name;
    return "?";
}

bool locate(base_kind kind, const std::string& path, base_location& where, std::string& error) {
    where = base_location{kind, path, {}, {}};
    switch (kind) {
        case base_kind::ra2: return locate_ra2(path, where, error);
        case base_kind::mystic: return locate_mystic(path, where, error);
        case base_kind::wwiv: return locate_wwiv(path, where, error);
        case base_kind::maximus: return locate_maximus(path, where, error);
        case base_kind::synchronet: return locate_synchronet(path, where, error);
        case base_kind::enigma: return locate_enigma(path, where, error);
        case base_kind::talisman: return locate_talisman(path, where, error);
        default:
            error = std::string("user bases of kind ") + kind_name(kind) + " are not readable yet";
            return false;
    }
}

bool read_users(const base_location& where, std::vector<board_user>& users, std::string& error) {
    users.clear();
    if (layout_reader layout_of = fixed_layout(where.kind)) {
        fixed::layout form;
        return layout_of(where, form, error) && fixed::read(where.files.front(), form, users, error);
    }
    switch (where.kind) {
        case base_kind::synchronet: return read_synchronet(where, users, error);
        case base_kind::enigma: return read_enigma(where, users, error);
        case base_kind::talisman: return read_talisman(where, users, error);
        default:
            error = std::string("user bases of kind ") + kind_name(where.kind) + " are not readable yet";
            return false;
    }
}

bool read_users_for_screen(const base_location& where, std::vector<board_user>& users, const shown_records& shown,
                           std::string& error) {
    users.clear();
    layout_reader layout_of = fixed_layout(where.kind);
    if (layout_of == nullptr) {
        if (!read_users(where, users, error)) return false;
        std::vector<size_t> picked;
        shown(users, picked);
        return true;
    }
    fixed::layout form;
    return layout_of(where, form, error) && fixed::read_settled(where.files.front(), form, users, shown, error);
}

}  // namespace boards
