// The registry of user base kinds: one row a kind, in the order --help and
// the man page list them. A new kind is its reader's file (its locate and
// open) and one row here.
#include "user_source.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>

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

// Row order is what kinds() and kind_list() show, and the array's size follows from the rows, so
// adding one needs no count changed.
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

// The users of a read held whole, with their record numbers, for read
// and read_for_screen.
class whole_base : public user_sink {
public:
    whole_base(std::vector<board_user>& users, const shown_records* shown) : users_(users), shown_(shown) {}

    // A source that starts over within one read drops everything the earlier pass gave, and the
    // request for shown records counts afresh.
    void start() override {
        users_.clear();
        records_.clear();
        asked_ = false;
    }
    // The two vectors grow together, so users_[i] always belongs to records_[i].
    void take(const board_user& user, uint64_t record) override {
        users_.push_back(user);
        records_.push_back(record);
    }
    // The callback picks positions in users_, which are turned into record numbers in the order
    // picked: with records 3, 7, 9 and picks 2, 0, it appends 9 and then 3. A position past the
    // end is skipped.
    void shown(std::vector<uint64_t>& records) override {
        asked_ = true;
        if (shown_ == nullptr) return;
        picked_.clear();
        (*shown_)(users_, picked_);
        for (size_t i : picked_)
            if (i < records_.size()) records.push_back(records_[i]);
    }
    // Replaces one user in place and tells whether anything changed. A null `now` blanks the entry
    // instead of erasing it, so later positions still match their records.
    bool retake(uint64_t record, const board_user* now) override {
        // The binary search relies on take having been called in ascending record order.
        auto at = std::lower_bound(records_.begin(), records_.end(), record);
        if (at == records_.end() || *at != record) return false;
        board_user& user = users_[static_cast<size_t>(at - records_.begin())];
        board_user next = now != nullptr ? *now : board_user{};
        if (next == user) return false;
        user = std::move(next);
        return true;
    }

private:
    std::vector<board_user>& users_;
    const shown_records* shown_;
    std::vector<uint64_t> records_;  // ascending, one a user
    std::vector<size_t> picked_;
    bool asked_ = false;

public:
    // Whether shown was called since the read began.
    bool asked() const { return asked_; }
};

}  // namespace

bool user_source::read(std::vector<board_user>& users, std::string& error) {
    whole_base sink(users, nullptr);
    // Cleared here as well as in start, since a stream can fail before it starts the sink.
    users.clear();
    if (stream(sink, error)) return true;
    users.clear();
    return false;
}

bool user_source::read_for_screen(std::vector<board_user>& users, const shown_records& shown, std::string& error) {
    whole_base sink(users, &shown);
    users.clear();
    if (!stream_for_screen(sink, error)) {
        users.clear();
        return false;
    }
    // A kind that reads once has not asked for the shown records.
    std::vector<uint64_t> records;
    // Called for the callback's own effect on the finished list; the record numbers it yields are
    // dropped.
    if (!sink.asked()) sink.shown(records);
    return true;
}

// Marks are unique across all sources in the process and begin at 1, which leaves 0 free to mean
// no read.
uint64_t user_source::new_read_mark() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

std::span<const base_kind> kinds() { return registry; }

const base_kind* find_kind(std::string_view word) {
    // Sizes are compared first, or "wwi" would match "wwiv"; the bounded compare suits a view with
    // no terminating null.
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

// An unknown kind leaves `where` untouched.
bool locate(std::string_view word, const std::string& path, base_location& where, std::string& error) {
    const base_kind* kind = find_kind(word);
    if (kind == nullptr) {
        error = "unknown kind \"" + std::string(word) + "\" (not one of " + kind_list() + ")";
        return false;
    }
    where = base_location{kind->name, path, {}, {}};
    return kind->locate(path, where, error);
}

// Null when where.kind is not in the registry.
std::unique_ptr<user_source> open(const base_location& where, const std::optional<std::string>& home) {
    const base_kind* kind = find_kind(where.kind);
    return kind == nullptr ? nullptr : kind->open(where, home);
}

}  // namespace boards
