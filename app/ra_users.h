// The RA 1.1x user base as the screens read it: USERS.BBS whole in one read
// (158-byte records, the figures at their offsets, nothing unpacked), the
// handles of USERSXI.BBS fetched only for the records a screen may name.
// Another node may write the base meanwhile: the records a screen shows are
// read again until two reads agree, so no record torn by a writer is shown.
// od_read_user stays for applications; the screens do not use it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boards/user_source.h"
#include "platform/dos_file.h"
#include "ranking.h"

namespace ra_users {

constexpr size_t record_size = 158;
constexpr size_t handle_size = 36;  // String[35] at the start of a 253-byte USERSXI.BBS record

// USERS.BBS as one read found it, with what has been learnt of the handles.
class snapshot {
public:
    // The base in `dir` (a DOS path, as od_open_users takes it), up to
    // 32,767 whole records. False when USERS.BBS does not open there.
    bool read(const char* dir);

    size_t count() const { return count_; }
    // The name as od_read_user gives it: empty when its length byte is above
    // 35, cut at a zero byte.
    std::string_view name(size_t record) const;
    uint16_t figure(size_t record, ranking::figure what) const;

    // The handle (USERSXI.BBS) of a record: empty when not fetched, when
    // there is no USERSXI.BBS or the record is beyond its end.
    std::string_view handle(size_t record) const;
    bool handle_known(size_t record) const;
    bool all_handles() const { return all_handles_; }
    // The records whose handles were fetched one by one.
    std::vector<size_t> fetched() const;
    void fetch_handle(size_t record);
    void fetch_all_handles();

    // Reads the record again now: true when it is as the snapshot holds it;
    // otherwise the snapshot takes the fresh bytes and its handle is to be
    // fetched again.
    bool confirm(size_t record);

    // Every record as the bulletins take it, handles and all.
    std::vector<boards::board_user> users();

private:
    const uint8_t* record(size_t i) const { return bytes_->data() + i * record_size; }
    bool open_usersxi();

    std::string dir_;
    platform::dos::binary_file users_;
    platform::dos::binary_file usersxi_;
    bool usersxi_tried_ = false;
    std::vector<uint8_t>* bytes_ = nullptr;  // the records: one buffer kept from screen to screen
    size_t count_ = 0;
    // Handles fetched one by one (a length byte and up to 35 characters),
    // or USERSXI.BBS whole once every handle is wanted.
    std::vector<std::pair<size_t, std::array<uint8_t, handle_size>>> fetched_;
    std::vector<uint8_t> usersxi_bytes_;
    bool all_handles_ = false;
};

// The base in `dir` ranked by `what` as ranking::rank would rank it with
// every handle known, reading USERSXI.BBS only where a handle could change
// the screen. False when USERS.BBS does not open.
bool rank(const char* dir, ranking::figure what, const ranking::people& who, ranking::result& out);

}  // namespace ra_users
