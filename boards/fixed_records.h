// Bases of fixed-size records (RA 2.50, Mystic, WWIV, Maximus) as their
// readers share them: the file read in large blocks into the users the board
// lists, and for a screen the records it shows read again. Such a base has
// no locks a reader could take, so a record a board is rewriting while the
// door reads it can come out with its name from one version and its figures
// from another; a screen's records are read until two reads apart agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "user_source.h"

namespace boards::fixed {

// How one board lays out its records.
struct layout {
    size_t record_size = 0;  // 0: no records (a file with none to give the length)
    uint64_t start = 0;      // the byte of the first record
    // Whether the board lists the user of a whole record, and that user as
    // the ranking takes it.
    bool (*listed)(const uint8_t* raw) = nullptr;
    board_user (*decode)(const uint8_t* raw) = nullptr;
};

// Every listed user of the file at `path` in record order (a last partial
// record is not a record). False, with a reason, when the file does not open.
// `left_out` (when given) counts the records the board does not list.
bool read(const std::string& path, const layout& form, std::vector<board_user>& users, std::string& error,
          size_t* left_out = nullptr);

// As read, then `shown` names the records the screen will show; each is read
// again, the settle time after the read it came from, and one that changed
// since (perhaps read half-written) is taken as it is now (as no user when
// the board no longer lists it) and `shown` called again: a few rounds at
// most, then the records as last read. The last call of `shown` sees the
// users as returned.
bool read_settled(const std::string& path, const layout& form, std::vector<board_user>& users,
                  const shown_records& shown, std::string& error);

}  // namespace boards::fixed
