// The RA 1.1x user base as the screens read it: USERS.BBS in one pass of
// 64 KB blocks (a block stays in the processor's cache while its records
// are tallied, the figures taken at their offsets, nothing unpacked), the
// handles of USERSXI.BBS fetched only for the records a screen may name.
// Another node may write the base meanwhile: the records a screen shows are
// read again until two reads apart agree, and each is drawn with the figure
// it was ranked by, so no record torn by a writer is shown and no screen is
// out of order. od_read_user stays for applications; the screens do not
// use it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/user_source.h"
#include "platform/dos_file.h"
#include "ranking.h"

namespace ra_users {

constexpr size_t record_size = 158;
using record = std::array<uint8_t, record_size>;

// A record's name as od_read_user gives it (empty when its length byte is
// above 35, cut at a zero byte), and its figures.
std::string_view name_of(const uint8_t* raw);
uint16_t figure_of(const uint8_t* raw, ranking::figure what);

// The pair of files of one base, open while a screen reads it.
class base {
public:
    // USERS.BBS in `dir` (a DOS path, as od_open_users takes it), up to
    // 32,767 whole records; false when it does not open.
    bool open(const char* dir);
    size_t count() const { return count_; }

    // Every whole record in order, in blocks (a file that shrank meanwhile
    // ends early).
    void scan(const std::function<void(size_t number, const uint8_t* raw)>& each);
    // One record as the file holds it now; zeros past its end.
    record read(size_t number);

    // The handle of a record, from its xi_record: read now, or from
    // USERSXI.BBS whole once read_all_handles has read it. Empty without
    // USERSXI.BBS or beyond its end.
    std::string handle(const uint8_t* raw);
    void read_all_handles();
    // As handle, once read_all_handles has read them: no read, no copy.
    std::string_view handle_in_all(const uint8_t* raw) const;
    bool all_handles() const { return all_handles_; }

    // Every record as the bulletins take it, handles and all.
    std::vector<boards::board_user> users();

private:
    bool open_usersxi();

    std::string dir_;
    platform::dos::binary_file users_;
    platform::dos::binary_file usersxi_;
    bool usersxi_tried_ = false;
    size_t count_ = 0;
    std::vector<uint8_t> usersxi_bytes_;
    bool all_handles_ = false;
};

// The base in `dir` ranked by `what` as ranking::rank would rank it with
// every handle known, reading USERSXI.BBS only where a handle could change
// the screen. False when USERS.BBS does not open.
bool rank(const char* dir, ranking::figure what, const ranking::people& who, ranking::result& out);

}  // namespace ra_users
